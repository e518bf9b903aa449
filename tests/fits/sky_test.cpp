// The sky position of a pixel against the FITS world coordinate equations
// written out again here: the linear transformation, the SIP and TPV
// polynomials, the TAN, SIN, ZEA, CAR and AIT projections (native longitude
// and latitude from intermediate world coordinates) and the spherical
// rotation to celestial coordinates (Greisen & Calabretta 2002; Calabretta &
// Greisen 2002, eq. 2 and section 5). Each header is checked at the frame's
// corners, its centre and, where it has one, a pixel near the pole, to
// within a microarcsecond.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fits/fits_image.h"
#include "fits/sky.h"
#include "program_runner.h"
#include "tests/support/fits_writer.h"

namespace {

using fits::CelestialSystem;
using fits::Sky;
using fits::SkyPosition;

constexpr double kPi = 3.14159265358979323846;
constexpr double kR2D = 180.0 / kPi;
constexpr double kMicroarcsecondInDegrees = 1e-6 / 3600.0;

double sind(double deg) {
  return std::sin(deg / kR2D);
}
double cosd(double deg) {
  return std::cos(deg / kR2D);
}
double atan2d(double y, double x) {
  return kR2D * std::atan2(y, x);
}
double asind(double v) {
  return kR2D * std::asin(v);
}
double acosd(double v) {
  return kR2D * std::acos(v);
}

// A header of 80-character cards, values written so they read back as the
// very doubles the reference uses.
class Header {
 public:
  Header& text(const std::string& keyword, const std::string& value) {
    return card(keyword, "'" + value + "'");
  }
  Header& number(const std::string& keyword, double value) {
    char digits[40];
    std::snprintf(digits, sizeof digits, "%.17G", value);
    return card(keyword, digits);
  }
  Header& card(const std::string& keyword, const std::string& value) {
    std::string c = keyword;
    c.resize(8, ' ');
    c += "= " + value;
    c.resize(80, ' ');
    cards_.push_back(c);
    return *this;
  }
  Header& raw(const std::string& card) {
    cards_.push_back(card);
    return *this;
  }
  std::string cards() const {
    std::string all;
    for (const std::string& c : cards_) {
      all += c;
    }
    std::string end = "END";
    end.resize(80, ' ');
    return all + end;
  }
  const std::vector<std::string>& list() const { return cards_; }

