// The star under a point, read from the frame a row at a time.
#include "fits/readout_star.h"

#include <cstdio>

#include "common/error.h"
#include "fits/command_line.h"
#include "fits/star_box.h"

namespace fits {

StarReadout star_readout(FitsImage& image, double x, double y) {
  const ImageFacts& facts = image.facts();
  // Set before any row is read, since the measurement compares pixels with the saturation and gain
  // in physical terms; the setting outlasts this call.
  image.use_values(Values::kPhysical);
  // Turns the image's true-or-false read with its reason into the optional error that the
  // measurement expects.
  const ReadFrameRow read_row = [&image](long column, long row, long count,
                                         double* out) -> std::optional<common::Error> {
    std::string why;
    if (!image.read(column, row, count, true, out, &why)) {
      return common::Error{why};
    }
    return std::nullopt;
  };
  const common::Result<std::optional<Star>> measured = measure_star_at(
      x, y, facts.width, facts.height, StarFrame{facts.saturation, facts.gain}, read_row);
  // A failed read leaves both members empty, whereas a measurement that found no star still gets
  // its words from star_title().
  if (!measured) {
    return StarReadout{};
  }
  return StarReadout{*measured, star_title(*measured)};
}

std::string star_log_line(const std::string& name, const std::optional<Star>& star) {
  const std::string word = shell_quote(name);
  if (!star) {
    return word + " - - - - - - -\n";
  }
  // The dash stays unless there is a width to print, so the field count holds either way.
  char fwhm[32] = "-";
  if (star->fwhm_px) {
    std::snprintf(fwhm, sizeof fwhm, "%.2f", *star->fwhm_px);
  }
  char figures[192];
  // The leading space parts the figures from the name, which is joined on separately because its
  // length has no bound here.
  std::snprintf(figures, sizeof figures, " %.1f %.1f %.2f %s %.7g %.7g %.0f\n", star->cx, star->cy,
                star->hfd_px, fwhm, star->peak, star->background, star->snr);
  return word + figures;
}

bool star_switch_key(int key, bool* star_on) {
  if (key != 's' && key != 'S') {
    return false;
  }
  *star_on = !*star_on;
  return true;
}

}  // namespace fits
