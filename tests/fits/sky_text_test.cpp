// The sky text: each number rounded once at its last digit, the carry
// taken through minutes, hours and degrees, signs kept.
#include "fits/sky_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

using fits::CelestialSystem;
using fits::sky_text;
using fits::SkyPosition;

// One hour of right ascension is 15 degrees, so ra_deg(5, 35, 17.304) gives about 83.8221. The
// result is an ordinary double, so a tie such as 59.9995 s lands only near the half millisecond.
double ra_deg(int h, int m, double s) {
  return (h + m / 60.0 + s / 3600.0) * 15.0;
}

// The sign is an argument of its own because a whole-degree field of 0 cannot carry a minus:
// dec_deg(-1, 0, 30, 15.5) is about -0.504306.
double dec_deg(int sign, int d, int m, double s) {
  return sign * (d + m / 60.0 + s / 3600.0);
}

// The text is compared whole, leading " - " included; an empty text is what a position that is not
// finite must give.
struct TextCase {
  const char* name;
  CelestialSystem system;
  double lon_deg;
  double lat_deg;
  const char* text;
};

constexpr auto kEq = CelestialSystem::kEquatorial;
constexpr auto kGal = CelestialSystem::kGalactic;

// Longitudes must wrap after rounding: -1e-9 degrees is -0.00024 ms, which has to read as 0h and
// not as 24h. Latitudes do not wrap, and keep a minus even when each digit shown is zero.
const TextCase kCases[] = {
    {"Orion", kEq, ra_deg(5, 35, 17.304), dec_deg(-1, 5, 23, 28.0),
     " - RA 05:35:17.304 Dec -05:23:28.00"},
    {"59.9995 s carries into the minute", kEq, ra_deg(5, 35, 59.9995), 0.0,
     " - RA 05:36:00.000 Dec +00:00:00.00"},
    {"59.9995 s carries into the hour", kEq, ra_deg(5, 59, 59.9995), 0.0,
     " - RA 06:00:00.000 Dec +00:00:00.00"},
    {"59.9994 s does not carry", kEq, ra_deg(5, 59, 59.9994), 0.0,
     " - RA 05:59:59.999 Dec +00:00:00.00"},
    {"23:59:59.9996 reads 00:00:00.000", kEq, ra_deg(23, 59, 59.9996), 10.0,
     " - RA 00:00:00.000 Dec +10:00:00.00"},
    {"23:59:59.9995 reads 00:00:00.000", kEq, ra_deg(23, 59, 59.9995), 10.0,
     " - RA 00:00:00.000 Dec +10:00:00.00"},
    {"23:59:59.9994 stays", kEq, ra_deg(23, 59, 59.9994), 10.0,
     " - RA 23:59:59.999 Dec +10:00:00.00"},
    {"359.99999999 deg", kEq, 359.99999999, 0.0, " - RA 00:00:00.000 Dec +00:00:00.00"},
    {"RA of 360 deg", kEq, 360.0, 0.0, " - RA 00:00:00.000 Dec +00:00:00.00"},
    {"RA just below 0", kEq, -1e-9, 0.0, " - RA 00:00:00.000 Dec +00:00:00.00"},
    {"RA just above 0h", kEq, ra_deg(0, 0, 0.0004), 0.0, " - RA 00:00:00.000 Dec +00:00:00.00"},
    {"RA a millisecond after 0h", kEq, ra_deg(0, 0, 0.0006), 0.0,
     " - RA 00:00:00.001 Dec +00:00:00.00"},
    {"RA of -15 deg", kEq, -15.0, 0.0, " - RA 23:00:00.000 Dec +00:00:00.00"},
    {"-00:00:00.004 keeps its sign", kEq, 0.0, dec_deg(-1, 0, 0, 0.004),
     " - RA 00:00:00.000 Dec -00:00:00.00"},
    {"+00:00:00.004", kEq, 0.0, dec_deg(1, 0, 0, 0.004), " - RA 00:00:00.000 Dec +00:00:00.00"},
    {"-00:00:00.006", kEq, 0.0, dec_deg(-1, 0, 0, 0.006), " - RA 00:00:00.000 Dec -00:00:00.01"},
    {"Dec under a degree south", kEq, 0.0, dec_deg(-1, 0, 30, 15.5),
     " - RA 00:00:00.000 Dec -00:30:15.50"},
    {"-00:59:59.996 carries to a degree", kEq, 0.0, dec_deg(-1, 0, 59, 59.996),
     " - RA 00:00:00.000 Dec -01:00:00.00"},
    {"+12:59:59.995 carries", kEq, 0.0, dec_deg(1, 12, 59, 59.995),
     " - RA 00:00:00.000 Dec +13:00:00.00"},
    {"the seconds shown to the hundredth", kEq, 0.0, dec_deg(1, 12, 3, 4.56),
     " - RA 00:00:00.000 Dec +12:03:04.56"},
    {"north pole", kEq, 0.0, 90.0, " - RA 00:00:00.000 Dec +90:00:00.00"},
    {"south pole", kEq, 0.0, -90.0, " - RA 00:00:00.000 Dec -90:00:00.00"},
    {"galactic", kGal, 184.55745, -5.78430, " - l 184.55745 b -5.78430"},
    {"l rounding to 360 reads 0", kGal, 359.999996, 1.0, " - l 0.00000 b 1.00000"},
    {"l half way to 360 reads 0", kGal, 359.999995, 1.0, " - l 0.00000 b 1.00000"},
    {"l just below that stays", kGal, 359.999994, 1.0, " - l 359.99999 b 1.00000"},
    {"l just below 0", kGal, -1e-7, 0.0, " - l 0.00000 b 0.00000"},
    {"b just below 0 keeps its sign", kGal, 10.0, -0.000004, " - l 10.00000 b -0.00000"},
    {"b rounding to the pole", kGal, 10.0, 89.999996, " - l 10.00000 b 90.00000"},
    {"ecliptic", CelestialSystem::kEcliptic, 12.0, -3.5, " - lon 12.00000 lat -3.50000"},
    {"other", CelestialSystem::kOther, 359.999999, 45.123456, " - lon 0.00000 lat 45.12346"},
    {"not a number", kEq, std::numeric_limits<double>::quiet_NaN(), 0.0, ""},
    {"infinite latitude", kGal, 0.0, std::numeric_limits<double>::infinity(), ""},
};

