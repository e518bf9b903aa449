// The star measurement against stars whose answers are known: Gaussian
// stars integrated over each pixel (FWHM 2.3548 sigma; the half-flux
// diameter of the star as sampled, worked out here by numerical
// integration), flat defocused rings (their half-flux diameter in closed
// form), SEP's flux radius on the same pixels; and the frames that trip a
// measurement up: saturated, empty, blank columns, the frame's edge.
#include "fits/star.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fits/star_box.h"

// SEP's header declares C functions without saying so.
extern "C" {
#include <sep.h>
}

namespace {

constexpr double kFlux = 50000.0;
constexpr double kSky = 1000.0;
constexpr double kFwhmPerSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)
const double kNan = std::numeric_limits<double>::quiet_NaN();

// A frame in memory; FITS pixel (x, y) is values[(y - 1) * width + x - 1].
struct Frame {
  long width = 0;
  long height = 0;
  std::vector<double> values;

  Frame(long w, long h, double sky) : width(w), height(h), values(w * h, sky) {}
  double& at(long x, long y) { return values[(y - 1) * width + (x - 1)]; }

  fits::ReadFrameRow reader() const {
    return [this](long x, long y, long count, double* out) -> std::optional<common::Error> {
      std::copy_n(values.begin() + y * width + x, count, out);
      return std::nullopt;
    };
  }
  std::optional<fits::Star> measure(double x, double y, double saturation = 1e30,
                                    double gain = 1.0) const {
    auto star = fits::measure_star_at(x, y, width, height, {saturation, gain}, reader());
    EXPECT_TRUE(star.ok());
    return star.ok() ? *star : std::nullopt;
  }
};

// The integral of a unit Gaussian of this sigma about `centre` over
// [n - 0.5, n + 0.5].
double pixel_share(long n, double centre, double sigma) {
  const double s = sigma * std::sqrt(2.0);
  return 0.5 * (std::erf((n + 0.5 - centre) / s) - std::erf((n - 0.5 - centre) / s));
}

void add_gaussian(Frame* frame, double cx, double cy, double sigma, double flux) {
  for (long y = 1; y <= frame->height; ++y) {
    const double share_y = pixel_share(y, cy, sigma);
    for (long x = 1; x <= frame->width; ++x) {
      frame->at(x, y) += flux * pixel_share(x, cx, sigma) * share_y;
    }
  }
}

// The area of [x0, x1] x [y0, y1] inside the circle of radius r about the
// origin, by the midpoint rule over x on the circle's chord, 400 steps.
double area_in_circle(double x0, double x1, double y0, double y1, double r) {
  const double near_x = std::max({x0, -x1, 0.0});
  const double near_y = std::max({y0, -y1, 0.0});
  const double far_x = std::max(std::abs(x0), std::abs(x1));
  const double far_y = std::max(std::abs(y0), std::abs(y1));
  if (near_x * near_x + near_y * near_y >= r * r) {
    return 0.0;
  }
  if (far_x * far_x + far_y * far_y <= r * r) {
    return (x1 - x0) * (y1 - y0);
  }
  constexpr int kSteps = 400;
  const double dx = (x1 - x0) / kSteps;
  double area = 0.0;
  for (int k = 0; k < kSteps; ++k) {
    const double x = x0 + (k + 0.5) * dx;
    const double h = std::sqrt(std::max(r * r - x * x, 0.0));
    area += std::max(0.0, std::min(y1, h) - std::max(y0, -h)) * dx;
  }
  return area;
}

// The flux above kSky within radius r of (cx, cy), each pixel's spread
// evenly over its square.
double flux_within(const Frame& frame, double cx, double cy, double r) {
  double sum = 0.0;
  for (long y = std::max(1L, static_cast<long>(cy - r - 1));
       y <= std::min(frame.height, static_cast<long>(cy + r + 2)); ++y) {
    for (long x = std::max(1L, static_cast<long>(cx - r - 1));
         x <= std::min(frame.width, static_cast<long>(cx + r + 2)); ++x) {
      const double part = area_in_circle(x - 0.5 - cx, x + 0.5 - cx, y - 0.5 - cy, y + 0.5 - cy, r);
      if (part > 0.0) {
        sum += (frame.values[(y - 1) * frame.width + (x - 1)] - kSky) * part;
      }
    }
  }
  return sum;
}

