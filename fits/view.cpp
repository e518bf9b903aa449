// Block means and repeated pixels: the arithmetic of a view.
#include "fits/view.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace fits {

namespace {

// Whole numbers in full (32-bit data has ten digits); others to seven
// significant digits, about what a float holds.
std::string physical(double value) {
  char text[32];
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    std::snprintf(text, sizeof text, "%.7g", value);
  }
  return text;
}

}  // namespace

int smallest_block(long width, long height) {
  // ceil(l / b) <= m exactly when b >= ceil(l / m).
  return static_cast<int>(
      std::max({1L, blocked(width, kMorvikMaxWidth), blocked(height, kMorvikMaxHeight)}));
}

ViewShape fit_shape(long width, long height) {
  ViewShape shape{width, height, 1, 1};
  const long block = std::max(blocked(width, kScreenColumns), blocked(height, kScreenRows));
  if (block > 1) {
    shape.block = static_cast<int>(block);
  } else {
    shape.repeat = static_cast<int>(std::min(kScreenColumns / width, kScreenRows / height));
  }
  return shape;
}

BlockMeans::BlockMeans(long image_width, int block)
    : image_width_(image_width),
      block_(block),
      column_sums_(static_cast<std::size_t>(image_width), 0.0),
      column_missing_(column_sums_.size(), 0),
      means_(static_cast<std::size_t>(blocked(image_width, block)), 0.0) {}

namespace {

// Block totals from column totals (sums in double precision, or counts),
// with the block size fixed at compile time where it can be so that the
// loop unrolls.
template <int kBlock, typename In, typename Out>
void reduce_blocks(const In* __restrict in, long blocks, Out* __restrict out) {
  for (long c = 0; c < blocks; ++c) {
    Out total = 0;
    for (int k = 0; k < kBlock; ++k) {
      total += static_cast<Out>(in[c * kBlock + k]);
    }
    out[c] = total;
  }
}

template <typename In, typename Out>
void reduce_blocks(const In* __restrict in, long blocks, long block, Out* __restrict out) {
  for (long c = 0; c < blocks; ++c) {
    Out total = 0;
    for (long k = 0; k < block; ++k) {
      total += static_cast<Out>(in[c * block + k]);
    }
    out[c] = total;
  }
}

// Every block's total from the column totals, the partial block at the
// right edge too.
template <typename In, typename Out>
void reduce_all_blocks(const In* in, long width, int block, Out* out) {
  const long whole = width / block;
  switch (block) {
    case 1:
      reduce_blocks<1>(in, whole, out);
      break;
    case 2:
      reduce_blocks<2>(in, whole, out);
      break;
    case 3:
      reduce_blocks<3>(in, whole, out);
      break;
    case 4:
      reduce_blocks<4>(in, whole, out);
      break;
    case 5:
      reduce_blocks<5>(in, whole, out);
      break;
    case 6:
      reduce_blocks<6>(in, whole, out);
      break;
    case 8:
      reduce_blocks<8>(in, whole, out);
      break;
    default:
      reduce_blocks(in, whole, block, out);
      break;
  }
  const long edge = width - whole * block;
  if (edge > 0) {
    reduce_blocks(in + whole * block, 1, edge, out + whole);
  }
}

// The bits of a pixel, and those of its sign-less NaN-or-infinity boundary.
template <typename Pixel>
struct PixelBits;
template <>
struct PixelBits<float> {
  using Word = std::uint32_t;
  static constexpr Word kMagnitude = 0x7FFFFFFFu;
  static constexpr Word kInfinity = 0x7F800000u;
};
template <>
struct PixelBits<double> {
  using Word = std::uint64_t;
  static constexpr Word kMagnitude = 0x7FFFFFFFFFFFFFFFu;
  static constexpr Word kInfinity = 0x7FF0000000000000u;
};

// Adds kRows rows, `stride` pixels apart, to the column sums, NaN adding
// nothing; the first row of a run sets them instead, which spares clearing
// them. Each column's rows are added one after the other in a register, in
// the order a row at a time would add them, and the sum is stored once. One
// loop without branches, on pointers that cannot overlap and values of one
// width, which the compiler vectorises: a NaN's bits are masked to +0 rather
// than tested. Returns whether the pixels held NaN.
template <int kRows, bool kFirst, typename Pixel>
bool add_columns(const Pixel* __restrict rows, long stride, long width, Pixel* __restrict sums) {
  using Bits = PixelBits<Pixel>;
  using Word = typename Bits::Word;
  Word nan_seen = 0;
  for (long x = 0; x < width; ++x) {
    Pixel sum = kFirst ? Pixel{0} : sums[x];
    for (int r = 0; r < kRows; ++r) {
      const Word bits = std::bit_cast<Word>(rows[r * stride + x]);
      // All ones for NaN, 0 for a number (finite or infinite).
      const Word nan = Word{0} - static_cast<Word>((bits & Bits::kMagnitude) > Bits::kInfinity);
      const Pixel v = std::bit_cast<Pixel>(bits & ~nan);
      sum = kFirst && r == 0 ? v : sum + v;
      nan_seen |= nan;
    }
    sums[x] = sum;
  }
  return nan_seen != 0;
}

// Counts the NaN of pixels that have some, column by column.
template <typename Pixel>
void count_nan(const Pixel* __restrict row, long width, std::int32_t* __restrict missing) {
  for (long x = 0; x < width; ++x) {
    // cppcheck-suppress duplicateExpression ; NaN is the one value unequal to itself
    missing[x] += row[x] != row[x] ? 1 : 0;
  }
}

// kRows rows into the column sums a stretch at a time, the NaN counted in
// the stretches that have some: a frame with a few NaN pays for few counts.
// Returns whether the rows held NaN.
template <int kRows, bool kFirst, typename Pixel>
bool add_rows_to_columns(const Pixel* rows, long width, Pixel* sums, std::int32_t* missing) {
  constexpr long kStretch = 256;
  bool nan = false;
  for (long x = 0; x < width; x += kStretch) {
    const long count = std::min(kStretch, width - x);
    // NOLINTNEXTLINE(readability-suspicious-call-argument): the row width is the stride
    if (add_columns<kRows, kFirst>(rows + x, width, count, sums + x)) {
      for (int r = 0; r < kRows; ++r) {
        count_nan(rows + r * width + x, count, missing + x);
      }
      nan = true;
    }
  }
  return nan;
}

template <bool kFirst, typename Pixel>
bool add_rows_to_columns(const Pixel* rows, int count, long width, Pixel* sums,
                         std::int32_t* missing) {
  switch (count) {
    case 1:
      return add_rows_to_columns<1, kFirst>(rows, width, sums, missing);
    case 2:
      return add_rows_to_columns<2, kFirst>(rows, width, sums, missing);
    case 3:
      return add_rows_to_columns<3, kFirst>(rows, width, sums, missing);
    case 4:
      return add_rows_to_columns<4, kFirst>(rows, width, sums, missing);
    case 5:
      return add_rows_to_columns<5, kFirst>(rows, width, sums, missing);
    case 6:
      return add_rows_to_columns<6, kFirst>(rows, width, sums, missing);
    case 7:
      return add_rows_to_columns<7, kFirst>(rows, width, sums, missing);
    default:
      return add_rows_to_columns<8, kFirst>(rows, width, sums, missing);
  }
}

void fold_columns(const float* __restrict floats, long width, bool first, double* __restrict sums) {
  if (first) {
    for (long x = 0; x < width; ++x) {
      sums[x] = static_cast<double>(floats[x]);
    }
  } else {
    for (long x = 0; x < width; ++x) {
      sums[x] += static_cast<double>(floats[x]);
    }
  }
}

}  // namespace

