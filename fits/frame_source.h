// A FITS frame as the viewer's image source: rows from a view in memory or
// from the frame's own file, the frame's first row at the bottom, and a
// sample named by its FITS pixels and physical value.
// Reads the frame through fits_image and the viewer's image_file; draws
// nothing itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "fits/fits_image.h"
#include "fits/scale.h"
#include "fits/sky.h"
#include "fits/star.h"
#include "fits/view.h"
#include "fits/view_maker.h"
#include "viewer/image_file.h"
#include "viewer/image_source.h"

namespace fits {

// The frame's pixels a view sample stands for, FITS numbers (1-based, y
// counted up from the first stored row): columns x1..x2, rows y1..y2.
struct PixelSpan {
  long x1 = 0;
  long x2 = 0;
  long y1 = 0;
  long y2 = 0;
};
// For view column i, row j (row 0 at the top), edge blocks clipped.
PixelSpan frame_pixels(const ViewShape& shape, int i, int j);

// "(x, y) = value", or "(x1..x2, y1..y2) = value" for a block of more than
// one pixel; the value with %.7g, or `blank` when there is none.
std::string pixel_words(const PixelSpan& span, bool block, std::optional<double> value);

// The mean physical value of the span's valid pixels, nothing when none is
// (or the frame cannot be read).
std::optional<double> span_mean(FitsImage& image, const PixelSpan& span);

// The point a title reads for a span: its centre, in FITS pixel
// coordinates (a pixel's centre at whole numbers).
struct FramePoint {
  double x = 0.0;
  double y = 0.0;
};
FramePoint span_centre(const PixelSpan& span);

// What a frame's title reads besides the value, held by whoever shows the
// frame: its sky (nothing for none) and the window's star switch (nothing
// for a window without one, as off).
struct TitleReadouts {
  const Sky* sky = nullptr;
  const bool* star_on = nullptr;
};

// The readouts' words after the value's, for the point: the sky there, or,
// with the star on, the sky at the star's centroid, then the star.
std::string readout_words(FitsImage& image, const TitleReadouts& readouts, FramePoint point);

// What a sample means, shared by both kinds of rows: the title's words,
// read from the frame (whose values it sets to physical ones).
class FrameSource : public viewer::ImageSource {
 public:
  std::string describe(int i, int j, int sample) const override;
  void use_readouts(const TitleReadouts& readouts) { readouts_ = readouts; }
  // The scale the frame is shown in, named after the value unless linear.
  void use_scale(Scale scale) { scale_ = scale; }
  // The star around the next point the title reads is handed to `logged`
  // too, once, whether or not the title shows the star.
  using StarRead = std::function<void(const std::optional<Star>& star)>;
  void log_next_star(StarRead logged) { next_star_logged_ = std::move(logged); }

 protected:
  FrameSource(FitsImage& image, const ViewShape& shape);
  // The value's words for the span, the scale's, then the readouts' for
  // its centre.
  std::string with_readouts(const PixelSpan& span, const std::string& value_words) const;
  FitsImage& image_;
  ViewShape shape_;
  TitleReadouts readouts_;
  Scale scale_ = Scale::kLinear;
  mutable StarRead next_star_logged_;
};

// The rows of a view in memory, top row first.
class ViewSource : public FrameSource {
 public:
  ViewSource(const View& view, FitsImage& image, const ViewShape& shape);
  void start_at(int y) override;
  bool rereadable() const override { return true; }
  std::optional<std::array<std::uint8_t, 2>> sample_bytes(int i, int j) const override;
  long position() const override { return position_; }

 protected:
  int next_row_through(int first, int count, RowUse use, void* context) override;

 private:
  const View& view_;
  long position_ = 0;  // bytes, as whole-row reads of the view would leave it
};

// A 16-bit frame read where it lies in its file (mapped), its last row
// first.
class FrameInPlaceSource : public FrameSource {
 public:
  FrameInPlaceSource(viewer::ImageFile& file, FitsImage& image);
  void start_at(int y) override;
  bool rereadable() const override { return file_.mapped(); }
  std::optional<std::array<std::uint8_t, 2>> sample_bytes(int i, int j) const override;
  long position() const override { return file_.position(); }
  // The words for the sample as the title was handed it, read from the file
  // anew: what the frame's reads through fits_image keep of the file may be
  // older than the drawing, when the file was rewritten in place.
  std::string describe(int i, int j, int sample) const override;

 protected:
  int next_row_through(int first, int count, RowUse use, void* context) override;

 private:
  long offset_of(long shown_row) const;
  viewer::ImageFile& file_;
  long next_row_ = 0;
};

}  // namespace fits