TEST(SkyText, Cases) {
  for (const TextCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT, so one failing row does not hide those after it.
    EXPECT_EQ(sky_text(c.system, SkyPosition{c.lon_deg, c.lat_deg}), c.text);
  }
}

// Builds the expected text by integer division alone, so no floating-point rounding enters it. The
// count must not be negative, as % would keep the sign.
std::string ra_of_ms(long long ms) {
  // Lets a caller pass k + 1 for the day's last millisecond: 86400000 becomes 0 and reads
  // 00:00:00.000.
  ms %= 86400000LL;
  char text[64];
  // For 20117304 ms: 5 hours, 335 % 60 = 35 minutes, 20117 % 60 = 17 seconds and 304 ms.
  std::snprintf(text, sizeof text, " - RA %02lld:%02lld:%02lld.%03lld Dec +00:00:00.00",
                ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return text;
}

// Every whole millisecond of time near 0h, 24h and each hour's turn, and a
// spread through the day, reads as itself; each half millisecond rounds up.
TEST(SkyText, WholeAndHalfMilliseconds) {
  std::vector<long long> ms;
  // 7919 shares no factor with 60 or 1000, so the samples vary in every field.
  for (long long k = 0; k < 86400000LL; k += 7919) {
    ms.push_back(k);
  }
  for (long long hour = 0; hour <= 24; ++hour) {
    for (long long k = -1500; k <= 1500; ++k) {
      const long long at = hour * 3600000LL + k;
      // Drops the times before 0h and from 24h on, so hour 24 adds only the day's last 1500 ms.
      if (at >= 0 && at < 86400000LL) {
        ms.push_back(at);
      }
    }
  }
  for (const long long k : ms) {
    // A day of 86400000 ms over 360 degrees is 240000 ms a degree. ASSERT stops at the first
    // mismatch instead of reporting thousands.
    ASSERT_EQ(sky_text(kEq, {static_cast<double>(k) / 240000.0, 0.0}), ra_of_ms(k)) << k << " ms";
    // The quotient is seldom exact, so a tie must round up even when its double falls slightly
    // short.
    ASSERT_EQ(sky_text(kEq, {(static_cast<double>(k) + 0.5) / 240000.0, 0.0}), ra_of_ms(k + 1))
        << k << ".5 ms";
    // Bounds any such allowance from the other side: 0.01 ms under the tie must still round down.
    ASSERT_EQ(sky_text(kEq, {(static_cast<double>(k) + 0.49) / 240000.0, 0.0}), ra_of_ms(k))
        << k << ".49 ms";
  }
}

// Takes the magnitude and the hemisphere apart, since an integer zero has no sign to print.
std::string dec_of_cs(long long cs, bool south) {
  char text[64];
  // For 1940800 cs: 5 degrees, 323 % 60 = 23 minutes, 19408 % 60 = 28 seconds and 00 hundredths.
  std::snprintf(text, sizeof text, " - RA 00:00:00.000 Dec %c%02lld:%02lld:%02lld.%02lld",
                south ? '-' : '+', cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
  return text;
}

// Every hundredth of an arcsecond within 20 arcseconds of 0 and of each
// whole degree, either side of the equator, and the half hundredths.
TEST(SkyText, WholeAndHalfHundredthsOfArcseconds) {
  for (long long degree = 0; degree <= 90; ++degree) {
    for (long long k = -2000; k <= 2000; ++k) {
      const long long cs = degree * 360000LL + k;
      if (cs < 0 || cs > 90 * 360000LL) {
        continue;
      }
      for (const int sign : {1, -1}) {
        // With cs of 0 and sign of -1 the angle is -0.0, which must still read with a plus.
        const bool south = sign < 0 && cs > 0;
        const double at = sign * static_cast<double>(cs) / 360000.0;
        ASSERT_EQ(sky_text(kEq, {0.0, at}), dec_of_cs(cs, south)) << sign * cs << " cs";
        // Half a hundredth past the pole would be no valid declination.
        if (cs < 90 * 360000LL) {
          const double half = sign * (static_cast<double>(cs) + 0.5) / 360000.0;
          // Ties round away from zero on both sides. At cs of 0 the southern half is truly
          // negative, so it reads -00:00:00.01.
          ASSERT_EQ(sky_text(kEq, {0.0, half}), dec_of_cs(cs + 1, sign < 0))
              << sign * cs << ".5 cs";
        }
      }
    }
  }
}

}  // namespace
