// A frame's rows for the pager, bottom row first, and its samples in FITS terms.
#include "fits/frame_source.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fits/readout_sky.h"
#include "fits/readout_star.h"

namespace fits {

// Turns view positions into FITS pixels for the title, and hands out rows of two-byte samples from
// a view in memory or from the frame's own file. A title starts in describe, which finds the pixel
// span under a sample, words its value and has with_readouts add the scale, sky and star for the
// span's centre. For rows, start_at sets the place, then next_row_through hands over one row at a
// time and returns 0 past the end. Shown rows count from the top but FITS rows from the bottom, so
// spans and file offsets are taken from the height down.
PixelSpan frame_pixels(const ViewShape& shape, int i, int j) {
  PixelSpan span;
  if (shape.repeat > 1) {
    span.x1 = span.x2 = i / shape.repeat + 1;
    // With a height of 100 and a repeat of 3, shown rows 0 to 2 all give y = 100, and row 3 gives
    // 99.
    span.y1 = span.y2 = shape.height - j / shape.repeat;
    return span;
  }
  const long b = shape.block;
  const long k = shape.view_height() - 1 - j;  // block row from the first row
  span.x1 = i * b + 1;
  // Clips the last block: at width 10 in blocks of 4, column 2 covers 9..10, not 9..12.
  span.x2 = std::min(shape.width, (i + 1) * b);
  span.y1 = k * b + 1;
  span.y2 = std::min(shape.height, (k + 1) * b);
  return span;
}

std::string pixel_words(const PixelSpan& span, bool block, std::optional<double> value) {
  char text[64] = "blank";
  if (value) {
    std::snprintf(text, sizeof text, "%.7g", *value);
  }
  if (!block) {
    return "(" + std::to_string(span.x1) + ", " + std::to_string(span.y1) + ") = " + text;
  }
  return "(" + std::to_string(span.x1) + ".." + std::to_string(span.x2) + ", " +
         std::to_string(span.y1) + ".." + std::to_string(span.y2) + ") = " + text;
}

std::optional<double> span_mean(FitsImage& image, const PixelSpan& span) {
  const long count = span.x2 - span.x1 + 1;
  std::vector<double> row(static_cast<std::size_t>(count));
  double sum = 0.0;
  long valid = 0;
  std::string why;
  for (long y = span.y1; y <= span.y2; ++y) {
    // The span counts from 1 and the read from 0. One failed row gives up the whole mean, so a
    // partial sum is not passed off as the value.
    if (!image.read(span.x1 - 1, y - 1, count, true, row.data(), &why)) {
      return std::nullopt;
    }
    for (double v : row) {
      // A NaN differs from itself, so blanks stay out of both sum and count: 4, 6 and a blank
      // average 5.
      if (v == v) {
        sum += v;
        ++valid;
      }
    }
  }
  if (valid == 0) {
    return std::nullopt;
  }
  return sum / static_cast<double>(valid);
}

FramePoint span_centre(const PixelSpan& span) {
  return {static_cast<double>(span.x1 + span.x2) / 2.0,
          static_cast<double>(span.y1 + span.y2) / 2.0};
}

std::string readout_words(FitsImage& image, const TitleReadouts& readouts, FramePoint point) {
  if (readouts.star_on == nullptr || !*readouts.star_on) {
    return sky_readout(readouts.sky, point.x, point.y);
  }
  const StarReadout star = star_readout(image, point.x, point.y);
  if (star.star) {
    // Moves only this function's copy of the point. When no star is found the sky is read at the
    // point given, and the star readout's text is still added.
    point = FramePoint{star.star->cx, star.star->cy};
  }
  return sky_readout(readouts.sky, point.x, point.y) + star.text;
}

// This changes the image it is handed: span_mean relies on the setting for as long as the source
// is in use.
FrameSource::FrameSource(FitsImage& image, const ViewShape& shape) : image_(image), shape_(shape) {
  image_.use_values(Values::kPhysical);
}

std::string FrameSource::with_readouts(const PixelSpan& span,
                                       const std::string& value_words) const {
  const FramePoint point = span_centre(span);
  if (next_star_logged_) {
    // Taken out and cleared before the call, so it runs once, and a new callback set from inside
    // it is kept.
    const StarRead logged = std::move(next_star_logged_);
    next_star_logged_ = nullptr;
    logged(star_readout(image_, point.x, point.y).star);
  }
  return value_words + scale_words(scale_) + readout_words(image_, readouts_, point);
}

std::string FrameSource::describe(int i, int j, int) const {
  const PixelSpan span = frame_pixels(shape_, i, j);
  return with_readouts(span, pixel_words(span, shape_.block > 1, span_mean(image_, span)));
}

// The view is held by reference and must outlive the source.
ViewSource::ViewSource(const View& view, FitsImage& image, const ViewShape& shape)
    : FrameSource(image, shape), view_(view) {}

void ViewSource::start_at(int y) {
  position_ = 2L * y * view_.width;
}

int ViewSource::next_row_through(int first, int count, RowUse use, void* context) {
  const long row_bytes = 2 * view_.width;
  if (position_ + row_bytes > static_cast<long>(view_.bytes.size())) {
    return 0;
  }
  const std::uint8_t* row = view_.bytes.data() + position_;
  position_ += row_bytes;
  const int samples = static_cast<int>(view_.width);
  if (first < samples && count > 0) {
    use(context, Row{row + 2L * first, samples});
  }
  // The full row width is returned, and the position has moved on, even when `first` lies past the
  // row and nothing was handed over.
  return samples;
}

std::optional<std::array<std::uint8_t, 2>> ViewSource::sample_bytes(int i, int j) const {
  const std::size_t at = 2 * (static_cast<std::size_t>(j) * view_.width + i);
  // The column needs its own check: an i past the width could still fall inside the bytes, on the
  // next row.
  if (i < 0 || j < 0 || i >= view_.width || at + 1 >= view_.bytes.size()) {
    return std::nullopt;
  }
  return std::array<std::uint8_t, 2>{view_.bytes[at], view_.bytes[at + 1]};
}

FrameInPlaceSource::FrameInPlaceSource(viewer::ImageFile& file, FitsImage& image)
    : FrameSource(image, ViewShape{image.facts().width, image.facts().height, 1, 1}), file_(file) {}

void FrameInPlaceSource::start_at(int y) {
  next_row_ = y;
  // The drawing reads the screen's rows from the highest stored one down.
  // Reading the lowest first lets the file map the screen's rows in one
  // window, from there up, instead of a new one for every row.
  const long height = image_.facts().height;
  const long lowest_shown = std::min(height - 1, static_cast<long>(y) + kScreenRows - 1);
  // False when y is past the last row; there is then nothing to map.
  if (lowest_shown >= y) {
    file_.seek(offset_of(lowest_shown));
    file_.next_row_in_place(static_cast<int>(2 * image_.facts().width), 0, 1,
                            [](const viewer::ImageFile::Row&) {});
  }
}

long FrameInPlaceSource::offset_of(long shown_row) const {
  const ImageFacts& f = image_.facts();
  // For 100 rows of 50 samples, shown row 0 starts 9900 bytes into the data and row 99 at its
  // start.
  return static_cast<long>(f.data_offset_bytes) + 2 * (f.height - 1 - shown_row) * f.width;
}

int FrameInPlaceSource::next_row_through(int first, int count, RowUse use, void* context) {
  const long row = next_row_++;
  if (row >= image_.facts().height) {
    return 0;
  }
  // Sought for every row, since the next one shown lies before this one in the file; this also
  // makes the position start_at leaves harmless.
  file_.seek(offset_of(row));
  const int row_bytes = static_cast<int>(2 * image_.facts().width);
  return file_.next_row_in_place(row_bytes, first, count, [&](const viewer::ImageFile::Row& r) {
    use(context, Row{r.window, r.samples});
  });
}

std::string FrameInPlaceSource::describe(int i, int j, int sample) const {
  const PixelSpan span = frame_pixels(shape_, i, j);
  return with_readouts(span, pixel_words(span, false, image_.physical(sample)));
}

std::optional<std::array<std::uint8_t, 2>> FrameInPlaceSource::sample_bytes(int i, int j) const {
  if (j < 0 || j >= image_.facts().height) {
    return std::nullopt;
  }
  return file_.bytes_at(offset_of(j) + 2L * i);
}

}  // namespace fits
