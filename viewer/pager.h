// The image window and the paging loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/command_line.h"
#include "viewer/cursor.h"
#include "viewer/display/display.h"
#include "viewer/grey_map.h"
#include "viewer/image_file.h"

namespace viewer {

// One key from the console: an extended key (first code 0) comes back as
// 256 plus its second code.
int read_key(display::Display& screen);

// What the last drawing put in the window: its position, the rows drawn so
// far and, for each, how many samples the file supplied (counted from
// column 0 of the row). A file read as a stream cannot be read again, so
// there the window's bytes of each drawn row are kept too.
struct DrawnWindow {
  int x = 0;
  int y = 0;
  int rows = 0;
  std::vector<int> row_samples;
  bool keeps_rows = false;         // true for a file read as a stream
  std::vector<std::uint8_t> kept;  // 2 * maxx bytes per drawn row
};

struct Pager {
  display::Display& screen;
  ImageFile& file;
  Settings settings;  // x and y are the window's current position
  Ramp ramp;
  int maxx = 0;
  int maxy = 0;
  DrawnWindow drawn;
  std::optional<Cursor> crosshair;  // while cursor mode shows it
};

// A pager for the window at the settings' (x, y) on a screen whose highest
// column and row are maxx and maxy.
Pager make_pager(display::Display& screen, ImageFile& file, const Settings& settings,
                 const Ramp& ramp, int maxx, int maxy);

// Moves the window for a paging key; refused moves and other keys leave it.
void apply_page_key(Pager& pager, int key);

// Redraws the status row and the window from the file; stops before a row
// when a key is pending.
void draw_window(Pager& pager);

// The sample at image column i, row j as the file stores it, if the last
// drawing drew it. Never moves the file position and never waits.
std::optional<int> drawn_sample(const Pager& pager, int i, int j);

// The window's title: "Morvik - <file> - (<x>, <y>) = <value>" for the
// drawn sample under the pointer or, when there is none and cursor mode
// shows the crosshair, for the sample under the crosshair; otherwise
// "Morvik - <file>".
std::string window_title(const Pager& pager, std::optional<display::ScreenPoint> pointer);

// Runs the paging loop from `first_key` until `-` or a quit request, then
// closes the graphics screen and prints the exit report.
void paging_loop(Pager& pager, int first_key);

}  // namespace viewer
