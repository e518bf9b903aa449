// The pieces of a view: block factor, block means, sample values, summary.
#include "fits/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Checks the arithmetic behind a view against hand-worked tables and small made-up images, with no
// file read. A BlockMeans takes rows in order: when an add returns true, a block row is complete
// and means() is read before more rows go in; after the last row, finish() gives out a block row
// left partly filled. Two of the tests drive two accumulators over the same pixels and compare
// what they give. NaN stands both for a blank pixel going in and for the mean of a block with
// nothing but blanks.
const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(SmallestBlock, FitsMorviksLimits) {
  struct Case {
    long width, height;
    int block;
  };
  // The view may be at most 2048 wide and 32767 high, with partial blocks counted as whole. Width
  // 4097 in blocks of 2 would need 2049 columns, so it takes 3; height 98301 is exactly 3 x 32767,
  // and one row more takes 4.
  const Case cases[] = {
      {2048, 32767, 1}, {2049, 1, 2},    {4096, 1, 2},    {4097, 1, 3},
      {4200, 7, 3},     {6248, 4176, 4}, {1, 32768, 2},   {100, 40000, 2},
      {1, 98302, 4},    {1, 98301, 3},   {20000, 10, 10}, {20481, 10, 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fits::smallest_block(c.width, c.height), c.block) << c.width << " x " << c.height;
  }
}

// A 5 x 5 image in blocks of 2: a partial column of blocks on the right,
// a partial row at the bottom, NaN left out, a block of NaN only.
TEST(BlockMeans, EdgesAndNan) {
  const double image[5][5] = {
      {1, 2, 10, 20, 7},           //
      {3, 4, 30, kNan, 9},         //
      {-1, -2, kNan, kNan, 5},     //
      {-4, -8, kNan, kNan, kNan},  //
      {100, 200, 0, 1, 3},         //
  };
  fits::BlockMeans means(5, 2);
  std::vector<std::vector<double>> rows;
  for (const auto& row : image) {
    // True on the second and fourth rows only. The means are copied out at once, since the same
    // object goes on to gather the next block row.
    if (means.add_row(row)) {
      rows.push_back(means.means());
    }
  }
  EXPECT_EQ(rows.size(), 2u);
  // The fifth row is still waiting on its own, so finish() has a block row to give. A second call
  // finds nothing left and must say so, or a caller would write the last row twice.
  ASSERT_TRUE(means.finish());
  rows.push_back(means.means());
  EXPECT_FALSE(means.finish());
  ASSERT_EQ(rows[0].size(), 3u);
  EXPECT_DOUBLE_EQ(rows[0][0], 2.5);
  EXPECT_DOUBLE_EQ(rows[0][1], 20);  // 10, 20, 30
  EXPECT_DOUBLE_EQ(rows[0][2], 8);   // 7, 9: the right edge
  // (-1 - 2 - 4 - 8) / 4.
  EXPECT_DOUBLE_EQ(rows[1][0], -3.75);
  EXPECT_TRUE(std::isnan(rows[1][1]));
  // The divisor is the count of pixels that are not NaN: 5 and NaN give 5 / 1, not 5 / 2.
  EXPECT_DOUBLE_EQ(rows[1][2], 5);
  EXPECT_DOUBLE_EQ(rows[2][0], 150);  // the bottom edge
  EXPECT_DOUBLE_EQ(rows[2][1], 0.5);
  EXPECT_DOUBLE_EQ(rows[2][2], 3);
}

