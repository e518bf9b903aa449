// Cursor mode: a crosshair over the image window, moved with the numeric
// keys, drawn by inverting the pixels it crosses.
// Draws and reads keys through the display only.
#pragma once

#include <functional>

#include "viewer/display/display.h"

namespace viewer {

// Largest step: `+` stops adding 10 before a 16-bit int would wrap.
inline constexpr int kMaxStep = 32760;

// Inverts (colour c becomes the highest colour - c) every pixel on the walk
// from (x1, y1) up to but not including (x2, y2), stepping one axis at a
// time, and leaves the screen's outer rows and columns alone.
void reverse_line(display::Display& screen, int x1, int y1, int x2, int y2);

// The cursor's position in image coordinates and its step.
struct Cursor {
  int xc = 0;
  int yc = 0;
  int step = 10;
};

// A host program's key in cursor mode: offered each key cursor mode gives
// no meaning to, with the crosshair erased. True when it took it, having
// drawn the window again at the top-left image pixel it leaves in (*x, *y).
using CursorHostKey = std::function<bool(int key, int* x, int* y)>;

// True for the keys cursor mode gives a meaning to.
bool is_cursor_key(int key);

// Runs cursor mode over the window whose top-left image pixel is (x, y),
// until `/` or a quit request; returns with the crosshair erased. `shown`,
// when given, is told the cursor each time the crosshair is drawn, and
// nullptr once it is erased for the last time. A key `host` takes keeps the
// crosshair where it is on the screen.
void cursor_mode(display::Display& screen, int x, int y, int maxx, int maxy,
                 const std::function<void(const Cursor*)>& shown = {},
                 const CursorHostKey& host = {});

// One key's effect on the cursor (xc, yc) and step, as cursor mode applies
// it; keys that are no command change nothing.
void apply_cursor_key(Cursor& cursor, int key, int x, int y, int maxx, int maxy);

}  // namespace viewer
