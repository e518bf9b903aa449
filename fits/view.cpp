#include "fits/view.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace fits {

namespace {

std::int16_t clamp16(double value) {
  if (value <= -32768.0) {
    return -32768;
  }
  if (value >= 32767.0) {
    return 32767;
  }
  return static_cast<std::int16_t>(value);
}

std::string physical(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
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
      sums_(static_cast<std::size_t>(blocked(image_width, block)), 0.0),
      counts_(sums_.size(), 0),
      means_(sums_.size(), 0.0) {}

bool BlockMeans::add_row(const double* row) {
  // Block by block, so that no pixel pays for a division.
  const double* pixel = row;
  long left = image_width_;
  for (std::size_t column = 0; column < sums_.size(); ++column) {
    const long across = left < block_ ? left : block_;
    double sum = 0.0;
    std::int32_t count = 0;
    for (long k = 0; k < across; ++k) {
      const double v = pixel[k];
      const bool valid = v == v;  // not NaN; no branch, NaN pixels are rare
      sum += valid ? v : 0.0;
      count += valid;
    }
    sums_[column] += sum;
    counts_[column] += count;
    pixel += across;
    left -= across;
  }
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
  for (std::size_t i = 0; i < sums_.size(); ++i) {
    means_[i] = counts_[i] > 0 ? sums_[i] / counts_[i] : std::numeric_limits<double>::quiet_NaN();
    sums_[i] = 0.0;
    counts_[i] = 0;
  }
  rows_in_block_ = 0;
}

std::int16_t stored_view_sample(double mean) {
  if (std::isnan(mean)) {
    return kNoPixel;
  }
  return clamp16(std::round(mean));
}

std::int16_t mapped_view_sample(double mean, const Range& range) {
  if (std::isnan(mean)) {
    return kNoPixel;
  }
  if (!(range.z2 > range.z1)) {
    return 0;
  }
  return clamp16(std::round((mean - range.z1) * kMappedTop / (range.z2 - range.z1)));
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
