// The arithmetic of the image file's row reads: how much of a row a file
// holds at a position, and which bytes a mapping made for a row's window
// covers. Pure: numbers in, numbers out.
#pragma once

#include <algorithm>

namespace viewer {

// What of a row at `position` a file of `file_bytes` holds: `bytes` of the
// row's `row_bytes` (none past the end), the `samples` they make, and the end
// of the window [first, first + count) among them (at most `samples`).
struct RowSpan {
  long bytes = 0;
  int samples = 0;
  int end = 0;
};
inline RowSpan row_span(long file_bytes, long position, int row_bytes, int first, int count) {
  long got = file_bytes - position;
  got = got < 0 ? 0 : (got > row_bytes ? row_bytes : got);
  const int samples = static_cast<int>(got / 2);
  return RowSpan{got, samples, samples < first + count ? samples : first + count};
}

// The file bytes [start, end) a mapping made for [from, to) covers: from the
// start of the page `from` is in, at least `window_bytes` on from `from` and
// all of [from, to), but never past the file's end.
struct MapSpan {
  long start = 0;
  long end = 0;
};
inline MapSpan map_span(long from, long to, long page_bytes, long file_bytes, long window_bytes) {
  const long start = from / page_bytes * page_bytes;
  const long end = std::min(file_bytes, std::max(to, from + window_bytes));
  return MapSpan{start, end};
}

}  // namespace viewer
