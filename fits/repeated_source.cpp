// Repeating each pixel of a frame's rows as they are read.
#include "fits/repeated_source.h"

#include <algorithm>
#include <cstring>

namespace fits {

RepeatedSource::RepeatedSource(std::unique_ptr<FrameSource> pixels, FitsImage& image,
                               const ViewShape& repeated)
    : FrameSource(image, repeated), pixels_(std::move(pixels)), repeat_(repeated.repeat) {}

// Shown row y lies in pixel row y / repeat_: with a repeat of 3, row 7 starts at pixel row 2.
// Clearing expanded_row_ makes the next call read afresh.
void RepeatedSource::start_at(int y) {
  next_row_ = y;
  pixels_next_ = y / repeat_;
  expanded_row_ = -1;
  pixels_->start_at(static_cast<int>(pixels_next_));
}

int RepeatedSource::next_row_through(int first, int count, RowUse use, void* context) {
  const long pixels_row = next_row_++ / repeat_;
  // Shown rows from one pixel row reuse the expansion as long as the window stays the same. A
  // changed window needs the pixel row again, and as the source has already moved past it, the
  // check below sends it back.
  if (pixels_row != expanded_row_ || first != expanded_first_ || count != expanded_count_) {
    if (pixels_row != pixels_next_) {
      pixels_->start_at(static_cast<int>(pixels_row));
    }
    pixels_next_ = pixels_row + 1;
    expanded_row_ = pixels_row;
    expanded_first_ = first;
    expanded_count_ = count;
    expanded_.resize(2 * static_cast<std::size_t>(std::max(count, 0)));
    // With a repeat of 3, first 4 and count 5, shown samples 4 to 8 come from pixels 1 and 2.
    // Sample 4 is then copied from the start of the window and sample 6 from two bytes on, each
    // sample being two bytes.
    const int from = first / repeat_;
    const int to = count > 0 ? (first + count - 1) / repeat_ : from;  // inclusive
    const int samples =
        pixels_->next_row_in_place(from, to - from + 1, [&](const viewer::ImageSource::Row& r) {
          // Pixels from .. r.samples - 1 are there: the shown samples they
          // make from `first` on are copied out.
          const long end =
              std::min(static_cast<long>(r.samples) * repeat_, static_cast<long>(first) + count);
          for (long i = first; i < end; ++i) {
            const std::uint8_t* pixel = r.window + 2 * (i / repeat_ - from);
            const auto at = 2 * static_cast<std::size_t>(i - first);
            expanded_[at] = pixel[0];
            expanded_[at + 1] = pixel[1];
          }
        });
    // The last pixel's copies may pass the view's edge, so the count is capped at its width.
    expanded_samples_ =
        static_cast<int>(std::min(static_cast<long>(samples) * repeat_, shape_.view_width()));
  }
  // Nothing is handed over when the row ends at or before `first`, but the count is still
  // returned.
  if (expanded_samples_ > first && count > 0) {
    use(context, Row{expanded_.data(), expanded_samples_});
  }
  return expanded_samples_;
}

std::optional<std::array<std::uint8_t, 2>> RepeatedSource::sample_bytes(int i, int j) const {
  // Checked before dividing, because division truncates towards zero and -1 / 3 would name pixel
  // 0.
  if (i < 0 || j < 0) {
    return std::nullopt;
  }
  return pixels_->sample_bytes(i / repeat_, j / repeat_);
}

std::string RepeatedSource::describe(int i, int j, int sample) const {
  return pixels_->describe(i / repeat_, j / repeat_, sample);
}

}  // namespace fits
