// zscale on hand-worked samples, the sample grid, and Morvik's ramp for a range.
#include "fits/display_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <set>

namespace {

using fits::Range;

std::vector<double> line_from(double first, int count) {
  std::vector<double> v(static_cast<std::size_t>(count));
  std::iota(v.begin(), v.end(), first);
  return v;
}

struct ZscaleCase {
  const char* name;
  std::vector<double> samples;
  double z1;
  double z2;
};

// Worked by hand:
// - 101..119 and one 1000: the first fit (slope 13.57, sigma 177.6) leaves 1000
//   716.6 above the line, beyond 2.5 sigma; the refit has slope 1, sigma 0.
//   n = 20, centre rank 10, median (110 + 111) / 2 = 110.5:
//   z1 = 110.5 - 9 x 4 = 74.5, clipped to 101; z2 = 110.5 + 10 x 4 = 150.5.
// - -1000, 102..120, 1000: 1000 goes in the first pass, -1000 in the second;
//   slope 1, n = 21, centre 11, median 111: z1 = 111 - 40 = 71, z2 = 151.
// - all 7: slope 0, z1 = z2 = 7.
// - 1, 2: slope 1, centre 1, median 1.5: z1 = 1.5, z2 = 1.5 + 4, clipped to 2.
// - 3 and 5, given in reverse: sorted first; 3, 5: slope 2, median 4, centre 1:
//   z1 = 4, z2 = 4 + 8 clipped to 5.
// - exactly 2.5 sigma is kept: 16 samples 8 x rank + e, where e (-3, 3, -1,
//   0, 1, 5, -2, 1, -2, -2, -1, -1, -1, 1, 1, 1) sums to 0 and has no slope
//   against the rank, then 10000. The first pass rejects 10000; the refit
//   over the 16 is slope 8, intercept 0 exactly, the residuals are e, sigma
//   sqrt(64 / 16) = 2, and 53 at rank 6 lies 5 = 2.5 sigma above the line:
//   kept, so no more passes. n = 17, centre 9, median 70:
//   z1 = 70 - 8 x 32 clipped to 5, z2 = 70 + 8 x 32 = 326 (rejecting 53
//   too would give 327.28).
std::vector<ZscaleCase> zscale_cases() {
  std::vector<double> one_outlier = line_from(101, 19);
  one_outlier.push_back(1000);
  std::vector<double> two_outliers = line_from(102, 19);
  two_outliers.insert(two_outliers.begin(), -1000);
  two_outliers.push_back(1000);
  return {
      {"one outlier rejected", one_outlier, 101, 150.5},
      {"outliers on both sides", two_outliers, 71, 151},
      {"flat", std::vector<double>(9, 7.0), 7, 7},
      {"two samples", {1, 2}, 1.5, 2},
      {"unsorted", {5, 3}, 4, 5},
      {"no samples", {}, 0, 0},
      {"exactly 2.5 sigma kept",
       {5, 19, 23, 32, 41, 53, 54, 65, 70, 78, 87, 95, 103, 113, 121, 129, 10000},
       5,
       326},
  };
}

TEST(Zscale, HandWorkedCases) {
  for (const ZscaleCase& c : zscale_cases()) {
    const Range r = fits::zscale(c.samples);
    EXPECT_DOUBLE_EQ(r.z1, c.z1) << c.name;
    EXPECT_DOUBLE_EQ(r.z2, c.z2) << c.name;
  }
}

TEST(Zscale, LeavesOutNanAndInfinity) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> samples = line_from(101, 19);
  samples.push_back(1000);
  samples.insert(samples.begin() + 3, {nan, inf, -inf, nan});
  const Range r = fits::zscale(samples);
  EXPECT_DOUBLE_EQ(r.z1, 101);
  EXPECT_DOUBLE_EQ(r.z2, 150.5);
  const Range none = fits::zscale({nan, nan});
  EXPECT_EQ(none.z1, 0);
  EXPECT_EQ(none.z2, 0);
}

