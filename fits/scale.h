// How a frame's values are spread over the grey levels: the scale (linear,
// sqrt, log, asinh or histogram equalisation) between two limits, and how
// the limits are found (zscale, the extremes, a central percentage of the
// samples, or two values given). Pure arithmetic on samples in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fits/display_range.h"

namespace fits {

// In the order the c key steps through them.
enum class Scale { kLinear, kSqrt, kLog, kAsinh, kHistEq };

std::optional<Scale> scale_named(std::string_view name);
const char* scale_name(Scale scale);
// The scale `by` steps on from `scale` (1 the next, -1 the one before),
// round from the last to the first.
Scale scale_after(Scale scale, int by);
// What the title and --at add after a value: nothing for linear, else
// " - <name>".
std::string scale_words(Scale scale);

// The curve of a scale other than histogram equalisation, for x the value
// placed between the limits (0 at the lower, 1 at the upper), clamped to
// 0 .. 1: linear x; sqrt(x); log10(1000 x + 1) / log10(1000); asinh(10 x) / 3.
double scale_curve(Scale scale, double x);

struct Limits {
  enum class Kind { kZscale, kMinMax, kPercent, kValues };
  Kind kind = Kind::kZscale;
  double percent = 0.0;  // kPercent: the central percentage kept, above 0, at most 100
  double low = 0.0;      // kValues: physical values, low below high
  double high = 0.0;
};

// "zscale", "minmax", "P%" or "LO,HI"; nothing for anything else.
std::optional<Limits> limits_named(const std::string& text);

// The central `percent` of the samples (non-finite ones left out): with n
// of them in order, c = floor(n (100 - percent) / 200) are left out at
// each end, and the range is the least and the greatest of the rest.
// 0 .. 0 when there is none.
Range percent_range(std::vector<double> samples, double percent);

// Histogram equalisation over samples: the finite samples within the range,
// in order. A value's place is the fraction of them at or below it; 0 below
// the range, 1 above it.
struct Equalisation {
  Range range;
  std::vector<double> sorted;
};
Equalisation equalisation(std::vector<double> samples, const Range& range);
double equalised(const Equalisation& equalisation, double value);

// How a view's samples stand for values: the scale's curve (or the
// equalisation, which histeq needs) over the range, onto 0 .. 4095.
struct ScaleMap {
  Scale scale = Scale::kLinear;
  Range range;
  const Equalisation* equalisation = nullptr;
};

// A value's view sample: round(4095 y) for y the scale's place of the
// value, kNoPixel for NaN. A flat range puts every value at 0.
std::int16_t scaled_view_sample(double value, const ScaleMap& map);

// A row of means as scaled view samples, two bytes each, high byte first.
void encode_scaled_row(std::span<const double> means, const ScaleMap& map, unsigned char* out);

// The map with its range and equalisation in physical units, for values
// stored as s and read as bscale x s + bzero; `converted` holds the
// equalisation's samples in those units.
ScaleMap physical_map(const ScaleMap& stored, double bscale, double bzero, Equalisation* converted);

}  // namespace fits