// The half-flux diameter of the noiseless star as sampled: half of the
// flux within R, R = max(8, 3 x the half-flux radius), by bisection.
double reference_hfd(const Frame& frame, double cx, double cy) {
  double outer = 8.0;
  double half_radius = 0.0;
  for (int round = 0; round < 4; ++round) {
    const double half = 0.5 * flux_within(frame, cx, cy, outer);
    double low = 0.0;
    double high = outer;
    for (int step = 0; step < 32; ++step) {
      const double middle = 0.5 * (low + high);
      (flux_within(frame, cx, cy, middle) < half ? low : high) = middle;
    }
    half_radius = 0.5 * (low + high);
    outer = std::max(8.0, 3.0 * half_radius);
  }
  return 2.0 * half_radius;
}

// Twenty places of a star within a pixel, spread over the pixel's square.
std::vector<std::pair<double, double>> sub_pixel_offsets() {
  std::vector<std::pair<double, double>> offsets;
  offsets.reserve(20);
  for (int k = 0; k < 20; ++k) {
    offsets.emplace_back((k + 0.5) / 20.0, std::fmod(0.13 + 0.618034 * k, 1.0));
  }
  return offsets;
}

const double kSigmas[] = {1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0};
constexpr long kSide = 240;
constexpr double kCentre = 120.0;

double relative(double got, double want) {
  return std::abs(got - want) / want;
}

struct Placed {
  Frame frame;
  double cx, cy;
};

Placed place(double sigma, std::pair<double, double> offset) {
  Placed p{Frame(kSide, kSide, kSky), kCentre + offset.first, kCentre + offset.second};
  add_gaussian(&p.frame, p.cx, p.cy, sigma, kFlux);
  return p;
}

TEST(Star, NoiselessGaussiansGiveTheirHfdFwhmAndCentre) {
  std::printf("sigma  worst HFD error  worst FWHM error  worst centre error (px)\n");
  for (const double sigma : kSigmas) {
    const double tolerance = sigma < 1.5 ? 0.05 : 0.02;
    double worst_hfd = 0.0;
    double worst_fwhm = 0.0;
    double worst_centre = 0.0;
    for (const auto& offset : sub_pixel_offsets()) {
      const Placed p = place(sigma, offset);
      const double hfd = reference_hfd(p.frame, p.cx, p.cy);
      // The pointer a few pixels off the star, as a hand puts it.
      const auto star = p.frame.measure(p.cx + 2.7, p.cy - 1.9);
      ASSERT_TRUE(star) << "sigma " << sigma;
      worst_hfd = std::max(worst_hfd, relative(star->hfd_px, hfd));
      ASSERT_TRUE(star->fwhm_px) << "sigma " << sigma;
      worst_fwhm = std::max(worst_fwhm, relative(*star->fwhm_px, kFwhmPerSigma * sigma));
      worst_centre = std::max(worst_centre, std::hypot(star->cx - p.cx, star->cy - p.cy));
      EXPECT_NEAR(star->background, kSky, 0.5);
      EXPECT_FALSE(star->saturated);
    }
    std::printf("%5.1f  %14.3f%%  %15.3f%%  %.4f\n", sigma, 100 * worst_hfd, 100 * worst_fwhm,
                worst_centre);
    EXPECT_LT(worst_hfd, tolerance) << "sigma " << sigma;
    EXPECT_LT(worst_fwhm, tolerance) << "sigma " << sigma;
    EXPECT_LT(worst_centre, 0.05) << "sigma " << sigma;
  }
}

