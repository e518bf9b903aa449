// A frame's pixels each shown repeat x repeat times, read from the source
// of the frame at one sample a pixel as the rows are drawn: only the
// columns asked for are expanded, so that a frame of any size can be
// shown so, at no cost in memory beyond a row.
// Reads through the source it wraps; draws nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fits/frame_source.h"

namespace fits {

class RepeatedSource final : public FrameSource {
 public:
  // Over `pixels`, the frame's source at one sample a pixel, for the
  // frame's shape `repeated` (repeat above 1).
  RepeatedSource(std::unique_ptr<FrameSource> pixels, FitsImage& image, const ViewShape& repeated);
  void start_at(int y) override;
  bool rereadable() const override { return pixels_->rereadable(); }
  std::optional<std::array<std::uint8_t, 2>> sample_bytes(int i, int j) const override;
  long position() const override { return pixels_->position(); }
  std::string describe(int i, int j, int sample) const override;

 protected:
  int next_row_through(int first, int count, RowUse use, void* context) override;

 private:
  std::unique_ptr<FrameSource> pixels_;
  int repeat_;
  long next_row_ = 0;     // the next shown row
  long pixels_next_ = 0;  // the pixels' row their source reads next
  // The shown row last expanded: the pixels' row it came from, the window
  // asked for, its samples from `first` and Row::samples.
  long expanded_row_ = -1;
  int expanded_first_ = 0;
  int expanded_count_ = 0;
  int expanded_samples_ = 0;
  std::vector<std::uint8_t> expanded_;
};

}  // namespace fits
