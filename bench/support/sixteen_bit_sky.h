// The 16-bit frame the FITS benchmarks read (BZERO 32768): a sky of about
// 1000 counts with noise, and stars, the same pixel for pixel in every
// benchmark. The stored value, BZERO taken off.
#pragma once

namespace bench_support {

inline double sixteen_bit_sky(long x, long y) {
  const double star = ((x / 97) * 31 + (y / 89) * 17) % 53 == 0 ? 20000.0 : 0.0;
  return 1000.0 + static_cast<double>((x * 7919 + y * 104729) % 61) + star - 32768;
}

}  // namespace bench_support