TEST(MinMax, FiniteValuesOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  fits::MinMax m;
  EXPECT_EQ(m.range().z1, 0);
  EXPECT_EQ(m.range().z2, 0);
  const double first[] = {nan, 5, -2.5};
  const double second[] = {std::numeric_limits<double>::infinity(), 40, nan};
  m.add(first, 3);
  m.add(second, 3);
  EXPECT_EQ(m.range().z1, -2.5);
  EXPECT_EQ(m.range().z2, 40);
}

TEST(SampleGrid, AboutAThousandSpreadOverEveryShape) {
  struct Shape {
    long width, height;
  };
  for (const Shape s : {Shape{1000, 1000}, Shape{6248, 4176}, Shape{100, 40000}, Shape{40000, 2},
                        Shape{1, 1000000}, Shape{4, 4}, Shape{1, 1}}) {
    const fits::SampleGrid g = fits::sample_grid(s.width, s.height);
    const long count = static_cast<long>(g.columns.size() * g.rows.size());
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    if (s.width * s.height >= 1000) {
      EXPECT_GE(count, 1000);
      EXPECT_LE(count, 1100);
    } else {
      EXPECT_EQ(count, s.width * s.height);  // every pixel of a small image
    }
    // Distinct, in range, and from both halves of each axis.
    EXPECT_EQ(std::set<long>(g.columns.begin(), g.columns.end()).size(), g.columns.size());
    EXPECT_EQ(std::set<long>(g.rows.begin(), g.rows.end()).size(), g.rows.size());
    EXPECT_GE(g.columns.front(), 0);
    EXPECT_LT(g.columns.back(), s.width);
    EXPECT_GE(g.rows.front(), 0);
    EXPECT_LT(g.rows.back(), s.height);
    EXPECT_LE(g.columns.front(), s.width / 2);
    EXPECT_GE(g.columns.back(), (s.width - 1) / 2);
    EXPECT_LE(g.rows.front(), s.height / 2);
    EXPECT_GE(g.rows.back(), (s.height - 1) / 2);
  }
  // A square grid does not collapse onto one column.
  const fits::SampleGrid square = fits::sample_grid(1000, 1000);
  EXPECT_GT(square.columns.size(), 25u);
}

// Each sample at the centre of its cell: 10 across 100 columns are at
// 5, 15, ..., 95, not at the cells' left edges.
TEST(SampleGrid, SamplesAtTheCentresOfTheirCells) {
  const fits::SampleGrid g = fits::sample_grid(100, 1, 10);
  EXPECT_EQ(g.columns, (std::vector<long>{5, 15, 25, 35, 45, 55, 65, 75, 85, 95}));
  EXPECT_EQ(g.rows, (std::vector<long>{0}));
  const fits::SampleGrid tall = fits::sample_grid(1, 100, 10);
  EXPECT_EQ(tall.rows, (std::vector<long>{5, 15, 25, 35, 45, 55, 65, 75, 85, 95}));
}

TEST(MorvikRamp, MinRoundedDownAndSmallestExp) {
  struct Case {
    double z1, z2;
    int min, exp;
  };
  const Case cases[] = {
      {101, 150.5, 101, 6},  // span 49.5
      {-0.5, 15.5, -1, 5},   // min -1, span 16.5
      {0, 16, 0, 4},         // 2^4 = 16 exactly
      {0, 17, 0, 5},         //
      {7, 7, 7, 4},          // flat: the smallest ramp
      {-32768, 32767, -32768, 16},
      {-31768, -30769, -31768, 10},  // BZERO 32768 counts 1000..1999: span 999
      {2.9, 1026, 2, 10},            // span 1024 exactly
      {2.9, 1026.1, 2, 11},          // span 1024.1
  };
  for (const Case& c : cases) {
    const fits::MorvikRamp r = fits::morvik_ramp(Range{c.z1, c.z2});
    EXPECT_EQ(r.min, c.min) << c.z1 << " .. " << c.z2;
    EXPECT_EQ(r.exp, c.exp) << c.z1 << " .. " << c.z2;
  }
}

}  // namespace
