// The display range of an image: zscale, the astronomers' usual choice, or
// the samples' minimum and maximum; and Morvik's min and exp for a range.
// Pure arithmetic on samples held in memory.
#pragma once

#include <vector>

namespace fits {

struct Range {
  double z1 = 0.0;
  double z2 = 0.0;
};

// Where zscale samples an image: a grid of about `target` pixels, evenly
// spaced in both directions, each at the centre of its cell.
struct SampleGrid {
  std::vector<long> columns;
  std::vector<long> rows;
};
inline constexpr int kZscaleSamples = 1000;
SampleGrid sample_grid(long width, long height, int target = kZscaleSamples);

// zscale over the values sampled (in any order; non-finite values are left
// out). The sorted samples are fitted by a straight line against their rank
// (1 to n) by least squares, rejecting points more than 2.5 sigma from the
// line, for at most 5 passes. If fewer than half the samples survive, the
// range is the samples' minimum and maximum; otherwise, with the centre rank
// c = (n + 1) / 2 (whole-number division) and the median,
//   z1 = median - (c - 1) x slope / 0.25,  z2 = median + (n - c) x slope / 0.25,
// each clipped to the samples' minimum and maximum. No sample gives 0 .. 0.
Range zscale(std::vector<double> samples);

// The least and greatest finite value; 0 .. 0 when there is none.
class MinMax {
 public:
  void add(const double* values, long count);
  Range range() const;

 private:
  bool any_ = false;
  double low_ = 0.0;
  double high_ = 0.0;
};

// Morvik's ramp for a range of stored samples: min = z1 rounded down, exp the
// smallest from 4 to 16 with 2^exp >= z2 - min.
struct MorvikRamp {
  int min = 0;
  int exp = 4;
};
MorvikRamp morvik_ramp(const Range& range);

}  // namespace fits
