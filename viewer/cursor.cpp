// The crosshair: drawn by inverting pixels, moved by the numeric keys.
#include "viewer/cursor.h"

#include <cstdio>
#include <cstdlib>

#include "viewer/keys.h"
#include "viewer/screen_layout.h"
#include "viewer/status_row.h"

namespace viewer {

// Inverts pixels to show a crosshair over the image and moves it by key until the user leaves.
// Inverting twice restores a pixel, so cursor_mode erases the crosshair by drawing it again at the
// position it was drawn at. Each pass draws, reads one key, updates the cursor, then erases.
// Nothing may change the pixels beneath between draw and erase.
void reverse_line(display::Display& screen, int x1, int y1, int x2, int y2) {
  const int maxc = screen.getmaxcolor();
  const int maxx = screen.getmaxx();
  const int maxy = screen.getmaxy();
  int x = x1;
  int y = y1;
  const int xstep = x1 > x2 ? -1 : 1;
  const int ystep = y1 > y2 ? -1 : 1;
  const int dx = std::abs(x2 - x1);
  const int dy = std::abs(y2 - y1);
  // The sign picks the axis to step. From (0,0) to (2,1) it runs 0, -1, 1, 0, stepping x, y, x.
  // With dx 0 it stays at -1, so only y moves.
  int direction = dx == 0 ? -1 : 0;
  while (x != x2 || y != y2) {
    if (0 < x && x < maxx && 0 < y && y < maxy) {
      screen.putpixel(x, y, maxc - screen.getpixel(x, y));
    }
    if (direction < 0) {
      y += ystep;
      direction += dx;
    } else {
      x += xstep;
      direction -= dy;
    }
  }
}

namespace {

// Subtracting (x, y) turns image coordinates into window offsets. The pixel where the lines cross
// is inverted twice and keeps its colour.
void crosshair(display::Display& screen, int xc, int yc, int x, int y, int maxx, int maxy) {
  reverse_line(screen, 0, yc - y + kImageTop_px, maxx, yc - y + kImageTop_px);
  reverse_line(screen, xc - x, kImageTop_px, xc - x, maxy);
}

}  // namespace

void apply_cursor_key(Cursor& c, int key, int x, int y, int maxx, int maxy) {
  switch (key) {
    case '+':
      // Going from 1 to 10, not 11, keeps larger steps multiples of ten.
      if (c.step == 1) {
        c.step = 10;
      } else if (c.step <= kMaxStep - 10) {
        c.step += 10;
      }
      break;
    case '-':
      if (c.step == 10) {
        c.step = 1;
      }
      if (c.step > 10) {
        c.step -= 10;
      }
      break;
    case '2':
      if (c.yc - y + c.step + kImageTop_px < maxy) {
        c.yc += c.step;
      }
      break;
    case '6':
      // A move that would leave the window is refused whole, not shortened: at offset 630 with
      // maxx 639, step 10 does nothing.
      if (c.xc - x + c.step < maxx) {
        c.xc += c.step;
      }
      break;
    case '8':
      if (c.yc - y - c.step >= 0) {
        c.yc -= c.step;
      }
      break;
    case '4':
      if (c.xc - x - c.step >= 0) {
        c.xc -= c.step;
      }
      break;
    default:
      break;
  }
}

bool is_cursor_key(int key) {
  switch (key) {
    case '+':
    case '-':
    case '2':
    case '4':
    case '6':
    case '8':
    case '/':
      return true;
    default:
      return false;
  }
}

void cursor_mode(display::Display& screen, int x, int y, int maxx, int maxy,
                 const std::function<void(const Cursor*)>& shown, const CursorHostKey& host) {
  Cursor c{x, y, 10};
  for (;;) {
    char left[64];
    std::snprintf(left, sizeof left, "Cursor X=%04d, Y=%04d, Step=%03d", c.xc, c.yc, c.step);
    screen.gotoxy(kStatusColumn, kStatusTextRow);
    screen.printf("%s", status_row(left).c_str());
    crosshair(screen, c.xc, c.yc, x, y, maxx, maxy);
    if (shown) {
      shown(&c);
    }
    const int xcold = c.xc;
    const int ycold = c.yc;
    // getch itself waits until a key is pending; polling kbhit first would
    // only keep the processor busy while the operator looks at the picture.
    const int key2 = read_key(screen);
    apply_cursor_key(c, key2, x, y, maxx, maxy);
    crosshair(screen, xcold, ycold, x, y, maxx, maxy);
    int new_x = x;
    int new_y = y;
    // The host may redraw only now that the crosshair is erased. Shifting the cursor with the
    // origin keeps its offset: x 100 to 150 takes xc 120 to 170.
    if (host && !is_cursor_key(key2) && !screen.quit_requested() && host(key2, &new_x, &new_y)) {
      c.xc += new_x - x;
      c.yc += new_y - y;
      x = new_x;
      y = new_y;
    }
    if (key2 == '/' || screen.quit_requested()) {
      if (shown) {
        shown(nullptr);
      }
      return;
    }
  }
}

}  // namespace viewer