bool BlockMeans::add_row(const double* row) {
  long taken = 0;
  return add_rows(row, 1, &taken);
}

bool BlockMeans::add_row(const float* row) {
  long taken = 0;
  return add_rows(row, 1, &taken);
}

bool BlockMeans::add_rows(const double* rows, long count, long* taken) {
  const int n = static_cast<int>(std::min<long>({count, block_ - rows_in_block_, kFusedRows}));
  const bool nan = rows_in_block_ == 0
                       ? add_rows_to_columns<true>(rows, n, image_width_, column_sums_.data(),
                                                   column_missing_.data())
                       : add_rows_to_columns<false>(rows, n, image_width_, column_sums_.data(),
                                                    column_missing_.data());
  missing_counted_ = missing_counted_ || nan;
  folded_ = true;
  *taken = n;
  return rows_added(n);
}

// Single-precision rows are summed in single precision, four to a vector,
// for at most kFloatRows rows, then folded into the double sums: the
// rounding stays within that many units in the last place of a pixel.
bool BlockMeans::add_rows(const float* rows, long count, long* taken) {
  float_sums_.resize(column_sums_.size());
  const int n =
      static_cast<int>(std::min<long>({count, block_ - rows_in_block_, kFloatRows - float_rows_}));
  const bool nan = float_rows_ == 0
                       ? add_rows_to_columns<true>(rows, n, image_width_, float_sums_.data(),
                                                   column_missing_.data())
                       : add_rows_to_columns<false>(rows, n, image_width_, float_sums_.data(),
                                                    column_missing_.data());
  missing_counted_ = missing_counted_ || nan;
  float_rows_ += n;
  if (float_rows_ == kFloatRows) {
    fold_float_sums();
  }
  *taken = n;
  return rows_added(n);
}

void BlockMeans::fold_float_sums() {
  fold_columns(float_sums_.data(), image_width_, !folded_, column_sums_.data());
  float_rows_ = 0;
  folded_ = true;
}

bool BlockMeans::rows_added(int count) {
  rows_in_block_ += count;
  if (rows_in_block_ < block_) {
    return false;
  }
  complete();
  return true;
}