 private:
  std::vector<std::string> cards_;
};

struct Intermediate {
  double x = 0.0;  // degrees
  double y = 0.0;
};

struct Native {
  double phi = 0.0;  // degrees
  double theta = 0.0;
};

// CRPIX and the 2 x 2 matrix from pixel offsets to intermediate degrees
// (CD, or CDELT times PC).
struct Linear {
  double crpix1 = 0.0;
  double crpix2 = 0.0;
  double m11 = 0.0, m12 = 0.0, m21 = 0.0, m22 = 0.0;
  Intermediate of(double u, double v) const { return {m11 * u + m12 * v, m21 * u + m22 * v}; }
  Intermediate at(double px, double py) const { return of(px - crpix1, py - crpix2); }
};

Linear cd_linear(double crpix1, double crpix2, double cd11, double cd12, double cd21, double cd22) {
  return {crpix1, crpix2, cd11, cd12, cd21, cd22};
}

Linear pc_linear(double crpix1, double crpix2, double cdelt1, double cdelt2, double pc11,
                 double pc12, double pc21, double pc22) {
  return {crpix1, crpix2, cdelt1 * pc11, cdelt1 * pc12, cdelt2 * pc21, cdelt2 * pc22};
}

// CDELTi with CROTA2 (Paper II, eq. 186 to 189 for the PC matrix it stands
// for): x = CDELT1 cos(rho) u - CDELT2 sin(rho) v, y = CDELT1 sin(rho) u +
// CDELT2 cos(rho) v.
Linear crota_linear(double crpix1, double crpix2, double cdelt1, double cdelt2, double rho) {
  return {crpix1,
          crpix2,
          cdelt1 * cosd(rho),
          -cdelt2 * sind(rho),
          cdelt1 * sind(rho),
          cdelt2 * cosd(rho)};
}

// The projections, intermediate (x, y) to native (phi, theta); nothing off
// the projection. R and phi of the zenithal ones: R = sqrt(x^2 + y^2),
// phi = arg(-y, x).
std::optional<Native> tan_native(Intermediate p) {
  const double r = std::hypot(p.x, p.y);
  return Native{atan2d(p.x, -p.y), atan2d(kR2D, r)};
}

std::optional<Native> sin_native(Intermediate p) {
  const double r = std::hypot(p.x, p.y);
  if (r > kR2D) {
    return std::nullopt;
  }
  return Native{atan2d(p.x, -p.y), acosd(r / kR2D)};
}

std::optional<Native> zea_native(Intermediate p) {
  const double r = std::hypot(p.x, p.y);
  if (r > 2.0 * kR2D) {
    return std::nullopt;
  }
  return Native{atan2d(p.x, -p.y), 90.0 - 2.0 * asind(r / (2.0 * kR2D))};
}

std::optional<Native> car_native(Intermediate p) {
  return Native{p.x, p.y};
}

// Hammer-Aitoff (Paper II, eq. 107 to 109): Z^2 = 1 - (x pi/720)^2 -
// (y pi/360)^2, which must be at least 1/2; phi = 2 arg(2Z^2 - 1, pi Z x /
// 360), theta = asin(pi y Z / 180).
std::optional<Native> ait_native(Intermediate p) {
  const double a = p.x / (4.0 * kR2D);
  const double b = p.y / (2.0 * kR2D);
  const double z2 = 1.0 - a * a - b * b;
  if (z2 < 0.5) {
    return std::nullopt;
  }
  const double z = std::sqrt(z2);
  return Native{2.0 * atan2d(z * p.x / (2.0 * kR2D), 2.0 * z2 - 1.0), asind(p.y * z / kR2D)};
}

// The celestial coordinates of the native pole and the native longitude of
// the celestial pole.
struct Pole {
  double alpha_p = 0.0;
  double delta_p = 0.0;
  double phi_p = 0.0;
};

// A zenithal projection's pole is its reference point; LONPOLE is 180 deg
// unless the reference point is the pole itself (delta_0 >= theta_0 = 90).
Pole zenithal_pole(double crval1, double crval2) {
  return {crval1, crval2, crval2 >= 90.0 ? 0.0 : 180.0};
}

// A projection with (phi_0, theta_0) = (0, 0) and its reference point on
// the equator: LONPOLE 0, the native pole at delta_p = 90 (nearest the
// default LATPOLE) and alpha_p = alpha_0 + phi_p - phi_0 - 180 (Paper II,
// eq. 8 to 10).
Pole equator_pole(double crval1) {
  return {crval1 - 180.0, 90.0, 0.0};
}

// Paper II, eq. 2, its latitude taken from both its sine and its cosine so
// that it holds near the poles too:
//   cos(d) cos(a - ap) = sin(t) cos(dp) - cos(t) sin(dp) cos(f - fp)
//   cos(d) sin(a - ap) = -cos(t) sin(f - fp)
//   sin(d)             = sin(t) sin(dp) + cos(t) cos(dp) cos(f - fp)
SkyPosition rotate(Native n, const Pole& pole) {
  const double dphi = n.phi - pole.phi_p;
  const double x =
      sind(n.theta) * cosd(pole.delta_p) - cosd(n.theta) * sind(pole.delta_p) * cosd(dphi);
  const double y = -cosd(n.theta) * sind(dphi);
  const double z =
      sind(n.theta) * sind(pole.delta_p) + cosd(n.theta) * cosd(pole.delta_p) * cosd(dphi);
  return {pole.alpha_p + atan2d(y, x), atan2d(z, std::hypot(x, y))};
}

// The angle between two positions, in degrees, from the chord between
// their unit vectors (exact near the poles and across 0h).
double separation_deg(const SkyPosition& a, const SkyPosition& b) {
  const double ax = cosd(a.latitude_deg) * cosd(a.longitude_deg);
  const double ay = cosd(a.latitude_deg) * sind(a.longitude_deg);
  const double az = sind(a.latitude_deg);
  const double bx = cosd(b.latitude_deg) * cosd(b.longitude_deg);
  const double by = cosd(b.latitude_deg) * sind(b.longitude_deg);
  const double bz = sind(b.latitude_deg);
  const double chord =
      std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
  return 2.0 * asind(chord / 2.0);
}

struct Pixel {
  double x = 0.0;
  double y = 0.0;
};

struct SkyCase {
  const char* name;
  Header header;
  long width = 0;
  long height = 0;
  // Pixel to native coordinates: linear part, distortion and projection.
  std::function<std::optional<Native>(Pixel)> native;
  Pole pole;
  CelestialSystem system = CelestialSystem::kEquatorial;
  std::vector<Pixel> more;  // near the pole, off the projection
};

Header celestial(const char* lng, const char* lat, double crpix1, double crpix2, double crval1,
                 double crval2) {
  Header h;
  h.number("NAXIS", 2);
  h.text("CTYPE1", lng).text("CTYPE2", lat);
  h.number("CRPIX1", crpix1).number("CRPIX2", crpix2);
  h.number("CRVAL1", crval1).number("CRVAL2", crval2);
  return h;
}

Header with_cd(Header h, const Linear& l) {
  return h.number("CD1_1", l.m11)
      .number("CD1_2", l.m12)
      .number("CD2_1", l.m21)
      .number("CD2_2", l.m22);
}

// Orion: a camera frame solved as CD, ICRS.
SkyCase tan_cd() {
  const Linear l = cd_linear(1024.5, 768.5, -2.7e-4, 4.1e-5, 3.9e-5, 2.71e-4);
  Header h = with_cd(celestial("RA---TAN", "DEC--TAN", 1024.5, 768.5, 83.82208, -5.39111), l);
  h.text("RADESYS", "ICRS");
  return {"TAN + CD",
          h,
          2048,
          1536,
          [l](Pixel p) { return tan_native(l.at(p.x, p.y)); },
          zenithal_pole(83.82208, -5.39111),
          CelestialSystem::kEquatorial,
          {}};
}

// Centaurus A as a solver writes it: CDELT with CROTA2, EQUINOX and no
// RADESYS (FK5 then).
SkyCase tan_crota() {
  const Linear l = crota_linear(500.0, 400.5, -3.1e-4, 3.0e-4, 23.5);
  Header h = celestial("RA---TAN", "DEC--TAN", 500.0, 400.5, 201.36506, -43.01911);
  h.number("CDELT1", -3.1e-4).number("CDELT2", 3.0e-4).number("CROTA2", 23.5);
  h.number("EQUINOX", 2000.0);
  return {"TAN + CDELT + CROTA2",
          h,
          1000,
          800,
          [l](Pixel p) { return tan_native(l.at(p.x, p.y)); },
          zenithal_pole(201.36506, -43.01911),
          CelestialSystem::kEquatorial,
          {}};
}

// A field half a degree from the north pole, the pole inside it (pixel
// 250.5, 237.1).
SkyCase tan_pc() {
  const double c = cosd(30.0);
  const double s = sind(30.0);
  const Linear l = pc_linear(200.5, 150.5, -5e-3, 5e-3, c, -s, s, c);
  Header h = celestial("RA---TAN", "DEC--TAN", 200.5, 150.5, 37.95, 89.5);
  h.number("CDELT1", -5e-3).number("CDELT2", 5e-3);
  h.number("PC1_1", c).number("PC1_2", -s).number("PC2_1", s).number("PC2_2", c);
  h.text("RADESYS", "FK5").number("EQUINOX", 2000.0);
  return {"TAN + PC near the pole",
          h,
          400,
          300,
          [l](Pixel p) { return tan_native(l.at(p.x, p.y)); },
          zenithal_pole(37.95, 89.5),
          CelestialSystem::kEquatorial,
          {{250.5, 237.1}, {250.0, 237.0}, {251.0, 238.0}}};
}

// Simple imaging polynomials of order 3 on the pixel offsets, before CD:
// u' = u + sum A_p_q u^p v^q, v' = v + sum B_p_q u^p v^q (2 <= p + q <= 3).
struct Sip {
  double a[4][4] = {};
  double b[4][4] = {};
};

SkyCase tan_sip() {
  Sip sip;
  sip.a[0][2] = 2.1e-6, sip.a[1][1] = -3.2e-6, sip.a[2][0] = 1.4e-6;
  sip.a[0][3] = 1.1e-10, sip.a[1][2] = -2.3e-10, sip.a[2][1] = 3.1e-10, sip.a[3][0] = -1.7e-10;
  sip.b[0][2] = -1.6e-6, sip.b[1][1] = 2.5e-6, sip.b[2][0] = -2.9e-6;
  sip.b[0][3] = -1.2e-10, sip.b[1][2] = 2.2e-10, sip.b[2][1] = -1.3e-10, sip.b[3][0] = 2.6e-10;
  const Linear l = cd_linear(2000.5, 1500.5, -1.0e-4, 1.2e-6, -1.1e-6, -1.0e-4);
  Header h = with_cd(celestial("RA---TAN-SIP", "DEC--TAN-SIP", 2000.5, 1500.5, 150.1, 2.2), l);
  h.number("A_ORDER", 3).number("B_ORDER", 3);
  for (int p = 0; p <= 3; ++p) {
    for (int q = 0; p + q <= 3; ++q) {
      if (p + q >= 2) {
        const std::string pq = std::to_string(p) + "_" + std::to_string(q);
        h.number("A_" + pq, sip.a[p][q]).number("B_" + pq, sip.b[p][q]);
      }
    }
  }
  h.text("RADESYS", "ICRS");
  auto native = [l, sip](Pixel px) {
    const double u = px.x - l.crpix1;
    const double v = px.y - l.crpix2;
    double f = 0.0;
    double g = 0.0;
    for (int p = 0; p <= 3; ++p) {
      for (int q = 0; p + q <= 3; ++q) {
        const double term = std::pow(u, p) * std::pow(v, q);
        f += sip.a[p][q] * term;
        g += sip.b[p][q] * term;
      }
    }
    return tan_native(l.of(u + f, v + g));
  };
  return {"TAN-SIP of order 3",         h, 4000, 3000, native, zenithal_pole(150.1, 2.2),
          CelestialSystem::kEquatorial, {}};
}

// TPV: xi' and eta' polynomials in the intermediate coordinates xi, eta (in
// degrees, after CD) and r = sqrt(xi^2 + eta^2), then TAN. PV1_k's terms, k
// = 0 to 10: 1, xi, eta, r, xi^2, xi eta, eta^2, xi^3, xi^2 eta, xi eta^2,
// eta^3; PV2_k's the same with xi and eta exchanged.
SkyCase tpv() {
  const double pv1[11] = {1e-4,    1.0012,  -2.1e-4, 1.5e-4,  -1.2e-3, 2.1e-3,
                          -4.4e-4, -9.1e-3, 2.3e-3,  -8.0e-3, 1.1e-3};
  const double pv2[11] = {-2e-4,  1.0009,  1.8e-4, -1e-4,   9.5e-4, -1.7e-3,
                          6.1e-4, -8.7e-3, 1.9e-3, -7.7e-3, 1.4e-3};
  const Linear l = cd_linear(1024.5, 2048.5, 0.0, -7.3e-5, -7.3e-5, 0.0);
  Header h = with_cd(celestial("RA---TPV", "DEC--TPV", 1024.5, 2048.5, 36.45, -4.6), l);
  for (int k = 0; k <= 10; ++k) {
    h.number("PV1_" + std::to_string(k), pv1[k]).number("PV2_" + std::to_string(k), pv2[k]);
  }
  h.text("RADESYS", "ICRS");
  auto terms = [](double a, double b) {
    const double r = std::hypot(a, b);
    return std::vector<double>{1.0,   a,         b,         r,         a * a,    a * b,
                               b * b, a * a * a, a * a * b, a * b * b, b * b * b};
  };
  auto native = [l, pv1, pv2, terms](Pixel p) {
    const Intermediate i = l.at(p.x, p.y);
    const std::vector<double> t1 = terms(i.x, i.y);
    const std::vector<double> t2 = terms(i.y, i.x);
    double xi = 0.0;
    double eta = 0.0;
    for (int k = 0; k <= 10; ++k) {
      xi += pv1[k] * t1[static_cast<std::size_t>(k)];
      eta += pv2[k] * t2[static_cast<std::size_t>(k)];
    }
    return tan_native({xi, eta});
  };
  return {"TPV", h, 2048, 4096, native, zenithal_pole(36.45, -4.6), CelestialSystem::kEquatorial,
          {}};
}

// A radio map of M87; beyond 57.3 deg from its centre SIN has no sky.
SkyCase sin_map() {
  const Linear l = pc_linear(257.0, 257.0, -1.2e-3, 1.2e-3, 1.0, 0.0, 0.0, 1.0);
  Header h = celestial("RA---SIN", "DEC--SIN", 257.0, 257.0, 187.70593, 12.39112);
  h.number("CDELT1", -1.2e-3).number("CDELT2", 1.2e-3);
  h.text("RADESYS", "FK5").number("EQUINOX", 2000.0);
  return {"SIN",
          h,
          512,
          512,
          [l](Pixel p) { return sin_native(l.at(p.x, p.y)); },
          zenithal_pole(187.70593, 12.39112),
          CelestialSystem::kEquatorial,
          {{257.0 + 50000.0, 257.0}, {257.0, 257.0 - 47000.0}}};
}

// The north polar cap: the pole at the reference pixel.
SkyCase zea_pole() {
  const Linear l = pc_linear(900.5, 900.5, -0.05, 0.05, 1.0, 0.0, 0.0, 1.0);
  Header h = celestial("RA---ZEA", "DEC--ZEA", 900.5, 900.5, 0.0, 90.0);
  h.number("CDELT1", -0.05).number("CDELT2", 0.05);
  return {"ZEA at the pole",
          h,
          1800,
          1800,
          [l](Pixel p) { return zea_native(l.at(p.x, p.y)); },
          zenithal_pole(0.0, 90.0),
          CelestialSystem::kEquatorial,
          {{900.5, 900.5}, {901.0, 900.75}, {900.5, 901.5}, {899.0, 898.0}}};
}

// The whole sky in galactic coordinates, a quarter degree a pixel, the
// pixel at row 720.5 on the pole.
SkyCase car_galactic() {
  const Linear l = pc_linear(720.5, 360.5, -0.25, 0.25, 1.0, 0.0, 0.0, 1.0);
  Header h = celestial("GLON-CAR", "GLAT-CAR", 720.5, 360.5, 0.0, 0.0);
  h.number("CDELT1", -0.25).number("CDELT2", 0.25);
  return {"CAR galactic",
          h,
          1440,
          720,
          [l](Pixel p) { return car_native(l.at(p.x, p.y)); },
          equator_pole(0.0),
          CelestialSystem::kGalactic,
          {{720.5, 720.5}, {100.0, 719.0}, {1200.0, 2.0}}};
}

// The whole sky in an ellipse: the frame's corners lie outside it.
SkyCase ait_all_sky() {
  const Linear l = pc_linear(360.5, 180.5, -0.5, 0.5, 1.0, 0.0, 0.0, 1.0);
  Header h = celestial("GLON-AIT", "GLAT-AIT", 360.5, 180.5, 0.0, 0.0);
  h.number("CDELT1", -0.5).number("CDELT2", 0.5);
  return {"AIT all-sky",
          h,
          720,
          360,
          [l](Pixel p) { return ait_native(l.at(p.x, p.y)); },
          equator_pole(0.0),
          CelestialSystem::kGalactic,
          {{360.5, 341.5}, {300.0, 330.0}, {700.0, 300.0}, {20.0, 180.5}, {30.0, 180.5}}};
}

std::vector<Pixel> corners_and_centre(long width, long height) {
  const auto w = static_cast<double>(width);
  const auto h = static_cast<double>(height);
  return {{1.0, 1.0}, {w, 1.0}, {1.0, h}, {w, h}, {(w + 1.0) / 2.0, (h + 1.0) / 2.0}};
}

// The worst error over the pixels, in arcseconds; every pixel's position
// (or its absence) checked.
double check_pixels(const Sky& sky, const SkyCase& c, const std::vector<Pixel>& pixels,
                    int* positions) {
  double worst_deg = 0.0;
  for (const Pixel& p : pixels) {
    SCOPED_TRACE("pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
    const std::optional<Native> native = c.native(p);
    const std::optional<SkyPosition> got = sky.at(p.x, p.y);
    if (!native) {
      EXPECT_FALSE(got) << "a position off the projection: " << got->longitude_deg << ", "
                        << got->latitude_deg;
      continue;
    }
    ++*positions;
    const SkyPosition want = rotate(*native, c.pole);
    if (!got) {
      ADD_FAILURE() << "no position; expected " << want.longitude_deg << ", " << want.latitude_deg;
      continue;
    }
    EXPECT_GE(got->longitude_deg, 0.0);
    EXPECT_LT(got->longitude_deg, 360.0);
    const double error_deg = separation_deg(want, *got);
    EXPECT_LT(error_deg, kMicroarcsecondInDegrees)
        << "expected " << want.longitude_deg << ", " << want.latitude_deg << "; got "
        << got->longitude_deg << ", " << got->latitude_deg;
    worst_deg = std::max(worst_deg, error_deg);
  }
  return worst_deg * 3600.0;
}

class SkyAgainstFormulas : public ::testing::TestWithParam<SkyCase> {};

TEST_P(SkyAgainstFormulas, CornersCentreAndPole) {
  const SkyCase& c = GetParam();
  auto sky = Sky::from_header(c.header.cards());
  ASSERT_TRUE(sky.ok()) << sky.error().why;
  ASSERT_TRUE(sky->has_value()) << "no WCS found";
  const Sky& s = **sky;
  EXPECT_EQ(s.system(), c.system);
  std::vector<Pixel> pixels = corners_and_centre(c.width, c.height);
  pixels.insert(pixels.end(), c.more.begin(), c.more.end());
  int positions = 0;
  const double worst_arcsec = check_pixels(s, c, pixels, &positions);
  EXPECT_GE(positions, 1);
  std::printf("%-24s worst error %.3g arcsec over %d positions\n", c.name, worst_arcsec, positions);
  RecordProperty("worst_error_arcsec", std::to_string(worst_arcsec));
}

INSTANTIATE_TEST_SUITE_P(Headers, SkyAgainstFormulas,
                         ::testing::Values(tan_cd(), tan_crota(), tan_pc(), tan_sip(), tpv(),
                                           sin_map(), zea_pole(), car_galactic(), ait_all_sky()),
                         [](const ::testing::TestParamInfo<SkyCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
                           }
                           return name;
                         });

// Headers with no sky to give, and those whose sky cannot be used.
struct NoSkyCase {
  const char* name;
  Header header;
  const char* why;  // part of the reason; nullptr: no WCS, not an error
};

std::vector<NoSkyCase> no_sky_cases() {
  Header plain;
  plain.number("NAXIS", 2).number("NAXIS1", 100).number("NAXIS2", 100).number("EXPTIME", 30.0);
  Header linear = plain;
  linear.text("CTYPE1", "X").number("CRPIX1", 50).number("CDELT1", 2.0);
  Header singular_cd = with_cd(celestial("RA---TAN", "DEC--TAN", 50, 50, 83.8, -5.4),
                               cd_linear(50, 50, 1.0e-4, 2.0e-4, 1.0e-4, 2.0e-4));
  Header zero_cd = with_cd(celestial("RA---TAN", "DEC--TAN", 50, 50, 83.8, -5.4),
                           cd_linear(50, 50, 0.0, 0.0, 0.0, 0.0));
  Header zero_cdelt = celestial("RA---TAN", "DEC--TAN", 50, 50, 83.8, -5.4);
  zero_cdelt.number("CDELT1", 0.0).number("CDELT2", 1e-4).number("CROTA2", 10.0);
  Header xyz = celestial("RA---XYZ", "DEC--XYZ", 50, 50, 83.8, -5.4);
  xyz.number("CDELT1", -1e-4).number("CDELT2", 1e-4);
  Header lone_ra = plain;
  lone_ra.text("CTYPE1", "RA---TAN").number("CRVAL1", 83.8);
  return {{"no WCS", plain, nullptr},
          {"linear axes only", linear, nullptr},
          {"singular CD", singular_cd, "CD matrix is singular"},
          {"CD of zeros", zero_cd, "CD matrix is singular"},
          {"CDELT1 of 0 with CROTA2", zero_cdelt, "singular"},
          {"RA---XYZ", xyz, "XYZ"},
          {"RA without Dec", lone_ra, "elestial"}};
}

TEST(SkyRefused, NothingOrWhy) {
  for (const NoSkyCase& c : no_sky_cases()) {
    SCOPED_TRACE(c.name);
    auto sky = Sky::from_header(c.header.cards());
    if (c.why == nullptr) {
      ASSERT_TRUE(sky.ok()) << sky.error().why;
      EXPECT_FALSE(sky->has_value());
    } else {
      ASSERT_FALSE(sky.ok()) << "a sky was made of it";
      EXPECT_NE(sky.error().why.find(c.why), std::string::npos) << sky.error().why;
      EXPECT_FALSE(sky.error().why.empty());
    }
  }
}

TEST(SkyRefused, EmptyHeaderIsNoWcs) {
  auto sky = Sky::from_header("");
  ASSERT_TRUE(sky.ok());
  EXPECT_FALSE(sky->has_value());
}

// The celestial system as the axes and RADESYS name it.
TEST(SkySystem, FromAxesAndFrame) {
  struct Case {
    const char* lng;
    const char* lat;
    const char* radesys;  // nullptr: none
    double equinox;       // 0: none
    CelestialSystem system;
  };
  const Case cases[] = {
      {"RA---TAN", "DEC--TAN", nullptr, 0.0, CelestialSystem::kEquatorial},
      {"RA---TAN", "DEC--TAN", "ICRS", 0.0, CelestialSystem::kEquatorial},
      {"RA---TAN", "DEC--TAN", "FK5", 2000.0, CelestialSystem::kEquatorial},
      {"RA---TAN", "DEC--TAN", "FK4", 1950.0, CelestialSystem::kEquatorial},
      {"RA---TAN", "DEC--TAN", nullptr, 1950.0, CelestialSystem::kEquatorial},
      {"RA---TAN", "DEC--TAN", "GAPPT", 0.0, CelestialSystem::kOther},
      {"GLON-TAN", "GLAT-TAN", nullptr, 0.0, CelestialSystem::kGalactic},
      {"ELON-TAN", "ELAT-TAN", nullptr, 0.0, CelestialSystem::kEcliptic},
      {"SLON-TAN", "SLAT-TAN", nullptr, 0.0, CelestialSystem::kOther},
      {"HPLN-TAN", "HPLT-TAN", nullptr, 0.0, CelestialSystem::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lng) + " " + (c.radesys != nullptr ? c.radesys : "-"));
    Header h = celestial(c.lng, c.lat, 50, 50, 10.0, 20.0);
    h.number("CDELT1", -1e-3).number("CDELT2", 1e-3);
    if (c.radesys != nullptr) {
      h.text("RADESYS", c.radesys);
    }
    if (c.equinox != 0.0) {
      h.number("EQUINOX", c.equinox);
    }
    auto sky = Sky::from_header(h.cards());
    ASSERT_TRUE(sky.ok()) << sky.error().why;
    ASSERT_TRUE(sky->has_value());
    EXPECT_EQ((*sky)->system(), c.system);
  }
}