// Single-precision rows take a path of their own (summed apart for a few
// rows, then folded): the same means as double rows, across blocks taller
// than that run, a NaN column and the right and bottom edges.
TEST(BlockMeans, FloatRowsGiveTheSameMeansAsDoubleRows) {
  // Of 21 rows, blocks of 1, 3 and 7 leave nothing for finish(), while 2, 4, 9 and 10 leave a
  // partial block row.
  for (const int block : {1, 2, 3, 4, 7, 9, 10}) {
    const long width = 23;
    const long height = 21;
    fits::BlockMeans from_doubles(width, block);
    fits::BlockMeans from_floats(width, block);
    std::vector<std::vector<double>> want;
    std::vector<std::vector<double>> got;
    for (long y = 0; y < height; ++y) {
      std::vector<double> row(width);
      std::vector<float> float_row(width);
      for (long x = 0; x < width; ++x) {
        // Values are whole numbers from -40 to 56, which a float holds exactly, so a difference in
        // the means can't come from the cast.
        row[x] =
            x == 5 || (x + y) % 11 == 0 ? kNan : static_cast<double>((x * 37 + y * 11) % 97 - 40);
        float_row[x] = static_cast<float>(row[x]);
      }
      if (from_doubles.add_row(row.data())) {
        want.push_back(from_doubles.means());
      }
      if (from_floats.add_row(float_row.data())) {
        got.push_back(from_floats.means());
      }
    }
    if (from_doubles.finish()) {
      want.push_back(from_doubles.means());
    }
    // The doubles' last partial row is already in want, so want being longer means that the floats
    // must have one to finish too.
    ASSERT_TRUE(from_floats.finish() == (want.size() > got.size())) << block;
    if (want.size() > got.size()) {
      got.push_back(from_floats.means());
    }
    ASSERT_EQ(got.size(), static_cast<std::size_t>((height + block - 1) / block)) << block;
    for (std::size_t r = 0; r < got.size(); ++r) {
      for (std::size_t c = 0; c < got[r].size(); ++c) {
        // NaN is not equal to itself, so matching blanks need a check of their own.
        if (std::isnan(want[r][c])) {
          EXPECT_TRUE(std::isnan(got[r][c])) << block << ": " << r << ", " << c;
        } else {
          EXPECT_DOUBLE_EQ(got[r][c], want[r][c]) << block << ": " << r << ", " << c;
        }
      }
    }
  }
}

// Several rows added in one pass give the means of adding them one at a
// time, to the bit: in pieces of every size, across block rows and the
// single-precision run, with NaN and the edges.
template <typename Pixel>
void expect_pieces_match_rows(int block) {
  const long width = 23;
  const long height = 37;
  std::vector<Pixel> image(static_cast<std::size_t>(width * height));
  for (long y = 0; y < height; ++y) {
    for (long x = 0; x < width; ++x) {
      // Dividing by 7 makes most values inexact, so a sum taken in another order could round
      // differently and show in the last bits.
      image[y * width + x] = (x * 3 + y) % 13 == 0
                                 ? static_cast<Pixel>(kNan)
                                 : static_cast<Pixel>(((x * 37 + y * 11) % 97 - 40) / 7.0);
    }
  }
  fits::BlockMeans by_rows(width, block);
  std::vector<std::vector<double>> want;
  for (long y = 0; y < height; ++y) {
    if (by_rows.add_row(&image[y * width])) {
      want.push_back(by_rows.means());
    }
  }
  if (by_rows.finish()) {
    want.push_back(by_rows.means());
  }
  // The sizes add up to 32, so for 37 rows the cycle starts again with 1 and 2, and the next piece
  // of 5 is cut to the 2 rows left.
  const long pieces[] = {1, 2, 5, 8, 13, 3};
  fits::BlockMeans by_pieces(width, block);
  std::vector<std::vector<double>> got;
  long y = 0;
  for (int p = 0; y < height; ++p) {
    const long end = std::min(height, y + pieces[p % 6]);
    while (y < end) {
      long taken = 0;
      // One call may take fewer rows than it is offered; the loop offers the rest again from where
      // taken left off.
      if (by_pieces.add_rows(&image[y * width], end - y, &taken)) {
        got.push_back(by_pieces.means());
      }
      // With no row taken, y would stand still and the loop would never end.
      ASSERT_GE(taken, 1);
      y += taken;
    }
  }
  if (by_pieces.finish()) {
    got.push_back(by_pieces.means());
  }
  ASSERT_EQ(got.size(), want.size()) << block;
  for (std::size_t r = 0; r < got.size(); ++r) {
    for (std::size_t c = 0; c < got[r].size(); ++c) {
      // Comparing bits lets equal NaNs match and tells 0.0 from -0.0, neither of which == does.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got[r][c]), std::bit_cast<std::uint64_t>(want[r][c]))
          << block << ": " << r << ", " << c << ": " << got[r][c] << " vs " << want[r][c];
    }
  }
}

TEST(BlockMeans, RowsAddedTogetherGiveTheSameMeansAsOneByOne) {
  for (const int block : {1, 2, 3, 4, 7, 9, 10, 20}) {
    expect_pieces_match_rows<float>(block);
    expect_pieces_match_rows<double>(block);
  }
}

TEST(ViewSamples, StoredMeansRoundHalvesAwayFromZero) {
  // A NaN mean becomes -32768, the same sample that a stored mean of -32768 gives.
  const std::pair<double, int> cases[] = {
      {2.5, 3},   {-2.5, -3},     {2.4999, 2},      {-3.75, -4},    {0.5, 1},
      {-0.5, -1}, {32767, 32767}, {-32768, -32768}, {kNan, -32768}, {1.0 / 3, 0},
  };
  for (const auto& [mean, sample] : cases) {
    EXPECT_EQ(fits::stored_view_sample(mean), sample) << mean;
  }
}

