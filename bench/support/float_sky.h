// The float frame the FITS benchmarks read: a sky with a gradient, a few
// stars and some NaN pixels, the same pixel for pixel in every benchmark.
#pragma once

#include <cmath>

namespace bench_support {

inline double float_sky(long x, long y) {
  if ((x * 7919 + y * 104729) % 10007 == 0) {
    return std::nan("");
  }
  const double star = ((x / 97) * 31 + (y / 89) * 17) % 53 == 0 ? 20000.0 : 0.0;
  return 812.5 + 0.05 * x + 0.03 * y + ((x * 13 + y * 7) % 37) + star;
}

}  // namespace bench_support