// 100 placements a sigma: the twenty sub-pixel places, each with five
// draws of Gaussian noise of 5 a pixel; 95 of them within 5 %.
TEST(Star, NoisyGaussiansMostlyWithinFivePercent) {
  std::mt19937 random(20240530);
  std::normal_distribution<double> noise(0.0, 5.0);
  std::printf("sigma  HFD error: 95th, worst  FWHM error: 95th, worst\n");
  for (const double sigma : kSigmas) {
    std::vector<double> hfd_errors;
    std::vector<double> fwhm_errors;
    for (const auto& offset : sub_pixel_offsets()) {
      const Placed clean = place(sigma, offset);
      const double hfd = reference_hfd(clean.frame, clean.cx, clean.cy);
      for (int draw = 0; draw < 5; ++draw) {
        Frame noisy = clean.frame;
        for (double& v : noisy.values) {
          v += noise(random);
        }
        const auto star = noisy.measure(clean.cx - 1.2, clean.cy + 0.8);
        ASSERT_TRUE(star) << "sigma " << sigma;
        hfd_errors.push_back(relative(star->hfd_px, hfd));
        fwhm_errors.push_back(star->fwhm_px ? relative(*star->fwhm_px, kFwhmPerSigma * sigma)
                                            : std::numeric_limits<double>::infinity());
      }
    }
    ASSERT_EQ(hfd_errors.size(), 100u);
    std::sort(hfd_errors.begin(), hfd_errors.end());
    std::sort(fwhm_errors.begin(), fwhm_errors.end());
    // The 95th smallest error: 95 placements are within it.
    std::printf("%5.1f  %9.2f%%, %5.2f%%  %10.2f%%, %5.2f%%\n", sigma, 100 * hfd_errors[94],
                100 * hfd_errors[99], 100 * fwhm_errors[94], 100 * fwhm_errors[99]);
    EXPECT_LE(hfd_errors[94], 0.05) << "sigma " << sigma;
    EXPECT_LE(fwhm_errors[94], 0.05) << "sigma " << sigma;
  }
}

// SEP's radius holding half the flux within the same radius, its pixels
// cut in 25 x 25, on the background-subtracted star.
TEST(Star, HalfFluxRadiusAgreesWithSep) {
  std::printf("sigma  worst difference from SEP's flux radius\n");
  for (const double sigma : kSigmas) {
    if (sigma < 2.0) {
      continue;
    }
    double worst = 0.0;
    for (const auto& offset : sub_pixel_offsets()) {
      const Placed p = place(sigma, offset);
      const auto star = p.frame.measure(p.cx, p.cy);
      ASSERT_TRUE(star);
      std::vector<double> above(p.frame.values);
      for (double& v : above) {
        v -= kSky;
      }
      sep_image image{};
      image.data = above.data();
      image.dtype = SEP_TDOUBLE;
      image.w = static_cast<int>(kSide);
      image.h = static_cast<int>(kSide);
      image.noise_type = SEP_NOISE_NONE;
      const double half = 0.5;
      double radius = 0.0;
      short flag = 0;
      // SEP centres pixel 0 at 0; FITS pixel 1 at 1.
      ASSERT_EQ(sep_flux_radius(&image, star->cx - 1.0, star->cy - 1.0, star->inner_radius_px, 0,
                                25, 0, nullptr, &half, 1, &radius, &flag),
                0);
      worst = std::max(worst, relative(star->hfd_px / 2.0, radius));
    }
    std::printf("%5.1f  %.3f%%\n", sigma, 100 * worst);
    EXPECT_LT(worst, 0.01) << "sigma " << sigma;
  }
}

