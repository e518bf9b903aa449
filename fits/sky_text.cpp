#include "fits/sky_text.h"

#include <cmath>
#include <cstdio>

namespace fits {

namespace {

// |value| in units of the last digit shown, rounded half away from zero.
// A value that stands for a decimal tie (59.9995 s, worked out in binary a
// few units in the last place either side of it) rounds as the decimal
// does: within 1e-13 of the half, far below what any WCS resolves, it goes
// up.
long long last_digits(double value, double units_per_one) {
  const double units = std::fabs(value) * units_per_one;
  return static_cast<long long>(std::floor(units + 0.5 + units * 1e-13));
}

double longitude_in_circle(double deg) {
  double wrapped = std::fmod(deg, 360.0);
  if (wrapped < 0.0) {
    wrapped += 360.0;
  }
  return wrapped;
}

// hh:mm:ss.sss of a right ascension in degrees; 24h reads 00h.
std::string hours_text(double deg) {
  constexpr long long kMsPerDay = 24LL * 3600 * 1000;
  // 1 degree of RA is 240 s of time.
  const long long ms = last_digits(longitude_in_circle(deg), 240.0 * 1000.0) % kMsPerDay;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

// +dd:mm:ss.ss of a declination in degrees.
std::string degrees_text(double deg) {
  const long long cs = last_digits(deg, 3600.0 * 100.0);  // hundredths of an arcsecond
  char text[32];
  std::snprintf(text, sizeof text, "%c%02lld:%02lld:%02lld.%02lld", deg < 0.0 ? '-' : '+',
                cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
  return text;
}

constexpr double kDecimals5 = 100000.0;

// A longitude in degrees to 5 decimals, in [0, 360).
std::string longitude_text(double deg) {
  const long long units = last_digits(longitude_in_circle(deg), kDecimals5) %
                          (360LL * static_cast<long long>(kDecimals5));
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%05lld", units / 100000, units % 100000);
  return text;
}

// A latitude in degrees to 5 decimals, its minus sign kept.
std::string latitude_text(double deg) {
  const long long units = last_digits(deg, kDecimals5);
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%05lld", deg < 0.0 ? "-" : "", units / 100000,
                units % 100000);
  return text;
}

}  // namespace

std::string sky_text(CelestialSystem system, const SkyPosition& position) {
  const double lon = position.longitude_deg;
  const double lat = position.latitude_deg;
  if (!std::isfinite(lon) || !std::isfinite(lat)) {
    return "";
  }
  switch (system) {
    case CelestialSystem::kEquatorial:
      return " - RA " + hours_text(lon) + " Dec " + degrees_text(lat);
    case CelestialSystem::kGalactic:
      return " - l " + longitude_text(lon) + " b " + latitude_text(lat);
    case CelestialSystem::kEcliptic:
    case CelestialSystem::kOther:
      break;
  }
  return " - lon " + longitude_text(lon) + " lat " + latitude_text(lat);
}

}  // namespace fits
