// The scales' curves, the limits read from their words, percentages and
// equalisation over samples, and values turned into scaled view samples.
#include "fits/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fits/view.h"

namespace fits {

namespace {

// Turns sample values into 16-bit view samples: a value is placed between two limits, bent by a
// curve or ranked among sorted samples, then multiplied up to kMappedTop. The paths meet in
// scaled_view_sample, which encode_scaled_row applies along a row. Histogram equalisation needs
// its table built beforehand by equalisation(); a ScaleMap just points to that table, so the table
// must outlive the map. Scale names and limits given as text are parsed here too, and bad text
// yields nothing.
constexpr int kScaleCount = 5;
// The log curve's exponent: log10(a x + 1) / log10(a).
constexpr double kLogExponent = 1000.0;

// A decimal number, all of the text, finite.
bool number(const std::string& text, double* value) {
  // strtod alone would also take leading blanks, "inf", "nan" and hexadecimal, so other characters
  // are turned away first.
  if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string::npos) {
    return false;
  }
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // Stopping short of the end refuses "1-2" or "1e"; the finite check refuses "1e999", which
  // overflows. *value is overwritten even on failure.
  return end == text.c_str() + text.size() && std::isfinite(*value);
}

// Where a value stands between the limits, clamped to 0 .. 1.
double placed(double value, const Range& range) {
  // Written as a negation so that NaN limits land here as well as equal ones, which would divide
  // by zero.
  if (!(range.z2 > range.z1)) {
    return 0.0;
  }
  return std::clamp((value - range.z1) / (range.z2 - range.z1), 0.0, 1.0);
}

}  // namespace

std::optional<Scale> scale_named(std::string_view name) {
  // Relies on the enumerators running from 0 without gaps and on kScaleCount matching their
  // number.
  for (int i = 0; i < kScaleCount; ++i) {
    const auto scale = static_cast<Scale>(i);
    if (name == scale_name(scale)) {
      return scale;
    }
  }
  return std::nullopt;
}

const char* scale_name(Scale scale) {
  switch (scale) {
    case Scale::kSqrt:
      return "sqrt";
    case Scale::kLog:
      return "log";
    case Scale::kAsinh:
      return "asinh";
    case Scale::kHistEq:
      return "histeq";
    case Scale::kLinear:
      break;
  }
  return "linear";
}

Scale scale_after(Scale scale, int by) {
  // % keeps the sign of its left operand, hence the second round: from kLinear by -1, -1 % 5 is
  // -1, plus 5 is 4, kHistEq.
  const int at = ((static_cast<int>(scale) + by) % kScaleCount + kScaleCount) % kScaleCount;
  return static_cast<Scale>(at);
}

std::string scale_words(Scale scale) {
  return scale == Scale::kLinear ? std::string() : std::string(" - ") + scale_name(scale);
}

double scale_curve(Scale scale, double x) {
  const double t = std::clamp(x, 0.0, 1.0);
  switch (scale) {
    case Scale::kSqrt:
      return std::sqrt(t);
    case Scale::kLog:
      // log10(1001) / 3 is a little above 1 at the top.
      return std::min(1.0, std::log10(kLogExponent * t + 1.0) / std::log10(kLogExponent));
    case Scale::kAsinh:
      // asinh(10) is about 2.998, so the top comes out near 0.9994 and needs no cap.
      return std::asinh(10.0 * t) / 3.0;
    case Scale::kLinear:
    case Scale::kHistEq:
      break;
  }
  return t;
}

std::optional<Limits> limits_named(const std::string& text) {
  Limits limits;
  if (text == "zscale") {
    return limits;
  }
  if (text == "minmax") {
    limits.kind = Limits::Kind::kMinMax;
    return limits;
  }
  if (!text.empty() && text.back() == '%') {
    limits.kind = Limits::Kind::kPercent;
    if (!number(text.substr(0, text.size() - 1), &limits.percent) || !(limits.percent > 0.0) ||
        limits.percent > 100.0) {
      return std::nullopt;
    }
    return limits;
  }
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) {
    return std::nullopt;
  }
  limits.kind = Limits::Kind::kValues;
  // A second comma stays in the upper part, where number() refuses it, so "1,2,3" fails.
  if (!number(text.substr(0, comma), &limits.low) ||
      !number(text.substr(comma + 1), &limits.high) || !(limits.low < limits.high)) {
    return std::nullopt;
  }
  return limits;
}