// A flat annulus r1 < r2 (a defocused star with the telescope's central
// obstruction): each pixel holds its share of the annulus's area. Half its
// flux lies within sqrt((r1^2 + r2^2) / 2).
TEST(Star, DefocusedRingsGiveTheirHfdAndNoFwhm) {
  struct Ring {
    double r1, r2;
  };
  const Ring rings[] = {{2.0, 5.0}, {3.0, 8.0}, {4.0, 6.0}, {5.0, 10.0}, {8.0, 14.0}, {6.0, 18.0}};
  for (const Ring& ring : rings) {
    const double level = kFlux / (std::numbers::pi * (ring.r2 * ring.r2 - ring.r1 * ring.r1));
    const double want = 2.0 * std::sqrt((ring.r1 * ring.r1 + ring.r2 * ring.r2) / 2.0);
    for (const auto& offset : {std::pair{0.0, 0.0}, std::pair{0.31, 0.77}, std::pair{0.5, 0.5}}) {
      Frame frame(kSide, kSide, kSky);
      const double cx = kCentre + offset.first;
      const double cy = kCentre + offset.second;
      for (long y = 1; y <= kSide; ++y) {
        for (long x = 1; x <= kSide; ++x) {
          const double x0 = x - 0.5 - cx;
          const double y0 = y - 0.5 - cy;
          frame.at(x, y) += level * (area_in_circle(x0, x0 + 1, y0, y0 + 1, ring.r2) -
                                     area_in_circle(x0, x0 + 1, y0, y0 + 1, ring.r1));
        }
      }
      // The point on the ring itself, where its brightest pixels are.
      const auto star = frame.measure(cx + 0.5 * (ring.r1 + ring.r2), cy);
      ASSERT_TRUE(star) << ring.r1 << " " << ring.r2;
      EXPECT_LT(relative(star->hfd_px, want), 0.03)
          << ring.r1 << " " << ring.r2 << ": " << star->hfd_px << " for " << want;
      EXPECT_FALSE(star->fwhm_px) << ring.r1 << " " << ring.r2 << ": " << *star->fwhm_px;
      EXPECT_LT(std::hypot(star->cx - cx, star->cy - cy), 0.05);
      EXPECT_NE(fits::star_title(star).find(" FWHM - "), std::string::npos);
    }
  }
}

// The signal to noise of a noisy star against the formula with the true
// flux and noise: flux / sqrt(flux / gain + pi R^2 x 5^2).
TEST(Star, SignalToNoiseFollowsTheFluxAndTheSkyNoise) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 5.0);
  for (const double sigma : {1.5, 3.0, 6.0}) {
    for (const double gain : {1.0, 2.5}) {
      Placed p = place(sigma, {0.3, 0.6});
      const double inner = std::max(8.0, 1.5 * reference_hfd(p.frame, p.cx, p.cy));
      for (double& v : p.frame.values) {
        v += noise(random);
      }
      const auto star = p.frame.measure(p.cx, p.cy, 1e30, gain);
      ASSERT_TRUE(star);
      const double want = kFlux / std::sqrt(kFlux / gain + std::numbers::pi * inner * inner * 25.0);
      EXPECT_LT(relative(star->snr, want), 0.05) << sigma << " " << gain << ": " << star->snr;
    }
  }
}

TEST(Star, SaturatedStarIsFlagged) {
  // A 16-bit frame with BZERO 32768: stored -32768..32767 reads 0..65535.
  const double ceiling = fits::stored_type_ceiling(16, 1.0, 32768.0);
  ASSERT_EQ(ceiling, 65535.0);
  for (const double flux : {kFlux, 5e6}) {
    Placed p{Frame(kSide, kSide, kSky), kCentre + 0.2, kCentre + 0.4};
    add_gaussian(&p.frame, p.cx, p.cy, 2.0, flux);
    for (double& v : p.frame.values) {
      const double stored = std::min(std::round(v - 32768.0), 32767.0);
      v = stored + 32768.0;
    }
    const auto star = p.frame.measure(p.cx, p.cy, ceiling);
    ASSERT_TRUE(star);
    const std::string title = fits::star_title(star);
    if (flux > kFlux) {
      EXPECT_TRUE(star->saturated);
      EXPECT_EQ(star->peak, 65535.0);
      EXPECT_NE(title.find(" peak 65535 sat bg "), std::string::npos) << title;
    } else {
      EXPECT_FALSE(star->saturated);
      EXPECT_EQ(title.find(" sat "), std::string::npos) << title;
    }
    EXPECT_LT(std::hypot(star->cx - p.cx, star->cy - p.cy), 0.05);
  }
}

