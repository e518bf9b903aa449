// zscale and min/max over the samples shown, and the min and exp that show a range.
#include "fits/display_range.h"

#include <algorithm>
#include <cmath>

namespace fits {

namespace {

constexpr double kRejectSigmas = 2.5;
constexpr int kMaxFitPasses = 5;
constexpr double kContrast = 0.25;

// The inner max keeps the upper bound from falling below 1, which std::clamp requires, so the
// count is at least 1.
long clamp_count(long value, long high) {
  return std::clamp(value, 1L, std::max(high, 1L));
}

// Takes the middle of each of count equal cells: length 10 and count 5 give 1, 3, 5, 7, 9.
// Rounding down keeps the last position below length.
std::vector<long> centred_positions(long length, long count) {
  std::vector<long> positions;
  positions.reserve(static_cast<std::size_t>(count));
  for (long k = 0; k < count; ++k) {
    positions.push_back(static_cast<long>((2 * k + 1) * static_cast<double>(length) / (2 * count)));
  }
  return positions;
}

struct Line {
  double intercept = 0.0;
  double slope = 0.0;
};

// Least squares over the points still kept; ranks are 1-based.
Line fit(const std::vector<double>& values, const std::vector<bool>& kept) {
  double count = 0.0;
  double rank_sum = 0.0;
  double value_sum = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (kept[i]) {
      count += 1.0;
      rank_sum += static_cast<double>(i + 1);
      value_sum += values[i];
    }
  }
  // Needs at least one kept point; zscale sees to that by returning early on no samples or on
  // fewer than half kept.
  const double rank_mean = rank_sum / count;
  const double value_mean = value_sum / count;
  double sxx = 0.0;
  double sxy = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (kept[i]) {
      const double dx = static_cast<double>(i + 1) - rank_mean;
      sxx += dx * dx;
      sxy += dx * (values[i] - value_mean);
    }
  }
  Line line;
  // A single kept point has no spread in rank, so the line is flat.
  line.slope = sxx > 0.0 ? sxy / sxx : 0.0;
  line.intercept = value_mean - line.slope * rank_mean;
  return line;
}

}  // namespace

SampleGrid sample_grid(long width, long height, int target) {
  long across = clamp_count(std::lround(std::sqrt(static_cast<double>(target) * width / height)),
                            std::min<long>(width, target));
  // Rounds up so that the grid holds at least target points: 4000 x 1000 with target 100 gives 20
  // across and 5 down. Where the height caps this count, the next step widens across to make up
  // for it, as far as the width allows.
  const long down = clamp_count((target + across - 1) / across, height);
  across = std::max(across, clamp_count((target + down - 1) / down, width));
  return SampleGrid{centred_positions(width, across), centred_positions(height, down)};
}

// Fits a line to the sorted samples against their rank, dropping outliers and refitting, then
// extends it from the median at a steeper slope. Without a finite sample it gives a default Range.
Range zscale(std::vector<double> samples) {
  std::erase_if(samples, [](double v) { return !std::isfinite(v); });
  if (samples.empty()) {
    return Range{};
  }
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const Range whole{samples.front(), samples.back()};

  std::vector<bool> kept(n, true);
  std::size_t kept_count = n;
  Line line = fit(samples, kept);
  // Residuals this small are rounding in the fit, not scatter.
  const double noise_floor = 1e-12 * std::max(std::fabs(whole.z1), std::fabs(whole.z2));
  for (int pass = 0; pass < kMaxFitPasses; ++pass) {
    double square_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (kept[i]) {
        const double r = samples[i] - (line.intercept + line.slope * static_cast<double>(i + 1));
        square_sum += r * r;
      }
    }
    const double sigma = std::sqrt(square_sum / static_cast<double>(kept_count));
    // Also ends the loop for equal samples, where sigma is about zero and rounding alone would get
    // points rejected.
    if (sigma <= noise_floor) {
      break;
    }
    std::size_t rejected = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double r = samples[i] - (line.intercept + line.slope * static_cast<double>(i + 1));
      if (kept[i] && std::fabs(r) > kRejectSigmas * sigma) {
        kept[i] = false;
        ++rejected;
      }
    }
    if (rejected == 0) {
      break;
    }
    kept_count -= rejected;
    // With over half the samples rejected the line no longer describes them, so the extremes are
    // used.
    if (2 * kept_count < n) {
      return whole;
    }
    line = fit(samples, kept);
  }

  // The 1-based rank of the median, the lower middle one when n is even: 3 for n = 5, 2 for n = 4.
  const std::size_t centre = (n + 1) / 2;
  const double median =
      n % 2 == 1 ? samples[centre - 1] : (samples[centre - 1] + samples[centre]) / 2.0;
  const double step = line.slope / kContrast;
  Range range;
  // Cut to the extremes: samples 1 to 5 have slope 1 and step 4, giving -5 to 11, cut to 1 to 5.
  range.z1 = std::max(whole.z1, median - static_cast<double>(centre - 1) * step);
  range.z2 = std::min(whole.z2, median + static_cast<double>(n - centre) * step);
  return range;
}

void MinMax::add(const double* values, long count) {
  for (long i = 0; i < count; ++i) {
    const double v = values[i];
    if (!std::isfinite(v)) {
      continue;
    }
    // The first finite value sets both ends, so the starting values of low_ and high_ never count
    // as samples; later calls carry on from there.
    if (!any_) {
      low_ = high_ = v;
      any_ = true;
    } else {
      low_ = std::min(low_, v);
      high_ = std::max(high_, v);
    }
  }
}

Range MinMax::range() const {
  return Range{low_, high_};
}

MorvikRamp morvik_ramp(const Range& range) {
  MorvikRamp ramp;
  ramp.min = static_cast<int>(std::floor(range.z1));
  // Measured from the floored min, not z1, so that the ramp still reaches z2. For -199.5 to 1800,
  // min is -200 and the span 2000, which an exp of 11 (2048) covers. The loop stops at 16 even if
  // the span is wider.
  const double span = range.z2 - ramp.min;
  while (ramp.exp < 16 && std::ldexp(1.0, ramp.exp) < span) {
    ++ramp.exp;
  }
  return ramp;
}

}  // namespace fits
