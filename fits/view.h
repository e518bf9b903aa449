// Views: an image Morvik cannot show as it stands, turned into 16-bit
// samples in Motorola order with no header, which it can: block means of a
// large or non-16-bit frame, or each pixel of a small one repeated.
// Pure arithmetic on rows in memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fits/display_range.h"
#include "viewer/screen_layout.h"

namespace fits {

// What Morvik can read as it stands.
inline constexpr long kMorvikMaxWidth = 2048;
inline constexpr long kMorvikMaxHeight = 32767;
inline constexpr long long kMorvikMaxHeader_bytes = 65535;

// A view sample where a block held no valid pixel: the lowest, shown black.
inline constexpr std::int16_t kNoPixel = -32768;
// Views of images other than 16-bit ones map the display range onto these
// samples, shown by Morvik with min 0, exp 12.
inline constexpr int kMappedTop = 4095;
inline constexpr int kMappedMin = 0;
inline constexpr int kMappedExp = 12;

// The smallest whole b with ceil(width / b) <= 2048 and ceil(height / b) <= 32767.
int smallest_block(long width, long height);
inline long blocked(long length, int block) {
  return (length + block - 1) / block;
}

// The screen's image window, in samples: what --fit fits a frame into.
inline constexpr long kScreenColumns = viewer::kImageColumns;
inline constexpr long kScreenRows = viewer::kImageRows;

// How a frame of width x height pixels becomes view samples: a sample the
// mean of a block of block x block pixels, or each pixel repeat x repeat
// samples (one of the two is 1).
struct ViewShape {
  long width = 0;  // the frame's
  long height = 0;
  int block = 1;
  int repeat = 1;
  long view_width() const { return repeat > 1 ? width * repeat : blocked(width, block); }
  long view_height() const { return repeat > 1 ? height * repeat : blocked(height, block); }
  // Blocks of 1 and no repeat: the view holds the frame's own pixels.
  bool pixel_for_pixel() const { return block == 1 && repeat == 1; }
};

// The one factor that shows the whole frame on one screen: blocks of
// b = max(ceil(width / 639), ceil(height / 459)) when that is above 1,
// otherwise each pixel n = min(floor(639 / width), floor(459 / height))
// times (n = 1: as it is).
ViewShape fit_shape(long width, long height);

// Block means of an image fed one row at a time: each output row is the
// means of `block` image rows (fewer at the bottom edge), each output sample
// the mean of up to block x block pixels (fewer at the right edge). NaN
// pixels are left out; a block with none valid has mean NaN.
class BlockMeans {
 public:
  BlockMeans(long image_width, int block);
  // Adds one image row of image_width pixels. True when a block row is
  // complete and means() holds it.
  bool add_row(const double* row);
  bool add_row(const float* row);
  // Adds rows from up to `count` consecutive image rows (each image_width
  // pixels, one after the other), at least one, as many as it takes at once,
  // never beyond the end of a block row; says how many in *taken. True when
  // a block row is complete and means() holds it. The means are those that
  // adding the rows one at a time gives, to the bit.
  bool add_rows(const double* rows, long count, long* taken);
  bool add_rows(const float* rows, long count, long* taken);
  // Completes a partly filled block row (the image's bottom edge). True when
  // there was one.
  bool finish();
  const std::vector<double>& means() const { return means_; }

 private:
  static constexpr int kFloatRows = 8;
  static constexpr int kFusedRows = 8;  // rows added in one pass at most
  void fold_float_sums();
  bool rows_added(int count);
  void complete();
  long image_width_;
  int block_;
  int rows_in_block_ = 0;
  // Per image column, the sum of the valid pixels of the block row so far
  // and the count of NaN (counted only for rows that have some); reduced to
  // blocks when the block row completes.
  std::vector<double> column_sums_;
  std::vector<std::int32_t> column_missing_;
  std::vector<double> means_;
  std::vector<std::int32_t> block_missing_;
  // Single-precision rows, summed apart for up to kFloatRows rows.
  std::vector<float> float_sums_;
  int float_rows_ = 0;
  bool folded_ = false;           // column_sums_ holds rows of this block row
  bool missing_counted_ = false;  // column_missing_ is not all 0
};

// The nearest whole number, halves away from zero, clamped to the 16-bit
// range (NaN is the caller's to handle). Without branches or a library
// call, since it runs once per view sample and the rounding direction is a
// coin toss no branch predictor wins: clamp, add half a unit of the value's
// sign, truncate. The sum is exact for every double but one, 0.5 less half
// an ulp, which rounds up to 1; no block mean of whole numbers is that value.
inline std::int16_t round_to_int16(double value) {
  double v = value < 32767.0 ? value : 32767.0;
  v = v > -32768.0 ? v : -32768.0;
  return static_cast<std::int16_t>(static_cast<int>(v + std::copysign(0.5, v)));
}

// A block mean of stored 16-bit samples, kept as a stored value: rounded to
// the nearest whole number, halves away from zero.
inline std::int16_t stored_view_sample(double mean) {
  return mean != mean ? kNoPixel : round_to_int16(mean);
}

// A block mean of physical values, mapped linearly so that z1 .. z2 becomes
// 0 .. 4095, rounded as above and clamped to the 16-bit range; all 0 when
// z1 = z2.
inline std::int16_t mapped_view_sample(double mean, const Range& range) {
  if (mean != mean) {
    return kNoPixel;
  }
  if (!(range.z2 > range.z1)) {
    return 0;
  }
  return round_to_int16((mean - range.z1) * (kMappedTop / (range.z2 - range.z1)));
}

// A row of block means as view samples, two bytes each, high byte first:
// stored_view_sample of each when `mapped` is null, else
// mapped_view_sample with that range.
void encode_view_row(std::span<const double> means, const Range* mapped, unsigned char* out);

// The line that says what was done and what --fit would do, for instance
// "6248 x 4176, BITPIX -32: shown in blocks of 4 as 1562 x 1044; view samples 0..4095 span
// physical 812.5 .. 1630.25; --fit shows it whole in blocks of 10"; the
// scale named after the range when it is not linear ("... 1630.25 in the
// log scale; ...").
std::string view_summary(const ViewShape& shape, int bitpix, const Range* mapped,
                         const char* scale = nullptr);

}  // namespace fits