// The cards after END are not the header's: a WCS written there is none.
TEST(SkyHeader, CardsAfterEndIgnored) {
  Header h;
  h.number("NAXIS", 2);
  const Header wcs = with_cd(celestial("RA---TAN", "DEC--TAN", 50, 50, 83.8, -5.4),
                             cd_linear(50, 50, -1e-4, 0.0, 0.0, 1e-4));
  std::string cards = h.cards();
  for (const std::string& c : wcs.list()) {
    cards += c;
  }
  auto sky = Sky::from_header(cards);
  ASSERT_TRUE(sky.ok()) << sky.error().why;
  EXPECT_FALSE(sky->has_value());
}

// A control byte in a card that is not the WCS's does not hide the cards
// after it.
TEST(SkyHeader, ControlBytesDoNotCutTheHeader) {
  const SkyCase c = tan_cd();
  Header h;
  h.card("OBJECT", std::string("'M42") + '\0' + "\x01'");
  std::string cards = h.cards();
  cards.resize(cards.size() - 80);  // its END
  cards += c.header.cards();
  auto sky = Sky::from_header(cards);
  ASSERT_TRUE(sky.ok()) << sky.error().why;
  ASSERT_TRUE(sky->has_value());
  int positions = 0;
  check_pixels(**sky, c, corners_and_centre(c.width, c.height), &positions);
  EXPECT_EQ(positions, 5);
}