// A faint star in a sky of uniform noise, with what a crowded field puts
// around it: two bright stars 20 and 30 pixels off, and a second faint star
// 9 pixels off on the other side. The star measured is the one at the
// brightest pixel near the point, its centre where it was placed, however
// the noise around it and its neighbours' light would pull a centroid that
// wanders.
TEST(Star, AFaintStarKeepsItsOwnCentreBesideNoiseAndNeighbours) {
  enum class Around { kNoise, kBrightPair, kCrowd };
  struct Case {
    const char* what;
    Around around;
    double pointer_dx, pointer_dy;
  };
  const Case cases[] = {
      {"noise alone, pointer on the star", Around::kNoise, 0.0, 0.0},
      {"noise alone, pointer 7 px off", Around::kNoise, -5.0, 5.0},
      {"bright pair, pointer on the star", Around::kBrightPair, 0.0, 0.0},
      {"bright pair, pointer 7 px off, towards them", Around::kBrightPair, 5.0, -5.0},
      {"crowd, pointer on the star", Around::kCrowd, 0.0, 0.0},
      {"crowd, pointer 7 px off, towards the faint neighbour", Around::kCrowd, -5.0, 4.7},
      {"crowd, pointer 7 px off, towards the bright pair", Around::kCrowd, 5.0, -5.0},
  };
  constexpr double kFaintX = 80.3;
  constexpr double kFaintY = 90.6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
      Frame frame(kSide, kSide, 400.0);
      std::mt19937 random(seed);
      std::uniform_int_distribution<int> noise(-40, 40);
      for (double& v : frame.values) {
        v += noise(random);
      }
      // Peak about 400 above the sky (its brightest pixel 310 to 390 with
      // the noise); the bright ones' about 2600, the faint neighbour's
      // about 250 (its brightest pixel at most 285).
      add_gaussian(&frame, kFaintX, kFaintY, 1.0, 2500.0);
      if (c.around != Around::kNoise) {
        add_gaussian(&frame, kFaintX + 19.0, kFaintY - 7.3, 1.2, 23500.0);
        add_gaussian(&frame, kFaintX + 28.7, kFaintY - 8.4, 1.2, 23500.0);
      }
      if (c.around == Around::kCrowd) {
        add_gaussian(&frame, kFaintX - 6.5, kFaintY + 6.2, 1.0, 1600.0);
      }
      const auto star = frame.measure(kFaintX + c.pointer_dx, kFaintY + c.pointer_dy);
      ASSERT_TRUE(star) << "seed " << seed;
      EXPECT_LT(std::hypot(star->cx - kFaintX, star->cy - kFaintY), 0.3)
          << "seed " << seed << ": (" << star->cx << ", " << star->cy << ")";
    }
  }
}

TEST(Star, EmptySkyHasNoStar) {
  const Frame flat(kSide, kSide, kSky);
  Frame noisy(kSide, kSide, kSky);
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 5.0);
  for (double& v : noisy.values) {
    v += noise(random);
  }
  for (const double at : {30.0, 120.0, 200.5, 1.0}) {
    EXPECT_FALSE(flat.measure(at, at));
    EXPECT_FALSE(noisy.measure(at, at + 7.0)) << at;
  }
  EXPECT_EQ(fits::star_title(flat.measure(120.0, 120.0)), " - no star");
  // Off the frame altogether.
  EXPECT_FALSE(flat.measure(-500.0, 20.0));
  EXPECT_FALSE(flat.measure(kNan, 20.0));
}

