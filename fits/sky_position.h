// A position on the sky and the celestial system it is given in: what a
// frame's world coordinates say of a pixel, without the library that reads
// them.
#pragma once

namespace fits {

// The celestial system of a frame's longitude and latitude axes, as its
// header names them; positions are shown in it without conversion.
enum class CelestialSystem {
  kEquatorial,  // RA and Dec; RADESYS ICRS, FK5, FK4, FK4-NO-E or none
  kGalactic,    // GLON and GLAT
  kEcliptic,    // ELON and ELAT
  kOther,       // any other longitude and latitude (RA and Dec of another RADESYS too)
};

struct SkyPosition {
  double longitude_deg = 0.0;  // RA, l or lon, in [0, 360)
  double latitude_deg = 0.0;   // Dec, b or lat, in [-90, 90]
};

}  // namespace fits