TEST(ViewSamples, PhysicalMeansMapOntoTheRamp) {
  const fits::Range range{812.5, 1630.25};
  const double span = 1630.25 - 812.5;
  // The sample is 4095 (mean - 812.5) / span, rounded. Means outside the range run on past 0 and
  // 4095 and are clamped only at the 16-bit limits: 9 spans up would be 36855.
  const std::pair<double, int> cases[] = {
      {812.5, 0},
      {1630.25, 4095},
      {812.5 + span / 2, 2048},  // 2047.5 rounds up
      {812.5 - span, -4095},
      {812.5 + 9 * span, 32767},   // clamped
      {812.5 - 9 * span, -32768},  // clamped
      {kNan, -32768},
  };
  for (const auto& [mean, sample] : cases) {
    EXPECT_EQ(fits::mapped_view_sample(mean, range), sample) << mean;
  }
  // A range of no width would divide by zero; a number gives 0, and NaN still gives the blank
  // sample.
  EXPECT_EQ(fits::mapped_view_sample(5, fits::Range{5, 5}), 0);
  EXPECT_EQ(fits::mapped_view_sample(kNan, fits::Range{5, 5}), -32768);
}

TEST(ViewSummary, SaysWhatWasDoneAndWhatFitWouldDo) {
  const fits::Range range{812.5, 1630.25};
  EXPECT_EQ(fits::view_summary({6248, 4176, 4, 1}, -32, &range),
            "6248 x 4176, BITPIX -32: shown in blocks of 4 as 1562 x 1044; view samples 0..4095 "
            "span physical 812.5 .. 1630.25; --fit shows it whole in blocks of 10");
  // A null range selects the wording for stored values. Sides round up: 4201 / 3 gives 1401 and 7
  // / 3 gives 3.
  EXPECT_EQ(fits::view_summary({4201, 7, 3, 1}, 16, nullptr),
            "4201 x 7, BITPIX 16: shown in blocks of 3 as 1401 x 3; view samples are the stored "
            "values; --fit shows it whole in blocks of 7");
  const fits::Range big{2147483748.0, 2147484647.0};
  // Ten-digit limits are written out in full here, while the float limits below lose their
  // single-precision tail. The repeat is the smaller of 639 / 20 = 31 and 459 / 10 = 45.
  EXPECT_EQ(fits::view_summary({20, 10, 1, 1}, 32, &big),
            "20 x 10, BITPIX 32: shown as 20 x 10; view samples 0..4095 span physical "
            "2147483748 .. 2147484647; --fit shows it whole, each pixel 31 times");
  const fits::Range float_range{827.90002441406, 1263.0699462891};
  EXPECT_EQ(fits::view_summary({62, 44, 1, 10}, -32, &float_range),
            "62 x 44, BITPIX -32: shown 10 times as 620 x 440; view samples 0..4095 "
            "span physical 827.9 .. 1263.07; --fit shows it whole, each pixel 10 times");
  EXPECT_EQ(fits::view_summary({639, 459, 1, 1}, 16, nullptr),
            "639 x 459, BITPIX 16: shown as 639 x 459; view samples are the stored values; --fit "
            "shows it whole as it is");
}

// Blocks when the frame is larger than a screen, repeats when it is
// smaller, by the larger of the two sides' needs.
TEST(FitShape, OneFactorShowsTheWholeFrame) {
  struct Case {
    long width, height;
    int block, repeat;
  };
  // The screen is 639 x 459. For 100 x 3000 the height decides: blocks of 6 leave 500 rows, blocks
  // of 7 leave 429. 319 x 229 doubles to 638 x 458, which still fits.
  const Case cases[] = {
      {6248, 4176, 10, 1}, {62, 44, 1, 10},  {639, 459, 1, 1}, {640, 459, 2, 1},  {639, 460, 2, 1},
      {100, 3000, 7, 1},   {319, 229, 1, 2}, {1, 1, 1, 459},   {6391, 10, 11, 1},
  };
  for (const Case& c : cases) {
    const fits::ViewShape s = fits::fit_shape(c.width, c.height);
    EXPECT_EQ(s.block, c.block) << c.width << " x " << c.height;
    EXPECT_EQ(s.repeat, c.repeat) << c.width << " x " << c.height;
    EXPECT_LE(s.view_width(), 639);
    EXPECT_LE(s.view_height(), 459);
  }
}

}  // namespace
