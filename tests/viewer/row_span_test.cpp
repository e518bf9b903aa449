// The arithmetic under the image file's row reads, without a file: how much
// of a row a file holds at a position, and which bytes a mapping made for a
// row's window covers.
#include <gtest/gtest.h>

#include "viewer/row_span.h"

namespace {

// One call's arguments and the three results expected of it. `end` is an index within the row, not
// a length: first 10 and count 50 give 60.
struct RowCase {
  const char* name;
  long file_bytes;
  long position;
  int row_bytes;
  int first;
  int count;
  long bytes;
  int samples;
  int end;
};

// In the third case 1101 - 1000 leaves 101 bytes, which hold 50 whole samples, so the window asked
// for up to 60 ends at 50. In the fourth, `end` is 5 though `first` is 10: an end at or below
// `first` means the window has no samples. A position past the end counts as 0 bytes, not a
// negative number.
TEST(RowSpan, WhatTheFileHoldsOfARow) {
  const RowCase cases[] = {
      {"whole row, window inside", 4000, 1000, 200, 10, 50, 200, 100, 60},
      {"whole row, window past its end", 4000, 1000, 200, 80, 50, 200, 100, 100},
      {"row cut by the end, odd byte dropped", 1101, 1000, 200, 10, 50, 101, 50, 50},
      {"cut before the window", 1010, 1000, 200, 10, 50, 10, 5, 5},
      {"at the end", 1000, 1000, 200, 0, 50, 0, 0, 0},
      {"past the end, as after a cut", 900, 1000, 200, 0, 50, 0, 0, 0},
  };
  for (const RowCase& c : cases) {
    const viewer::RowSpan span =
        viewer::row_span(c.file_bytes, c.position, c.row_bytes, c.first, c.count);
    EXPECT_EQ(span.bytes, c.bytes) << c.name;
    EXPECT_EQ(span.samples, c.samples) << c.name;
    EXPECT_EQ(span.end, c.end) << c.name;
  }
}

struct MapCase {
  const char* name;
  long from;
  long to;
  long file_bytes;
  long window_bytes;
  long start;
  long end;
};

// The start is `from` rounded down to a page, 5000 to 4096, but the window is measured from `from`
// itself: 5000 + 9000 = 14000.
TEST(MapSpan, AWindowFromThePageOnNeverPastTheEnd) {
  constexpr long kPage = 4096;
  const MapCase cases[] = {
      {"window longer than the span", 5000, 5100, 1 << 20, 9000, 4096, 14000},
      {"span longer than the window", 5000, 20000, 1 << 20, 9000, 4096, 20000},
      {"on a page boundary", 8192, 8200, 1 << 20, 100, 8192, 8292},
      {"cut at the file's end", 5000, 5100, 10000, 9000, 4096, 10000},
  };
  for (const MapCase& c : cases) {
    const viewer::MapSpan span =
        viewer::map_span(c.from, c.to, kPage, c.file_bytes, c.window_bytes);
    EXPECT_EQ(span.start, c.start) << c.name;
    EXPECT_EQ(span.end, c.end) << c.name;
  }
}

}  // namespace
