#include "fits/view.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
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
  int block = 1;
  while (blocked(width, block) > kMorvikMaxWidth || blocked(height, block) > kMorvikMaxHeight) {
    ++block;
  }
  return block;
}

BlockMeans::BlockMeans(long image_width, int block)
    : image_width_(image_width),
      block_(block),
      column_sums_(static_cast<std::size_t>(image_width), 0.0),
      column_missing_(column_sums_.size(), 0),
      means_(static_cast<std::size_t>(blocked(image_width, block)), 0.0) {}

namespace {

// One block's sum and count of missing pixels from the column sums, with
// the block size fixed at compile time where it can be so that the loop
// unrolls.
template <int kBlock, typename Sum>
void reduce_blocks(const Sum* sums, const std::int32_t* missing, long blocks, double* out,
                   std::int32_t* out_missing) {
  for (long c = 0; c < blocks; ++c) {
    double sum = 0.0;
    std::int32_t nan = 0;
    for (int k = 0; k < kBlock; ++k) {
      sum += static_cast<double>(sums[c * kBlock + k]);
      nan += missing[c * kBlock + k];
    }
    out[c] = sum;
    out_missing[c] = nan;
  }
}

template <typename Sum>
void reduce_blocks(const Sum* sums, const std::int32_t* missing, long blocks, long block,
                   double* out, std::int32_t* out_missing) {
  for (long c = 0; c < blocks; ++c) {
    double sum = 0.0;
    std::int32_t nan = 0;
    for (long k = 0; k < block; ++k) {
      sum += static_cast<double>(sums[c * block + k]);
      nan += missing[c * block + k];
    }
    out[c] = sum;
    out_missing[c] = nan;
  }
}

// Every block's sum and count of missing pixels from the column sums.
template <typename Sum>
void reduce_all_blocks(const Sum* sums, const std::int32_t* missing, long width, int block,
                       double* out, std::int32_t* out_missing) {
  const long whole = width / block;
  switch (block) {
    case 1:
      reduce_blocks<1>(sums, missing, whole, out, out_missing);
      break;
    case 2:
      reduce_blocks<2>(sums, missing, whole, out, out_missing);
      break;
    case 3:
      reduce_blocks<3>(sums, missing, whole, out, out_missing);
      break;
    case 4:
      reduce_blocks<4>(sums, missing, whole, out, out_missing);
      break;
    case 5:
      reduce_blocks<5>(sums, missing, whole, out, out_missing);
      break;
    case 6:
      reduce_blocks<6>(sums, missing, whole, out, out_missing);
      break;
    case 8:
      reduce_blocks<8>(sums, missing, whole, out, out_missing);
      break;
    default:
      reduce_blocks(sums, missing, whole, block, out, out_missing);
      break;
  }
  // The partial block at the right edge.
  const long edge = width - whole * block;
  if (edge > 0) {
    reduce_blocks(sums + whole * block, missing + whole * block, 1, edge, out + whole,
                  out_missing + whole);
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

// Adds one row to the column sums, NaN adding nothing; the first row of a
// run sets them instead, which spares clearing them. One loop without
// branches, on pointers that cannot overlap and values of one width, which
// the compiler vectorises: a NaN's bits are masked to +0 rather than
// tested. Returns whether the row held NaN.
template <bool kFirst, typename Pixel>
bool add_columns(const Pixel* __restrict row, long width, Pixel* __restrict sums) {
  using Bits = PixelBits<Pixel>;
  using Word = typename Bits::Word;
  Word nan_seen = 0;
  for (long x = 0; x < width; ++x) {
    const Word bits = std::bit_cast<Word>(row[x]);
    // All ones for a number (finite or infinite), 0 for NaN.
    const Word keep = Word{0} - static_cast<Word>((bits & Bits::kMagnitude) <= Bits::kInfinity);
    const Pixel v = std::bit_cast<Pixel>(bits & keep);
    if constexpr (kFirst) {
      sums[x] = v;
    } else {
      sums[x] += v;
    }
    nan_seen |= ~keep;
  }
  return nan_seen != 0;
}

// Counts the NaN of a row that has some, column by column.
template <typename Pixel>
void count_nan(const Pixel* __restrict row, long width, std::int32_t* __restrict missing) {
  for (long x = 0; x < width; ++x) {
    missing[x] += row[x] != row[x] ? 1 : 0;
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
  const bool nan = rows_in_block_ == 0 ? add_columns<true>(row, image_width_, column_sums_.data())
                                       : add_columns<false>(row, image_width_, column_sums_.data());
  if (nan) {
    count_nan(row, image_width_, column_missing_.data());
    missing_counted_ = true;
  }
  folded_ = true;
  return row_added();
}

// Single-precision rows are summed in single precision, four to a vector,
// for at most kFloatRows rows, then folded into the double sums: the
// rounding stays within that many units in the last place of a pixel.
bool BlockMeans::add_row(const float* row) {
  float_sums_.resize(column_sums_.size());
  const bool nan = float_rows_ == 0 ? add_columns<true>(row, image_width_, float_sums_.data())
                                    : add_columns<false>(row, image_width_, float_sums_.data());
  if (nan) {
    count_nan(row, image_width_, column_missing_.data());
    missing_counted_ = true;
  }
  if (++float_rows_ == kFloatRows) {
    fold_float_sums();
  }
  return row_added();
}

void BlockMeans::fold_float_sums() {
  fold_columns(float_sums_.data(), image_width_, !folded_, column_sums_.data());
  float_rows_ = 0;
  folded_ = true;
}

bool BlockMeans::row_added() {
  if (++rows_in_block_ < block_) {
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
  block_missing_.resize(means_.size());
  double* out = means_.data();
  std::int32_t* out_missing = block_missing_.data();
  // Rows still in single precision only are reduced from there directly.
  if (!folded_) {
    reduce_all_blocks(float_sums_.data(), column_missing_.data(), image_width_, block_, out,
                      out_missing);
  } else {
    if (float_rows_ > 0) {
      fold_float_sums();
    }
    reduce_all_blocks(column_sums_.data(), column_missing_.data(), image_width_, block_, out,
                      out_missing);
  }
  // A block with no valid pixel has sum 0 and count 0, and 0 / 0 is NaN.
  const long whole = image_width_ / block_;
  const long edge = image_width_ - whole * block_;
  const double whole_count = static_cast<double>(block_) * rows_in_block_;
  for (long c = 0; c < whole; ++c) {
    out[c] /= whole_count - out_missing[c];
  }
  if (edge > 0) {
    out[whole] /= static_cast<double>(edge) * rows_in_block_ - out_missing[whole];
  }
  if (missing_counted_) {
    std::fill(column_missing_.begin(), column_missing_.end(), 0);
    missing_counted_ = false;
  }
  rows_in_block_ = 0;
  float_rows_ = 0;
  folded_ = false;
}

void encode_view_row(const std::vector<double>& means, const Range* mapped, unsigned char* out) {
  // Stored values go through as (mean - 0) x 1; a flat range maps to 0.
  const double z1 = mapped != nullptr ? mapped->z1 : 0.0;
  const double scale = mapped == nullptr         ? 1.0
                       : mapped->z2 > mapped->z1 ? kMappedTop / (mapped->z2 - mapped->z1)
                                                 : 0.0;
  const double* __restrict m = means.data();
  unsigned char* __restrict bytes = out;
  for (std::size_t i = 0; i < means.size(); ++i) {
    const double mean = m[i];
    const std::int16_t v = mean != mean ? kNoPixel : round_to_int16((mean - z1) * scale);
    const auto bits = static_cast<std::uint16_t>(v);
    bytes[2 * i] = static_cast<unsigned char>(bits >> 8);
    bytes[2 * i + 1] = static_cast<unsigned char>(bits & 0xFF);
  }
}

std::string view_summary(long width, long height, int bitpix, int block, const Range* mapped) {
  std::string line = std::to_string(width) + " x " + std::to_string(height) + ", BITPIX " +
                     std::to_string(bitpix) + ": shown ";
  if (block > 1) {
    line += "in blocks of " + std::to_string(block) + " ";
  }
  line += "as " + std::to_string(blocked(width, block)) + " x " +
          std::to_string(blocked(height, block)) + "; ";
  if (mapped != nullptr) {
    line += "view samples 0.." + std::to_string(kMappedTop) + " span physical " +
            physical(mapped->z1) + " .. " + physical(mapped->z2);
  } else {
    line += "view samples are the stored values";
  }
  return line;
}

}  // namespace fits
