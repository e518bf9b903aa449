// A sky position as the title and the --at line show it. Pure.
#pragma once

#include <string>

#include "fits/sky_position.h"

namespace fits {

// " - RA 05:35:17.304 Dec -05:23:28.00" (equatorial),
// " - l 184.55745 b -5.78430" (galactic), " - lon 12.00000 lat -3.50000"
// (ecliptic and others). Each number is rounded once, at the last digit
// shown, the carry taken through every field: 23:59:59.9996 reads
// 00:00:00.000 and a longitude that rounds to 360 reads 0.00000. A latitude
// below 0 keeps its minus sign when it rounds to zero. "" for a position
// that is not a number.
std::string sky_text(CelestialSystem system, const SkyPosition& position);

}  // namespace fits
