// Pages drawn ahead of the keys. While the viewer waits for a key, the pages
// that page down and page up would move to are drawn off the screen, so that
// the move shows one at once rather than reading and decoding the file while
// the user waits. A page drawn ahead is shown only whole, and only while the
// source still gives the stamp taken before it was drawn: the same rows.
// Its colours are kept two to a byte, so two pages take less memory than the
// screen.
//
// This piece keeps the pages and chooses where each goes; the drawing is
// the pager's.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "viewer/image_source.h"

namespace viewer {

struct WindowAt {
  int x = 0;
  int y = 0;
  friend bool operator==(const WindowAt&, const WindowAt&) = default;
};

// A window's rows as a drawing of it leaves them.
struct PageAhead {
  bool whole = false;  // drawn to its end with no key coming first
  WindowAt at;
  SourceStamp stamp;                 // the source's before the drawing
  long position_after = 0;           // the source's position() after it
  int rows = 0;                      // rows drawn
  std::vector<int> row_samples;      // per row, as DrawnWindow keeps them
  std::vector<int> colours;          // colours drawn per row, from the window's left
  std::vector<std::uint8_t> packed;  // packed_bytes(screen width) per row
};

class PagesAhead {
 public:
  // True when a whole page drawn for `at` is kept, under whatever stamp.
  bool holds(WindowAt at) const;
  // The whole page drawn for `at` under `stamp`, if there is one.
  const PageAhead* find(WindowAt at, const SourceStamp& stamp) const;
  // A page to draw `at` into, given that the pages wanted now are `wanted`
  // (at most two, `at` among them): never one that holds another of them.
  PageAhead& place_for(WindowAt at, const std::vector<WindowAt>& wanted);

 private:
  std::array<PageAhead, 2> pages_;
};

}  // namespace viewer
