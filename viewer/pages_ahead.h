// Pages drawn ahead of the keys. While the viewer waits for a key, the pages
// that page down and page up would move to are drawn off the screen, so that
// the move shows one at once rather than reading and decoding the file while
// the user waits. A page drawn ahead is shown only whole, and only when the
// source's rows are, byte for byte, the ones it was drawn from: each page
// keeps those bytes (about 0.6 MB), and the move compares them with the rows
// as the source holds them then, which costs far less than decoding them.
// No time of the file's decides it. The colours are kept two to a byte.
//
// This piece keeps the pages and chooses where each goes; the drawing is
// the pager's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/display/vga_screen.h"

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
  int rows = 0;                      // rows drawn
  std::vector<int> row_samples;      // per row, as DrawnWindow keeps them
  std::vector<int> colours;          // colours drawn per row, from the window's left
  std::vector<std::uint8_t> packed;  // packed_bytes(screen width) per row
  // The bytes the colours were drawn from: 2 * colours per row, each row
  // kSourceRow_bytes from the last.
  std::vector<std::uint8_t> source_bytes;
  static constexpr std::size_t kSourceRow_bytes = 2 * std::size_t{display::kScreenWidth_px};
};

class PagesAhead {
 public:
  // True when a whole page drawn for `at` is kept, whatever the source
  // holds now.
  bool holds(WindowAt at) const { return find(at) != nullptr; }
  // The whole page drawn for `at`, if there is one.
  const PageAhead* find(WindowAt at) const;
  // A page to draw `at` into, given that the pages wanted now are `wanted`
  // (at most two, `at` among them): never one that holds another of them.
  PageAhead& place_for(WindowAt at, const std::vector<WindowAt>& wanted);

 private:
  std::array<PageAhead, 2> pages_;
};

}  // namespace viewer