// A cube of one plane with a Stokes axis: its CD cards name the sky axes
// only (the third defaults to 1), which is not a singular matrix, and the
// sky is that of the first two axes.
TEST(SkyHeader, OnePlaneCubeWithAThirdAxis) {
  const SkyCase c = tan_cd();
  Header h;
  h.number("NAXIS", 3).number("NAXIS1", 2048).number("NAXIS2", 1536).number("NAXIS3", 1);
  for (const std::string& card : c.header.list()) {
    if (card.rfind("NAXIS ", 0) != 0) {
      h.raw(card);
    }
  }
  h.text("CTYPE3", "STOKES").number("CRPIX3", 1.0).number("CRVAL3", 1.0);
  auto sky = Sky::from_header(h.cards());
  ASSERT_TRUE(sky.ok()) << sky.error().why;
  ASSERT_TRUE(sky->has_value());
  int positions = 0;
  check_pixels(**sky, c, corners_and_centre(c.width, c.height), &positions);
  EXPECT_EQ(positions, 5);
}

// A TAN frame compressed with fpack: the WCS is in the image's header, which
// is read back from the compressed HDU's table header.
TEST(SkyOfFile, FpackedTanFrame) {
  const std::string fpack = fits_test::program_on_path("fpack");
  if (fpack.empty()) {
    GTEST_SKIP() << "fpack (libcfitsio-bin) is not installed";
  }
  const SkyCase c = tan_cd();
  fits_test::Scratch scratch;
  fits_test::ImageSpec spec;
  spec.width = c.width;
  spec.height = c.height;
  spec.stored = [](long x, long y) { return static_cast<double>((x * 7 + y * 13) % 1000); };
  for (const std::string& card : c.header.list()) {
    if (card.rfind("NAXIS", 0) != 0) {
      spec.cards.push_back(card);
    }
  }
  const std::string plain = scratch.file("orion.fits");
  fits_test::write_fits(plain, spec);
  const fits_test::Outcome packed = fits_test::run(fpack, {plain}, scratch.path());
  ASSERT_EQ(packed.status, 0) << packed.err;

  auto opened = fits::FitsImage::open(scratch.file("orion.fits.fz"));
  ASSERT_TRUE(opened.ok()) << opened.error().why;
  const fits::FitsImage& image = **opened;
  ASSERT_TRUE(image.facts().tile_compressed);
  auto header = image.header();
  ASSERT_TRUE(header.ok()) << header.error().why;
  auto sky = Sky::from_header(*header);
  ASSERT_TRUE(sky.ok()) << sky.error().why;
  ASSERT_TRUE(sky->has_value()) << "no WCS in the image's header";
  int positions = 0;
  const double worst_arcsec =
      check_pixels(**sky, c, corners_and_centre(c.width, c.height), &positions);
  EXPECT_EQ(positions, 5);
  std::printf("%-24s worst error %.3g arcsec over %d positions\n", "fpack'ed TAN", worst_arcsec,
              positions);
}

}  // namespace