// A blank column beside the star and through it, and the star on the
// frame's edges and corner: a measurement from the pixels there.
TEST(Star, BlankColumnsAndFrameEdgesStillMeasure) {
  struct Case {
    double cx, cy;
    long blank_column;  // 0: none
  };
  const Case cases[] = {
      {120.3, 120.6, 122}, {120.3, 120.6, 120}, {120.3, 120.6, 119}, {1.4, 80.2, 0},
      {80.7, 1.0, 0},      {239.6, 239.9, 0},   {1.0, 1.0, 0},       {2.2, 3.1, 3},
  };
  for (const Case& c : cases) {
    Frame frame(kSide, kSide, kSky);
    add_gaussian(&frame, c.cx, c.cy, 2.0, kFlux);
    if (c.blank_column != 0) {
      for (long y = 1; y <= kSide; ++y) {
        frame.at(c.blank_column, y) = kNan;
      }
    }
    // What is left of the star is what the centroid weighs: the
    // flux-weighted centre of the pixels there.
    double sum = 0.0;
    double sum_x = 0.0;
    double sum_y = 0.0;
    for (long y = 1; y <= kSide; ++y) {
      for (long x = 1; x <= kSide; ++x) {
        const double v = frame.at(x, y) - kSky;
        if (!std::isnan(v)) {
          sum += v;
          sum_x += v * x;
          sum_y += v * y;
        }
      }
    }
    const auto star = frame.measure(c.cx, c.cy);
    ASSERT_TRUE(star) << c.cx << ", " << c.cy;
    EXPECT_LT(std::hypot(star->cx - sum_x / sum, star->cy - sum_y / sum), 0.05)
        << c.cx << ", " << c.cy;
    EXPECT_TRUE(std::isfinite(star->hfd_px) && star->hfd_px > 1.0) << star->hfd_px;
    EXPECT_TRUE(std::isfinite(star->snr) && star->snr > 0.0);
    EXPECT_TRUE(std::isfinite(star->background));
    EXPECT_EQ(fits::star_title(star).find("nan"), std::string::npos);
  }
}

// Single-precision boxes (a BITPIX -32 frame read as it is stored) measure
// as double boxes do, and a box that is part of a wider buffer reads
// through its stride.
TEST(Star, FloatBoxesAndStridesMeasureTheSame) {
  const Placed p = place(2.5, {0.37, 0.81});
  const fits::FrameBox part{40, 50, 150, 140};
  std::vector<float> floats(p.frame.values.begin(), p.frame.values.end());
  const fits::SampleBox<double> doubles_box{
      p.frame.values.data() + (part.first_y - 1) * kSide + (part.first_x - 1),
      part.width,
      part.height,
      kSide,
      part.first_x,
      part.first_y};
  const fits::SampleBox<float> floats_box{
      floats.data() + (part.first_y - 1) * kSide + (part.first_x - 1),
      part.width,
      part.height,
      kSide,
      part.first_x,
      part.first_y};
  const auto from_doubles = fits::measure_star(doubles_box, p.cx, p.cy, {1e30, 1.0});
  const auto from_floats = fits::measure_star(floats_box, p.cx, p.cy, {1e30, 1.0});
  ASSERT_TRUE(from_doubles && from_floats);
  EXPECT_LT(std::hypot(from_doubles->cx - p.cx, from_doubles->cy - p.cy), 0.05);
  EXPECT_NEAR(from_floats->cx, from_doubles->cx, 1e-3);
  EXPECT_NEAR(from_floats->cy, from_doubles->cy, 1e-3);
  EXPECT_NEAR(from_floats->hfd_px, from_doubles->hfd_px, 1e-3);
  ASSERT_TRUE(from_floats->fwhm_px && from_doubles->fwhm_px);
  EXPECT_NEAR(*from_floats->fwhm_px, *from_doubles->fwhm_px, 1e-3);
}

TEST(StarTitle, ReadsAsTheTitleShowsIt) {
  fits::Star star;
  star.cx = 1023.46;
  star.cy = 7.04;
  star.hfd_px = 4.126;
  star.fwhm_px = 3.3349;
  star.peak = 12345.678;
  star.background = 1001.25;
  star.snr = 211.5;
  EXPECT_EQ(fits::star_title(star),
            " - star (1023.5, 7.0) HFD 4.13 FWHM 3.33 peak 12345.68 bg 1001.25 SNR 212");
  star.fwhm_px.reset();
  star.saturated = true;
  star.peak = 65535.0;
  star.background = 1.0e-3;
  star.snr = 4.4;
  EXPECT_EQ(fits::star_title(star),
            " - star (1023.5, 7.0) HFD 4.13 FWHM - peak 65535 sat bg 0.001 SNR 4");
  EXPECT_EQ(fits::star_title(std::nullopt), " - no star");
}

