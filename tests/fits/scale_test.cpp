// The scales and limits a frame is shown in: the grey level of each sample
// of a frame made under every scale, worked out here from the scales'
// formulas and Morvik's ramp; the central percentages of a frame of known
// histogram; which 16-bit frames need a view; and the scale named in --at's
// lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fits/frame_maker.h"
#include "fits/frame_range.h"
#include "memory_run.h"
#include "program_runner.h"
#include "tests/support/fits_writer.h"

namespace {

using fits::Scale;
using fits_test::ImageSpec;
using fits_test::Scratch;

// The scales' curves for x from 0 to 1, as written for astronomers.
double curve(Scale scale, double x) {
  switch (scale) {
    case Scale::kSqrt:
      return std::sqrt(x);
    case Scale::kLog:
      return std::log10(1000.0 * x + 1.0) / std::log10(1000.0);
    case Scale::kAsinh:
      return std::asinh(10.0 * x) / 3.0;
    default:
      return x;
  }
}

// Morvik's ramp: sample s shows grey (s - min) / 2^(exp - 4), 0 to 15.
int ramp_level(long sample, int min, int exp) {
  if (sample < min) {
    return 0;
  }
  return static_cast<int>(std::min<long>(15, (sample - min) >> (exp - 4)));
}

// The grey a value is shown in between the limits low .. high: its place
// y on the scale, taken onto view samples 0 .. 4095 by rounding, then
// through the ramp Morvik is given for them (min 0, exp 12).
int scaled_level(Scale scale, double value, double low, double high) {
  const double x = std::clamp((value - low) / (high - low), 0.0, 1.0);
  const double y = std::min(1.0, curve(scale, x));
  return ramp_level(std::lround(4095.0 * y), 0, 12);
}

struct Shown {
  std::unique_ptr<fits::Frame> frame;
  viewer::Settings settings;
};

Shown shown(const std::string& path, Scale scale, const std::string& limits) {
  fits::FrameLook look;
  look.options.scale = scale;
  look.options.limits = *fits::limits_named(limits);
  common::Result<std::unique_ptr<fits::Frame>> made =
      fits::make_frame(fits::FrameEntry{path, 0}, 0, look);
  EXPECT_TRUE(made) << made.error().why;
  if (!made) {
    return {};
  }
  const std::string label = "frame";
  Shown s;
  s.settings = fits::frame_settings(**made, label, (*made)->range);
  s.frame = std::move(*made);
  return s;
}

// The grey of FITS pixel (x, y), 0-based, as the frame's source hands it to
// the pager: its view row height - 1 - y.
int shown_level(const Shown& s, long x, long y) {
  const long row = s.frame->plan.shape.height - 1 - y;
  const std::optional<std::array<std::uint8_t, 2>> bytes =
      s.frame->source->sample_bytes(static_cast<int>(x), static_cast<int>(row));
  EXPECT_TRUE(bytes.has_value());
  const auto sample = static_cast<std::int16_t>(((*bytes)[0] << 8) | (*bytes)[1]);
  return ramp_level(sample, s.settings.min, s.settings.exp);
}

constexpr Scale kCurves[] = {Scale::kLinear, Scale::kSqrt, Scale::kLog, Scale::kAsinh};

TEST(Scales, EachCurveGivesTheGreysOfItsFormula) {
  Scratch scratch;
  // Float values from -20 to 107.5, beyond both limits 0 .. 100.
  const auto value = [](long x, long y) { return -20.0 + 2.0 * static_cast<double>(x) + 0.5 * y; };
  ImageSpec floats;
  floats.bitpix = -32;
  floats.width = 64;
  floats.height = 4;
  floats.stored = value;
  const std::string float_path = scratch.file("float.fits");
  fits_test::write_fits(float_path, floats);
  // Physical values 4 v + 400 stored as 16-bit samples below BZERO 32768:
  // between limits 400 .. 800 they stand where v stands between 0 .. 100.
  ImageSpec sixteen = floats;
  sixteen.bitpix = 16;
  sixteen.bzero = 32768;
  sixteen.stored = [&value](long x, long y) { return 4.0 * value(x, y) + 400.0 - 32768.0; };
  const std::string sixteen_path = scratch.file("sixteen.fits");
  fits_test::write_fits(sixteen_path, sixteen);

  for (const Scale scale : kCurves) {
    SCOPED_TRACE(fits::scale_name(scale));
    const Shown f = shown(float_path, scale, "0,100");
    ASSERT_TRUE(f.frame);
    const Shown s = shown(sixteen_path, scale, "400,800");
    ASSERT_TRUE(s.frame);
    EXPECT_TRUE(s.frame->plan.view);
    for (long x = 0; x < floats.width; ++x) {
      for (long y = 0; y < floats.height; ++y) {
        const int want = scaled_level(scale, value(x, y), 0.0, 100.0);
        ASSERT_EQ(shown_level(f, x, y), want) << "float (" << x << ", " << y << ")";
        ASSERT_EQ(shown_level(s, x, y), want) << "16-bit (" << x << ", " << y << ")";
      }
    }
  }
}

TEST(Scales, CurvesDifferWhereTheyShould) {
  // The middle of the limits: linear grey 8, sqrt round(4095 x 0.7071) =
  // 2896 (11), log round(4095 x 0.8999) = 3685 (14), asinh round(4095 x
  // 0.7690) = 3149 (12).
  EXPECT_EQ(scaled_level(Scale::kLinear, 50, 0, 100), 8);
  EXPECT_EQ(scaled_level(Scale::kSqrt, 50, 0, 100), 11);
  EXPECT_EQ(scaled_level(Scale::kLog, 50, 0, 100), 14);
  EXPECT_EQ(scaled_level(Scale::kAsinh, 50, 0, 100), 12);
}

TEST(Scales, HistogramEqualisationGivesEachValueItsShare) {
  Scratch scratch;
  // 100 pixels: 50 at 0, 20 at 10, 20 at 20, 10 at 100.
  const auto value = [](long x, long y) {
    const long k = y * 10 + x;
    return k < 50 ? 0.0 : k < 70 ? 10.0 : k < 90 ? 20.0 : 100.0;
  };
  ImageSpec plain;
  plain.width = 10;
  plain.height = 10;
  plain.stored = value;
  // The same physical values stored as (v - 32768) / 2 under BSCALE 2 and
  // BZERO 32768: the equalisation is found in stored units and shown in
  // physical ones.
  ImageSpec scaled = plain;
  scaled.bscale = 2;
  scaled.bzero = 32768;
  scaled.stored = [&value](long x, long y) { return (value(x, y) - 32768.0) / 2.0; };
  for (const ImageSpec& spec : {plain, scaled}) {
    SCOPED_TRACE(spec.bscale ? "BSCALE 2" : "plain");
    const std::string path = scratch.file("histogram.fits");
    fits_test::write_fits(path, spec);
    const Shown s = shown(path, Scale::kHistEq, "minmax");
    ASSERT_TRUE(s.frame);
    EXPECT_TRUE(s.frame->plan.view);
    for (long x = 0; x < 10; ++x) {
      for (long y = 0; y < 10; ++y) {
        long at_or_below = 0;
        for (long k = 0; k < 100; ++k) {
          at_or_below += value(k % 10, k / 10) <= value(x, y) ? 1 : 0;
        }
        const int want = ramp_level(std::lround(4095.0 * at_or_below / 100.0), 0, 12);
        ASSERT_EQ(shown_level(s, x, y), want) << "(" << x << ", " << y << ")";
      }
    }
    // 0 is half the frame: grey 8; 100 the top.
    EXPECT_EQ(shown_level(s, 0, 0), 8);
    EXPECT_EQ(shown_level(s, 9, 9), 15);
  }
}

TEST(Limits, CentralPercentOfAKnownHistogram) {
  Scratch scratch;
  // 1000 pixels holding each of 0 .. 999 once, in a shuffled order (7 k mod
  // 1000 for pixel k): the central P percent leaves c = floor(1000 (100 -
  // P) / 200) values out at each end, so runs from c to 999 - c.
  ImageSpec spec;
  spec.bitpix = -32;
  spec.width = 40;
  spec.height = 25;
  spec.stored = [](long x, long y) { return static_cast<double>((7 * (y * 40 + x)) % 1000); };
  const std::string path = scratch.file("thousand.fits");
  fits_test::write_fits(path, spec);
  struct Case {
    const char* limits;
    double low;
    double high;
  };
  const Case cases[] = {
      {"100%", 0, 999}, {"99.5%", 2, 997}, {"99%", 5, 994}, {"90%", 50, 949}, {"1%", 495, 504},
  };
  common::Result<std::unique_ptr<fits::FitsImage>> image = fits::FitsImage::open(path);
  ASSERT_TRUE(image) << image.error().why;
  (*image)->use_values(fits::Values::kPhysical);
  const fits::ViewShape shape{40, 25, 1, 1};
  for (const Case& c : cases) {
    const common::Result<fits::Range> range =
        fits::limits_range(**image, shape, *fits::limits_named(c.limits), false);
    ASSERT_TRUE(range) << range.error().why;
    EXPECT_EQ(range->z1, c.low) << c.limits;
    EXPECT_EQ(range->z2, c.high) << c.limits;
  }
}

TEST(Limits, OutliersOutsideTheCentralPercent) {
  Scratch scratch;
  // 16-bit, BZERO 32768: 990 sky pixels at physical 1000 .. 1009 (99 of
  // each), 5 cold at 10 and 5 hot at 60000. 99% leaves 5 out at each end:
  // the cold and the hot ones, so the limits are the sky's 1000 .. 1009, in
  // stored units 1000 - 32768 .. 1009 - 32768.
  ImageSpec spec;
  spec.width = 100;
  spec.height = 10;
  spec.bzero = 32768;
  spec.stored = [](long x, long y) {
    const long k = y * 100 + x;
    const double physical = k % 200 == 3 ? 10.0 : k % 200 == 7 ? 60000.0 : 1000.0 + k % 10;
    return physical - 32768.0;
  };
  const std::string path = scratch.file("outliers.fits");
  fits_test::write_fits(path, spec);
  const Shown s = shown(path, Scale::kLinear, "99%");
  ASSERT_TRUE(s.frame);
  EXPECT_EQ(s.frame->range.z1, 1000 - 32768);
  EXPECT_EQ(s.frame->range.z2, 1009 - 32768);
  // A percentage is not a range the ramp holds: a view, through 0 .. 4095.
  EXPECT_TRUE(s.frame->plan.view);
  EXPECT_EQ(s.settings.min, 0);
  EXPECT_EQ(s.settings.exp, 12);
}

TEST(Limits, SixteenBitFramesShownAsTheyAreOnlyWhenTheRampHoldsThem) {
  Scratch scratch;
  ImageSpec spec;
  spec.width = 30;
  spec.height = 20;
  spec.bzero = 32768;
  spec.stored = [](long x, long y) { return 1000.0 + x + 30.0 * y - 32768.0; };
  const std::string path = scratch.file("u16.fits");
  fits_test::write_fits(path, spec);
  struct Case {
    Scale scale;
    const char* limits;
    bool view;
    int min;  // Morvik's ramp, in stored units for the frame as it is
    int exp;
  };
  // 1024 .. 2048 is 2^10 wide from a whole stored value, 1000 - 32768;
  // 1000 .. 2000 is not a power of two wide, 1000.5 not a whole value.
  const Case cases[] = {
      {Scale::kLinear, "minmax", false, 1000 - 32768, 10},
      {Scale::kLinear, "1000,2024", false, 1000 - 32768, 10},
      {Scale::kLinear, "1000,2000", true, 0, 12},
      {Scale::kLinear, "1000.5,2024.5", true, 0, 12},
      {Scale::kLinear, "50%", true, 0, 12},
      {Scale::kSqrt, "1000,2024", true, 0, 12},
      {Scale::kHistEq, "zscale", true, 0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(fits::scale_name(c.scale)) + " " + c.limits);
    const Shown s = shown(path, c.scale, c.limits);
    ASSERT_TRUE(s.frame);
    EXPECT_EQ(s.frame->plan.view, c.view);
    EXPECT_EQ(s.settings.min, c.min);
    EXPECT_EQ(s.settings.exp, c.exp);
  }
  // Shown linearly in a view from 1000 to 2000: pixel (10, 10) is 1310,
  // 0.31 of the way, round(4095 x 0.31) = 1269, grey 4.
  const Shown s = shown(path, Scale::kLinear, "1000,2000");
  ASSERT_TRUE(s.frame);
  EXPECT_EQ(shown_level(s, 10, 10), 4);
}

TEST(Limits, PrintOfAScaledSixteenBitFrameNeedsAViewFile) {
  Scratch scratch;
  ImageSpec spec;
  spec.width = 30;
  spec.height = 20;
  spec.stored = [](long x, long y) { return static_cast<double>(x + 30 * y); };
  const std::string path = scratch.file("s16.fits");
  fits_test::write_fits(path, spec);
  const fits_test::Outcome o = fits_test::run_in_memory({"--print", "--scale", "log", path});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "morvik-fits: " + path +
                       ": Morvik needs a view of it (the log scale): --print needs --view "
                       "VIEWFILE to write it to\n");
  const std::string view = scratch.file("v.raw");
  const fits_test::Outcome viewed = fits_test::run_in_memory(
      {"--print", "--scale", "log", "--limits", "0,599", "--view", view, path});
  EXPECT_EQ(viewed.status, 0) << viewed.err;
  EXPECT_EQ(viewed.out,
            "30 x 20, BITPIX 16: shown as 30 x 20; view samples 0..4095 span physical "
            "0 .. 599 in the log scale; --fit shows it whole, each pixel 21 times\n"
            "Morvik M 30 20 " +
                view + " 0 12 0\n");
}

TEST(Scales, AtLinesNameTheScaleAfterTheValue) {
  Scratch scratch;
  ImageSpec spec;
  spec.bitpix = -32;
  spec.width = 5;
  spec.height = 4;
  spec.stored = [](long x, long y) { return 10.0 * x + y + 0.5; };
  const std::string path = scratch.file("at.fits");
  fits_test::write_fits(path, spec);
  struct Case {
    const char* scale;
    std::string words;
  };
  const Case cases[] = {{"linear", ""},
                        {"sqrt", " - sqrt"},
                        {"log", " - log"},
                        {"asinh", " - asinh"},
                        {"histeq", " - histeq"}};
  for (const Case& c : cases) {
    const fits_test::Outcome o =
        fits_test::run_in_memory({"--at", "3,2", "--scale", c.scale, path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, path + " - (3, 2) = 21.5" + c.words + "\n") << c.scale;
  }
}

}  // namespace
