// The star around a point of a frame: where it is, how wide (half-flux
// diameter and FWHM), how bright its brightest pixel and the sky around it
// are, and its signal to noise. A pure function of a box of the frame's
// physical values; the box comes from the frame by star_box and
// read_star_box (star_box.h), and the record goes into a title by
// star_title.
#pragma once

#include <optional>
#include <string>

namespace fits {

// A box of a frame's physical values, NaN for blanks, as the caller holds
// them: `stride` samples from the start of one row to the next.
template <typename Sample>
struct SampleBox {
  const Sample* samples = nullptr;  // the box's first row's first sample
  long width = 0;
  long height = 0;
  long stride = 0;
  // The FITS pixel (1-based) of that first sample, so that the results come
  // out in the frame's own pixel numbers.
  long origin_x = 1;
  long origin_y = 1;
};

// What the measurement needs of the frame besides its pixels.
struct StarFrame {
  double saturation = 0.0;  // a peak at or above this is saturated
  double gain = 1.0;        // electrons per unit of the physical values
};

struct Star {
  double cx = 0.0;  // the flux-weighted centroid, in FITS pixels
  double cy = 0.0;
  double hfd_px = 0.0;  // half-flux diameter
  // From a fit of a Gaussian; absent when the star is not centrally peaked
  // (a defocused ring) or the fit finds no Gaussian.
  std::optional<double> fwhm_px;
  double peak = 0.0;  // the brightest pixel near the point
  bool saturated = false;
  double background = 0.0;  // per pixel
  double background_sigma = 0.0;
  double flux = 0.0;             // above the background, within the inner radius
  double area_px = 0.0;          // the pixels that flux is summed over
  double inner_radius_px = 0.0;  // the background annulus's inner radius
  double snr = 0.0;
};

// The star nearest FITS pixel (x, y): the brightest pixel within 10 pixels
// of it, then the star around that. Nothing when nothing near the point
// stands 5 background sigma above the background.
std::optional<Star> measure_star(const SampleBox<double>& box, double x, double y,
                                 const StarFrame& frame);
std::optional<Star> measure_star(const SampleBox<float>& box, double x, double y,
                                 const StarFrame& frame);

// The part of a window's title that shows a measurement:
//   " - star (<cx>, <cy>) HFD <d> FWHM <f> peak <p>[ sat] bg <b> SNR <s>"
// or " - no star".
std::string star_title(const std::optional<Star>& star);

// The largest physical value a frame's stored type holds after BSCALE and
// BZERO: its saturation when no SATURATE or DATAMAX card says otherwise.
// BITPIX 8, 16, 32 and 64 are integers (8 unsigned); -32 and -64 floats.
double stored_type_ceiling(int bitpix, double bscale, double bzero);

// The part of a frame (FITS pixels, 1-based, inclusive of first) that a
// measurement around FITS pixel (x, y) may use: kStarBoxHalf_px on each
// side, within the frame's edges. Empty (width or height 0) when the point
// is that far off the frame.
inline constexpr long kStarBoxHalf_px = 80;
struct FrameBox {
  long first_x = 1;
  long first_y = 1;
  long width = 0;
  long height = 0;
};
FrameBox star_box(double x, double y, long frame_width, long frame_height);

}  // namespace fits