TEST(StoredTypeCeiling, LargestPhysicalValue) {
  struct Case {
    int bitpix;
    double bscale, bzero, want;
  };
  const Case cases[] = {
      {8, 1.0, 0.0, 255.0},
      {8, 1.0, -128.0, 127.0},
      {16, 1.0, 0.0, 32767.0},
      {16, 1.0, 32768.0, 65535.0},
      {16, 2.0, 100.0, 65634.0},
      {16, -1.0, 0.0, 32768.0},
      {32, 1.0, 2147483648.0, 4294967295.0},
      {-32, 1.0, 0.0, FLT_MAX},
      {-64, 1.0, 0.0, DBL_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fits::stored_type_ceiling(c.bitpix, c.bscale, c.bzero), c.want) << c.bitpix;
  }
  EXPECT_EQ(fits::stored_type_ceiling(12, 1.0, 0.0), std::numeric_limits<double>::infinity());
}

TEST(StarBox, ReachesEightyPixelsWithinTheFrame) {
  struct Case {
    double x, y;
    long width, height;
    fits::FrameBox want;
  };
  const Case cases[] = {
      {500.0, 400.0, 6248, 4176, {420, 320, 161, 161}},
      {500.4, 400.6, 6248, 4176, {420, 321, 161, 161}},
      {1.0, 1.0, 6248, 4176, {1, 1, 81, 81}},
      {6248.0, 4176.0, 6248, 4176, {6168, 4096, 81, 81}},
      {0.2, 50.0, 100, 100, {1, 1, 80, 100}},
      {20.0, 20.0, 30, 40, {1, 1, 30, 40}},
      {-81.0, 20.0, 100, 100, {1, 1, 0, 0}},
      {181.0, 20.0, 100, 100, {1, 1, 0, 0}},
      {kNan, 20.0, 100, 100, {1, 1, 0, 0}},
      {1e300, 20.0, 100, 100, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    const fits::FrameBox box = fits::star_box(c.x, c.y, c.width, c.height);
    EXPECT_EQ(box.width, c.want.width) << c.x << ", " << c.y;
    EXPECT_EQ(box.height, c.want.height) << c.x << ", " << c.y;
    if (c.want.width != 0) {
      EXPECT_EQ(box.first_x, c.want.first_x) << c.x << ", " << c.y;
      EXPECT_EQ(box.first_y, c.want.first_y) << c.x << ", " << c.y;
    }
  }
}

TEST(StarBox, ReadsEachRowOfTheBoxOnceAndPassesOnAFailure) {
  const fits::FrameBox box{5, 9, 4, 3};
  std::vector<long> rows;
  const auto read = [&](long x, long y, long count, double* out) -> std::optional<common::Error> {
    EXPECT_EQ(x, 4);  // 0-based
    EXPECT_EQ(count, 4);
    rows.push_back(y);
    for (long k = 0; k < count; ++k) {
      out[k] = 100.0 * y + x + k;
    }
    return std::nullopt;
  };
  const auto samples = fits::read_star_box(box, read);
  ASSERT_TRUE(samples.ok());
  EXPECT_EQ(rows, (std::vector<long>{8, 9, 10}));
  const fits::SampleBox<double> view = samples->view();
  EXPECT_EQ(view.origin_x, 5);
  EXPECT_EQ(view.origin_y, 9);
  EXPECT_EQ(view.samples[2 * view.stride + 3], 1007.0);

  int reads = 0;
  const auto failing = [&](long, long, long, double*) -> std::optional<common::Error> {
    return ++reads == 2 ? std::optional<common::Error>(common::Error{"the disk is gone"})
                        : std::nullopt;
  };
  const auto failed = fits::read_star_box(box, failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().why, "the disk is gone");
  EXPECT_EQ(reads, 2);
  reads = 0;
  const auto measured = fits::measure_star_at(6.0, 10.0, 100, 100, {}, failing);
  EXPECT_FALSE(measured.ok());
}

}  // namespace
