// The image window and the paging loop.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "viewer/command_line.h"
#include "viewer/display/display.h"
#include "viewer/grey_map.h"

namespace viewer {

// One key from the console: an extended key (first code 0) comes back as
// 256 plus its second code.
int read_key(display::Display& screen);

struct Pager {
  display::Display& screen;
  std::FILE* file;
  Settings settings;  // x and y are the window's current position
  Ramp ramp;
  int maxx = 0;
  int maxy = 0;
  std::unique_ptr<ColourTable> colours;  // map_sample for every raw sample
  std::array<std::uint8_t, kRowBufferBytes> udata{};
};

// A pager for the window at the settings' (x, y) on a screen whose highest
// column and row are maxx and maxy.
Pager make_pager(display::Display& screen, std::FILE* file, const Settings& settings,
                 const Ramp& ramp, int maxx, int maxy);

// Moves the window for a paging key; refused moves and other keys leave it.
void apply_page_key(Pager& pager, int key);

// Redraws the status row and the window from the file; stops before a row
// when a key is pending.
void draw_window(Pager& pager);

// Runs the paging loop from `first_key` until `-` or a quit request, then
// closes the graphics screen and prints the exit report.
void paging_loop(Pager& pager, int first_key);

}  // namespace viewer
