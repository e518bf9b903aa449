// FITS files for the tests, written through CFITSIO.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fits_test {

struct ImageSpec {
  int bitpix = 16;
  long width = 0;
  long height = 0;
  int naxis = 2;    // 3 adds NAXIS3
  long planes = 1;  // NAXIS3; only the first plane is written, unless in_plane is given
  // The value stored at (x, y), 0-based, before BSCALE and BZERO; NaN for a
  // float image's undefined pixels.
  std::function<double(long x, long y)> stored;
  // When given, the value stored at (x, y) of plane p (0-based) of a cube,
  // every plane written.
  std::function<double(long x, long y, long plane)> in_plane;
  std::optional<double> bzero;
  std::optional<double> bscale;
  std::optional<long> blank;
  int extra_cards = 0;  // COMMENT cards that lengthen the header
  // Further cards, each as its 80 characters would read (a WCS, say),
  // written after the image's own keywords.
  std::vector<std::string> cards;
  bool in_extension = false;  // an empty primary HDU, the image in extension 1
  std::string extname;        // EXTNAME of the image's HDU
  bool tile_compressed = false;
  // Tables and images written before the image, as further HDUs.
  bool table_first = false;
};

// Writes the file; throws std::runtime_error with CFITSIO's words on failure.
void write_fits(const std::string& path, const ImageSpec& spec);

}  // namespace fits_test
