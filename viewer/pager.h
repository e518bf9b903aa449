// The image window and the paging loop.
// Draws through the display, reads rows through its image source.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewer/command_line.h"
#include "viewer/cursor.h"
#include "viewer/display/display.h"
#include "viewer/grey_map.h"
#include "viewer/image_source.h"
#include "viewer/pages_ahead.h"

namespace viewer {

// What the last drawing put in the window: its position, the rows drawn so
// far and, for each, how many samples the file supplied (counted from
// column 0 of the row). Rows that cannot be read again (a file read as a
// stream) have the window's bytes of each drawn row kept too.
struct DrawnWindow {
  int x = 0;
  int y = 0;
  int rows = 0;
  std::vector<int> row_samples;
  bool keeps_rows = false;         // true for rows that cannot be read again
  std::vector<std::uint8_t> kept;  // 2 * maxx bytes per drawn row
};

struct Pager {
  display::Display& screen;
  ImageSource& source;
  Settings settings;  // x and y are the window's current position
  Ramp ramp;
  int maxx = 0;
  int maxy = 0;
  DrawnWindow drawn;
  std::optional<Cursor> crosshair;  // while cursor mode shows it
  PagesAhead ahead;                 // drawn while the viewer waits for a key
  // The last drawing read a source still making its rows: they may change
  // under it, and it is drawn again when they do.
  bool drawn_while_making = false;
  // Set by a host that has only moved the window (x and y) since the last
  // drawing, the image, its settings and the ramp kept: the next drawing
  // may move what the screen shows and read only the samples that come
  // into view. Every drawing clears it.
  bool moved_only = false;
};

// A pager for the window at the settings' (x, y) on a screen whose highest
// column and row are maxx and maxy, over the rows of `source`.
Pager make_pager(display::Display& screen, ImageSource& source, const Settings& settings,
                 const Ramp& ramp, int maxx, int maxy);

// Moves the window for a paging key; refused moves and other keys leave it.
void apply_page_key(Pager& pager, int key);

// Redraws the status row and the window from the file; stops before a row
// when a key is pending. A page drawn ahead for the window from bytes that
// the source's rows still hold, compared byte for byte, is shown as it is
// instead.
void draw_window(Pager& pager);

// Draws the status row and the window from the source again, over what the
// window shows (nothing is cleared first): for rows that changed under it.
// Stops before a row when a key is pending, as draw_window does.
void redraw_in_place(Pager& pager);

// Draws ahead the pages that page down and page up would move to, for a
// source that draws ahead, leaving the screen, the last drawing's record and
// the source's position as they were; a page kept from before is drawn again
// when the source's rows no longer hold its bytes. Stops, leaving the page it
// was drawing unusable, when a key is pending.
void draw_ahead(Pager& pager);

// The sample at image column i, row j as the source holds it, if the last
// drawing drew it. Never moves the reads on and never waits.
std::optional<int> drawn_sample(const Pager& pager, int i, int j);

// The window's title for what the pager shows and where the pointer is
// (window_title, which the caller hands in, as the title sits above the pager).
using TitleMaker = std::string (*)(const Pager& pager, std::optional<display::ScreenPoint> pointer);

// A program that hosts the viewer, with keys beyond the viewer's own
// (Morvik installs none). The paging loop and cursor mode offer `key` each
// key they give no meaning to, display::kWakeUpCode when the window
// woke with no key, and display::kMouseCode for a mouse event (which only
// a host that asked for them gets). It gives true when it took the key, having perhaps
// handed the pager another image (through its source) with settings and a
// ramp of its own; the window is then drawn again, cursor mode's crosshair
// kept at its place on the screen. `idle`, when given, runs each time the
// paging loop's window has shown its frame and waits for a key, before the
// pages are drawn ahead: the host's own work ahead starts there.
struct HostKeys {
  std::function<bool(Pager& pager, int key)> key;
  std::function<void(Pager& pager)> idle;
  // Called while the viewer waits, once a source it drew while its rows
  // were being made says they no longer are (made whole, or ended short).
  std::function<void()> making_ended;
};

// True for the keys the paging loop gives a meaning to, which are never a
// host's.
bool is_paging_key(int key);

// Runs the paging loop from `first_key` until `-` or a quit request, with
// the window's title made by `title`, then closes the graphics screen and
// prints the exit report.
void paging_loop(Pager& pager, int first_key, TitleMaker title, const HostKeys& host = {});

}  // namespace viewer