Range percent_range(std::vector<double> samples, double percent) {
  // NaN has no place in an ordering, and nth_element needs a consistent one.
  std::erase_if(samples, [](double v) { return !std::isfinite(v); });
  if (samples.empty()) {
    return Range{};
  }
  const std::size_t n = samples.size();
  // With 1000 samples and 99 percent, cut is 1000 * 1 / 200 = 5, so the limits are the elements at
  // 5 and 994.
  const auto cut =
      static_cast<std::size_t>(std::floor(static_cast<double>(n) * (100.0 - percent) / 200.0));
  const auto low = samples.begin() + static_cast<std::ptrdiff_t>(cut);
  const auto high = samples.begin() + static_cast<std::ptrdiff_t>(n - 1 - cut);
  std::nth_element(samples.begin(), low, samples.end());
  const double z1 = *low;
  // Everything from low on is already no less than *low, so this search can start there. It may
  // move that element, which is why z1 is copied first.
  std::nth_element(low, high, samples.end());
  return Range{z1, *high};
}

Equalisation equalisation(std::vector<double> samples, const Range& range) {
  std::erase_if(samples,
                [&range](double v) { return !std::isfinite(v) || v < range.z1 || v > range.z2; });
  std::sort(samples.begin(), samples.end());
  return Equalisation{range, std::move(samples)};
}

double equalised(const Equalisation& e, double value) {
  if (value < e.range.z1 || e.sorted.empty()) {
    return 0.0;
  }
  if (value >= e.range.z2) {
    return 1.0;
  }
  // Equal samples all count: among 1, 2, 2, 5 the value 2 gets 3 / 4 = 0.75.
  const auto at_or_below = std::upper_bound(e.sorted.begin(), e.sorted.end(), value);
  return static_cast<double>(at_or_below - e.sorted.begin()) / static_cast<double>(e.sorted.size());
}

std::int16_t scaled_view_sample(double value, const ScaleMap& map) {
  if (value != value) {
    return kNoPixel;
  }
  const double y = map.scale == Scale::kHistEq
                       ? (map.equalisation != nullptr ? equalised(*map.equalisation, value) : 0.0)
                       : scale_curve(map.scale, placed(value, map.range));
  return round_to_int16(y * kMappedTop);
}

void encode_scaled_row(std::span<const double> means, const ScaleMap& map, unsigned char* out) {
  for (std::size_t i = 0; i < means.size(); ++i) {
    // Unsigned before the shift, so a negative sample such as kNoPixel, -32768, splits plainly
    // into 0x80 and 0x00.
    const auto bits = static_cast<std::uint16_t>(scaled_view_sample(means[i], map));
    out[2 * i] = static_cast<unsigned char>(bits >> 8);
    out[2 * i + 1] = static_cast<unsigned char>(bits & 0xff);
  }
}

// `converted` may be null when the stored map has no equalisation. Otherwise the returned map
// points at it, and it must not be the stored table itself, which is read after `converted` is
// cleared.
ScaleMap physical_map(const ScaleMap& stored, double bscale, double bzero,
                      Equalisation* converted) {
  const auto physical = [bscale, bzero](double s) { return bscale * s + bzero; };
  ScaleMap map = stored;
  const double a = physical(stored.range.z1);
  const double b = physical(stored.range.z2);
  // A negative bscale swaps the ends: 10 .. 20 with bscale -1 and bzero 0 becomes -20 .. -10.
  map.range = Range{std::min(a, b), std::max(a, b)};
  if (stored.equalisation != nullptr) {
    converted->range = map.range;
    converted->sorted.clear();
    converted->sorted.reserve(stored.equalisation->sorted.size());
    for (const double s : stored.equalisation->sorted) {
      converted->sorted.push_back(physical(s));
    }
    // A negative BSCALE turns the order round.
    if (bscale < 0.0) {
      // equalised() searches by halves and needs ascending samples.
      std::reverse(converted->sorted.begin(), converted->sorted.end());
    }
    map.equalisation = converted;
  }
  return map;
}

}  // namespace fits