bool BlockMeans::finish() {
  if (rows_in_block_ == 0) {
    return false;
  }
  complete();
  return true;
}

void BlockMeans::complete() {
  double* out = means_.data();
  // Rows still in single precision only are reduced from there directly.
  if (!folded_) {
    reduce_all_blocks(float_sums_.data(), image_width_, block_, out);
  } else {
    if (float_rows_ > 0) {
      fold_float_sums();
    }
    reduce_all_blocks(column_sums_.data(), image_width_, block_, out);
  }
  // A block with no valid pixel has sum 0 and count 0, and 0 / 0 is NaN.
  const long whole = image_width_ / block_;
  const long edge = image_width_ - whole * block_;
  const double whole_count = static_cast<double>(block_) * rows_in_block_;
  const double edge_count = static_cast<double>(edge) * rows_in_block_;
  if (missing_counted_) {
    block_missing_.resize(means_.size());
    const std::int32_t* out_missing = block_missing_.data();
    reduce_all_blocks(column_missing_.data(), image_width_, block_, block_missing_.data());
    for (long c = 0; c < whole; ++c) {
      out[c] /= whole_count - out_missing[c];
    }
    if (edge > 0) {
      out[whole] /= edge_count - out_missing[whole];
    }
    std::fill(column_missing_.begin(), column_missing_.end(), 0);
    missing_counted_ = false;
  } else {
    for (long c = 0; c < whole; ++c) {
      out[c] /= whole_count;
    }
    if (edge > 0) {
      out[whole] /= edge_count;
    }
  }
  rows_in_block_ = 0;
  float_rows_ = 0;
  folded_ = false;
}

void encode_view_row(std::span<const double> means, const Range* mapped, unsigned char* out) {
  // Stored values go through as (mean - 0) x 1; a flat range maps to 0.
  const double z1 = mapped != nullptr ? mapped->z1 : 0.0;
  const double scale = mapped == nullptr         ? 1.0
                       : mapped->z2 > mapped->z1 ? kMappedTop / (mapped->z2 - mapped->z1)
                                                 : 0.0;
  const double* __restrict m = means.data();
  unsigned char* __restrict bytes = out;
  const std::size_t count = means.size();
  // round_to_int16 written out as loops without branches, a stretch at a
  // time, each of which the compiler vectorises: clamping (NaN to the
  // bottom, which rounds to kNoPixel), rounding, and the bytes.
  constexpr std::size_t kStretch = 256;
  double clamped[kStretch];
  std::int32_t rounded[kStretch];
  for (std::size_t first = 0; first < count; first += kStretch) {
    const std::size_t n = std::min(kStretch, count - first);
    const double* __restrict in = m + first;
    for (std::size_t i = 0; i < n; ++i) {
      const double scaled = (in[i] - z1) * scale;
      const double high = scaled < 32767.0 ? scaled : 32767.0;
      const double low = high > -32768.0 ? high : -32768.0;
      clamped[i] = in[i] == in[i] ? low : -32768.0;
    }
    for (std::size_t i = 0; i < n; ++i) {
      rounded[i] = static_cast<std::int32_t>(clamped[i] + std::copysign(0.5, clamped[i]));
    }
    for (std::size_t i = 0; i < n; ++i) {
      const auto bits = static_cast<std::uint16_t>(rounded[i]);
      const auto high_first = std::endian::native == std::endian::big
                                  ? bits
                                  : static_cast<std::uint16_t>((bits << 8) | (bits >> 8));
      std::memcpy(bytes + 2 * (first + i), &high_first, 2);
    }
  }
}

std::string view_summary(const ViewShape& shape, int bitpix, const Range* mapped,
                         const char* scale) {
  std::string line = std::to_string(shape.width) + " x " + std::to_string(shape.height) +
                     ", BITPIX " + std::to_string(bitpix) + ": shown ";
  if (shape.block > 1) {
    line += "in blocks of " + std::to_string(shape.block) + " ";
  } else if (shape.repeat > 1) {
    line += std::to_string(shape.repeat) + " times ";
  }
  line += "as " + std::to_string(shape.view_width()) + " x " + std::to_string(shape.view_height()) +
          "; ";
  if (mapped != nullptr) {
    line += "view samples 0.." + std::to_string(kMappedTop) + " span physical " +
            physical(mapped->z1) + " .. " + physical(mapped->z2);
    if (scale != nullptr) {
      line += std::string(" in the ") + scale + " scale";
    }
  } else {
    line += "view samples are the stored values";
  }
  const ViewShape fit = fit_shape(shape.width, shape.height);
  if (fit.block > 1) {
    line += "; --fit shows it whole in blocks of " + std::to_string(fit.block);
  } else if (fit.repeat > 1) {
    line += "; --fit shows it whole, each pixel " + std::to_string(fit.repeat) + " times";
  } else {
    line += "; --fit shows it whole as it is";
  }
  return line;
}

}  // namespace fits
