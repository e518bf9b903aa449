// What the readout tests write into their frames: header cards as FITS
// writes them, a TAN world coordinate system with the gnomonic projection
// undone here by its formulas, and the RA and Dec words each position reads;
// and a frame under such a sky with one star where a test puts it.
#pragma once

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fits_writer.h"

namespace fits_test {

inline constexpr double kDeg = std::numbers::pi / 180.0;

// One card, its value right-aligned in columns 11 to 30 as FITS writes it.
inline std::string card(const std::string& keyword, const std::string& value) {
  char text[81];
  std::snprintf(text, sizeof text, "%-8s= %20s", keyword.c_str(), value.c_str());
  std::string c = text;
  c.resize(80, ' ');
  return c;
}

inline std::string quoted(const std::string& text) {
  // A string value is at least 8 characters between its quotes.
  std::string value = "'" + text;
  if (value.size() < 9) {
    value.append(9 - value.size(), ' ');
  }
  return value + "'";
}

// The frame's WCS: TAN, reference pixel (40.5, 30.5) at RA 83.82, Dec -5.39,
// a CD matrix of about 1.2 arcsec a pixel turned by 10 degrees, RA growing
// to the left.
struct Tan {
  double crpix1 = 40.5;
  double crpix2 = 30.5;
  double crval1 = 83.82;
  double crval2 = -5.39;
  double cd11 = -3.2830e-4;
  double cd12 = 5.789e-5;
  double cd21 = 5.789e-5;
  double cd22 = 3.2830e-4;

  [[nodiscard]] std::vector<std::string> cards() const {
    const auto number = [](double v) {
      char text[32];
      std::snprintf(text, sizeof text, "%.10G", v);
      return std::string(text);
    };
    return {card("CTYPE1", quoted("RA---TAN")), card("CTYPE2", quoted("DEC--TAN")),
            card("CRPIX1", number(crpix1)),     card("CRPIX2", number(crpix2)),
            card("CRVAL1", number(crval1)),     card("CRVAL2", number(crval2)),
            card("CD1_1", number(cd11)),        card("CD1_2", number(cd12)),
            card("CD2_1", number(cd21)),        card("CD2_2", number(cd22))};
  }

  // The gnomonic projection undone at FITS pixel (x, y): RA and Dec in
  // degrees.
  [[nodiscard]] std::pair<double, double> at(double x, double y) const {
    const double xi = (cd11 * (x - crpix1) + cd12 * (y - crpix2)) * kDeg;
    const double eta = (cd21 * (x - crpix1) + cd22 * (y - crpix2)) * kDeg;
    const double d0 = crval2 * kDeg;
    const double denominator = std::cos(d0) - eta * std::sin(d0);
    double ra = crval1 + std::atan2(xi, denominator) / kDeg;
    const double dec =
        std::atan2(eta * std::cos(d0) + std::sin(d0), std::hypot(xi, denominator)) / kDeg;
    ra = std::fmod(ra + 360.0, 360.0);
    return {ra, dec};
  }

  // " - RA hh:mm:ss.sss Dec +dd:mm:ss.ss" at (x, y), each rounded once.
  [[nodiscard]] std::string words(double x, double y) const {
    const auto [ra, dec] = at(x, y);
    long long ms = std::llround(ra / 15.0 * 3600.0 * 1000.0) % (24LL * 3600 * 1000);
    const long long cs = std::llround(std::fabs(dec) * 3600.0 * 100.0);
    char text[64];
    std::snprintf(text, sizeof text,
                  " - RA %02lld:%02lld:%02lld.%03lld Dec %c%02lld:%02lld:%02lld.%02lld",
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000, dec < 0 ? '-' : '+',
                  cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
    return text;
  }
};

// An 80 x 60 16-bit frame, BZERO 32768, under the TAN sky `tan`: a sky of
// 1000 and one star of peak 20000 above it, sigma 1.5 px, centred on FITS
// pixel (sx, sy), rounded to whole counts (and so symmetric about that
// pixel, which is its centroid).
inline void write_star_frame(const std::string& path, const Tan& tan, long sx, long sy) {
  ImageSpec spec;
  spec.width = 80;
  spec.height = 60;
  spec.bzero = 32768;
  spec.stored = [sx, sy](long x, long y) {
    const double dx = static_cast<double>(x + 1 - sx);
    const double dy = static_cast<double>(y + 1 - sy);
    return 1000.0 + std::round(20000.0 * std::exp(-(dx * dx + dy * dy) / (2.0 * 1.5 * 1.5))) -
           32768.0;
  };
  spec.cards = tan.cards();
  write_fits(path, spec);
}

}  // namespace fits_test
