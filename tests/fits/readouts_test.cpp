// The title's readouts beside the value, morvik-fits run in this process on
// the memory drivers: the sky under the pointer (a TAN frame, the formulas
// written here), the star under it, s turning the star on and off, and what
// the run says of a WCS it cannot use; --header against the file's bytes;
// and the star's frame facts read from the header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fits/fits_image.h"
#include "fits/readout_star.h"
#include "memory_run.h"
#include "program_runner.h"
#include "solved_frames.h"
#include "tests/support/fits_writer.h"
#include "viewer/display/display.h"

namespace {

using fits_test::Outcome;
using fits_test::Scratch;

using fits_test::card;
using fits_test::quoted;
using fits_test::Tan;

// 80 x 60 16-bit pixels, BZERO 32768: a sky of 1000 and one star of peak
// 20000 above it, sigma 1.5 px, centred on FITS pixel (50, 25), values
// rounded to whole counts (and so symmetric about that pixel).
constexpr long kWidth = 80;
constexpr long kHeight = 60;
constexpr double kStarX = 50.0;
constexpr double kStarY = 25.0;

double physical(long x, long y) {
  const double dx = static_cast<double>(x + 1) - kStarX;
  const double dy = static_cast<double>(y + 1) - kStarY;
  return 1000.0 + std::round(20000.0 * std::exp(-(dx * dx + dy * dy) / (2.0 * 1.5 * 1.5)));
}

std::string solved_frame(const Scratch& scratch, const std::vector<std::string>& cards) {
  std::string path = scratch.file("solved.fits");
  fits_test::ImageSpec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.bzero = 32768;
  spec.stored = [](long x, long y) { return physical(x, y) - 32768.0; };
  spec.cards = cards;
  fits_test::write_fits(path, spec);
  return path;
}

// The titles a run gives with the pointer at a screen point, one when each
// key of `keys` arrives and one at the stop after them.
struct Titled {
  Outcome outcome;
  std::vector<std::string> titles;
};
Titled titles_of(const std::vector<std::string>& args, display::ScreenPoint pointer,
                 const std::string& keys = "") {
  fits_test::MemoryRun run;
  run.window.keep_titles_at(pointer);
  run.window.keys().keys(keys).stop();
  Titled titled;
  titled.outcome = run(args);
  titled.titles = run.window.titles();
  return titled;
}

std::string value_words(long x, long y) {
  char text[64];
  std::snprintf(text, sizeof text, "(%ld, %ld) = %.7g", x, y, physical(x - 1, y - 1));
  return text;
}

// Screen row 20 is the picture's top.
constexpr int kTop = 20;

TEST(SkyReadout, TheTitleReadsTheSkyAtThePixelTheBlockOrTheRepeatedPixel) {
  Scratch scratch;
  const Tan tan;
  const std::string path = solved_frame(scratch, tan.cards());
  struct Case {
    const char* what;
    std::vector<std::string> options;
    display::ScreenPoint pointer;
    std::string words;
  };
  // In blocks of 4: block column 3 is pixels 13..16 (centre 14.5); the
  // view's 15 rows of blocks put block row 14 (pixels 57..60) at the top,
  // so screen row 20 + 5 is block row 9, pixels 37..40 (centre 38.5).
  const auto block_words = [](long x1, long x2, long y1, long y2) {
    double sum = 0.0;
    for (long y = y1; y <= y2; ++y) {
      for (long x = x1; x <= x2; ++x) {
        sum += physical(x - 1, y - 1);
      }
    }
    char text[64];
    std::snprintf(text, sizeof text, "(%ld..%ld, %ld..%ld) = %.7g", x1, x2, y1, y2,
                  sum / static_cast<double>((x2 - x1 + 1) * (y2 - y1 + 1)));
    return std::string(text);
  };
  const Case cases[] = {
      {"as it is, top left", {}, {0, kTop}, value_words(1, 60) + tan.words(1, 60)},
      {"as it is, bottom right", {}, {79, kTop + 59}, value_words(80, 1) + tan.words(80, 1)},
      {"as it is, inside", {}, {17, kTop + 21}, value_words(18, 39) + tan.words(18, 39)},
      {"blocks of 4",
       {"--block", "4"},
       {3, kTop + 5},
       block_words(13, 16, 37, 40) + tan.words(14.5, 38.5)},
      // In blocks of 7 the last column (78..80) and the top row (57..60) are
      // clipped: the sky at the clipped block's centre.
      {"blocks of 7, clipped",
       {"--block", "7"},
       {11, kTop},
       block_words(78, 80, 57, 60) + tan.words(79.0, 58.5)},
      // --fit repeats each pixel 7 times (80 x 60 in 640 x 460).
      {"repeated 7 times",
       {"--fit"},
       {7 * 9 + 6, kTop + 7 * 2},
       value_words(10, 58) + tan.words(10, 58)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    const Titled run = titles_of(args, c.pointer);
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
    EXPECT_EQ(run.outcome.err, "");
    ASSERT_FALSE(run.titles.empty());
    EXPECT_EQ(run.titles.front(), "Morvik - " + path + " - " + c.words);
  }
}

TEST(SkyReadout, CursorModeReadsTheSkyUnderTheCrosshair) {
  Scratch scratch;
  const Tan tan;
  const std::string path = solved_frame(scratch, tan.cards());
  // The pointer off the picture (on the status rows): the title follows
  // the crosshair, which starts at the top-left pixel and moves 10 pixels
  // a key.
  const Titled run = titles_of({path}, {5, 5}, "+62/");
  EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
  ASSERT_EQ(run.titles.size(), 5U);
  const std::string plain = "Morvik - " + path;
  EXPECT_EQ(run.titles[0], plain);
  EXPECT_EQ(run.titles[1], plain + " - " + value_words(1, 60) + tan.words(1, 60));
  EXPECT_EQ(run.titles[2], plain + " - " + value_words(11, 60) + tan.words(11, 60));
  EXPECT_EQ(run.titles[3], plain + " - " + value_words(11, 50) + tan.words(11, 50));
}

TEST(SkyReadout, AFrameWithoutWcsReadsTheValueAlone) {
  Scratch scratch;
  const std::string path = solved_frame(scratch, {});
  const Titled run = titles_of({path}, {17, kTop + 21});
  EXPECT_EQ(run.outcome.err, "");
  ASSERT_FALSE(run.titles.empty());
  EXPECT_EQ(run.titles.front(), "Morvik - " + path + " - " + value_words(18, 39));
}

// A WCS that cannot be used is said once, at the start, and adds nothing.
TEST(SkyReadout, AWcsRefusedIsOneLineAndAddsNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> cards;
  };
  Tan singular;
  singular.cd12 = singular.cd11;
  singular.cd22 = singular.cd21;
  std::vector<std::string> unknown = Tan().cards();
  unknown[0] = card("CTYPE1", quoted("RA---XYZ"));
  unknown[1] = card("CTYPE2", quoted("DEC--XYZ"));
  const Case cases[] = {{"singular CD", singular.cards()}, {"unknown projection", unknown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const std::string path = solved_frame(scratch, c.cards);
    const Titled run = titles_of({path}, {17, kTop + 21});
    EXPECT_EQ(run.outcome.status, 0);
    const std::string start = "morvik-fits: " + path + ": no sky coordinates: ";
    EXPECT_EQ(run.outcome.err.substr(0, start.size()), start) << run.outcome.err;
    EXPECT_GT(run.outcome.err.size(), start.size() + 1) << "no reason given";
    EXPECT_EQ(run.outcome.err.find('\n'), run.outcome.err.size() - 1) << run.outcome.err;
    ASSERT_FALSE(run.titles.empty());
    EXPECT_EQ(run.titles.front(), "Morvik - " + path + " - " + value_words(18, 39));
  }
}

// The star part: " - star (cx, cy) HFD d FWHM f peak p bg b SNR s".
const std::regex kStarPart(
    R"( - star \(([0-9.]+), ([0-9.]+)\) HFD [0-9.]+ FWHM [0-9.]+ peak ([0-9.e+]+) bg ([0-9.e+]+) SNR [0-9]+$)");

// With the star on, the title reads the star nearest the point and the sky
// at its centroid, not at the pointer; s turns it off and on again.
TEST(StarReadout, StarOnReadsTheStarAndTheSkyAtItsCentroid) {
  Scratch scratch;
  const Tan tan;
  const std::string path = solved_frame(scratch, tan.cards());
  // Pointer on FITS pixel (47, 27): 3 left of the star and 2 above.
  const display::ScreenPoint pointer{46, kTop + 60 - 27};
  const std::string value = "Morvik - " + path + " - " + value_words(47, 27);
  const std::string at_pointer = value + tan.words(47, 27);
  const std::string star_sky = value + tan.words(kStarX, kStarY);
  const auto check_star = [&](const std::string& title) {
    ASSERT_EQ(title.substr(0, star_sky.size()), star_sky) << title;
    std::smatch m;
    const std::string rest = title.substr(star_sky.size());
    ASSERT_TRUE(std::regex_match(rest, m, kStarPart)) << rest;
    EXPECT_EQ(m[1].str(), "50.0");
    EXPECT_EQ(m[2].str(), "25.0");
    EXPECT_EQ(m[3].str(), "21000");  // the star's centre pixel
    EXPECT_EQ(m[4].str(), "1000");
  };
  {
    SCOPED_TRACE("--star, then s twice");
    const Titled run = titles_of({"--star", path}, pointer, "ss");
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
    ASSERT_EQ(run.titles.size(), 3U);
    check_star(run.titles[0]);
    EXPECT_EQ(run.titles[1], at_pointer);
    check_star(run.titles[2]);
  }
  {
    SCOPED_TRACE("S without --star, in blocks of 4");
    // Block column 11 is pixels 45..48, block row 6 pixels 25..28: the
    // block's centre (46.5, 26.5) is near the star.
    const display::ScreenPoint block{11, kTop + 14 - 6};
    const Titled run = titles_of({"--block", "4", path}, block, "S");
    ASSERT_EQ(run.titles.size(), 2U);
    EXPECT_NE(run.titles[0].find(tan.words(46.5, 26.5)), std::string::npos) << run.titles[0];
    EXPECT_EQ(run.titles[0].find(" - star"), std::string::npos) << run.titles[0];
    const std::size_t sky = run.titles[1].find(tan.words(kStarX, kStarY));
    ASSERT_NE(sky, std::string::npos) << run.titles[1];
    std::smatch m;
    const std::string rest = run.titles[1].substr(sky + tan.words(kStarX, kStarY).size());
    ASSERT_TRUE(std::regex_match(rest, m, kStarPart)) << rest;
    EXPECT_EQ(m[1].str(), "50.0");
    EXPECT_EQ(m[2].str(), "25.0");
  }
}

// s and S flip the switch; Morvik's keys and the other letters leave it.
TEST(StarReadout, SwitchKeyIsSAndSAlone) {
  for (const int key : std::initializer_list<int>{'s', 'S'}) {
    bool on = false;
    EXPECT_TRUE(fits::star_switch_key(key, &on)) << key;
    EXPECT_TRUE(on) << key;
    EXPECT_TRUE(fits::star_switch_key(key, &on)) << key;
    EXPECT_FALSE(on) << key;
  }
  for (const int key : std::initializer_list<int>{'q', 'd', 'z', 'x', '+', '-', '2', '4', '6', '8',
                                                  '/', 'n', 'p', 'b', 'r', 't', 'a', 0, 27}) {
    bool on = true;
    EXPECT_FALSE(fits::star_switch_key(key, &on)) << key;
    EXPECT_TRUE(on) << key;
  }
}

TEST(StarReadout, EmptySkyReadsNoStar) {
  Scratch scratch;
  const std::string path = scratch.file("flat.fits");
  fits_test::ImageSpec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.bzero = 32768;
  spec.stored = [](long x, long y) {
    return 1000.0 + static_cast<double>((x * 7 + y * 3) % 5) - 32768.0;
  };
  fits_test::write_fits(path, spec);
  const Titled run = titles_of({"--star", path}, {10, kTop + 10});
  ASSERT_FALSE(run.titles.empty());
  const std::string end = " - no star";
  ASSERT_GE(run.titles.front().size(), end.size());
  EXPECT_EQ(run.titles.front().substr(run.titles.front().size() - end.size()), end)
      << run.titles.front();
}

// What the star needs of the frame: its saturation from SATURATE, else
// DATAMAX, else the stored type's largest physical value; its gain from
// GAIN, else 1.
TEST(StarFrame, SaturationAndGainFromTheHeader) {
  struct Case {
    const char* what;
    int bitpix;
    std::optional<double> bzero;
    std::optional<double> bscale;
    std::vector<std::string> cards;
    double saturation;
    double gain;
  };
  const Case cases[] = {
      {"16-bit, BZERO 32768", 16, 32768, std::nullopt, {}, 32767.0 + 32768.0, 1.0},
      {"16-bit signed", 16, std::nullopt, std::nullopt, {}, 32767.0, 1.0},
      {"16-bit, BSCALE 2 BZERO 100", 16, 100, 2, {}, 32767.0 * 2 + 100, 1.0},
      {"8-bit", 8, std::nullopt, std::nullopt, {}, 255.0, 1.0},
      {"SATURATE", 16, 32768, std::nullopt, {card("SATURATE", "60000.")}, 60000.0, 1.0},
      {"DATAMAX", 16, 32768, std::nullopt, {card("DATAMAX", "50000.")}, 50000.0, 1.0},
      {"SATURATE before DATAMAX",
       16,
       32768,
       std::nullopt,
       {card("DATAMAX", "50000."), card("SATURATE", "61000.")},
       61000.0,
       1.0},
      {"GAIN", 16, 32768, std::nullopt, {card("GAIN", "1.85")}, 65535.0, 1.85},
      {"GAIN not a number", 16, 32768, std::nullopt, {card("GAIN", quoted("high"))}, 65535.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const std::string path = scratch.file("f.fits");
    fits_test::ImageSpec spec;
    spec.bitpix = c.bitpix;
    spec.width = 4;
    spec.height = 3;
    spec.bzero = c.bzero;
    spec.bscale = c.bscale;
    spec.stored = [](long x, long y) { return static_cast<double>(x + y); };
    spec.cards = c.cards;
    fits_test::write_fits(path, spec);
    const auto image = fits::FitsImage::open(path);
    ASSERT_TRUE(image) << image.error().why;
    EXPECT_DOUBLE_EQ((*image)->facts().saturation, c.saturation);
    EXPECT_DOUBLE_EQ((*image)->facts().gain, c.gain);
  }
}

// The header's cards from the file's own bytes: 80 a card from `start`, up
// to and with END, trailing spaces removed; and where the HDU's data ends
// (its header rounded up to 2880-byte blocks, with no data).
std::string cards_from(const std::string& bytes, std::size_t start, std::size_t* end) {
  std::string text;
  for (std::size_t at = start; at + 80 <= bytes.size(); at += 80) {
    std::string c = bytes.substr(at, 80);
    const std::size_t last = c.find_last_not_of(' ');
    c.erase(last == std::string::npos ? 0 : last + 1);
    text += c + "\n";
    if (c == "END") {
      *end = (at + 80 + 2879) / 2880 * 2880;
      return text;
    }
  }
  ADD_FAILURE() << "no END";
  return text;
}

TEST(HeaderOption, PrintsTheChosenHeaderAsStored) {
  struct Case {
    const char* what;
    bool in_extension;
    const char* suffix;
  };
  const Case cases[] = {{"primary", false, ""}, {"extension 1", true, "[1]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const std::string path = scratch.file("h.fits");
    fits_test::ImageSpec spec;
    spec.width = 4;
    spec.height = 3;
    spec.stored = [](long x, long y) { return static_cast<double>(x * y); };
    spec.cards = Tan().cards();
    spec.extra_cards = 40;  // a second header block
    spec.in_extension = c.in_extension;
    fits_test::write_fits(path, spec);
    const std::string bytes = fits_test::read_file(path);
    std::size_t end = 0;
    std::string want = cards_from(bytes, 0, &end);
    if (c.in_extension) {
      want = cards_from(bytes, end, &end);
    }
    const Outcome o = fits_test::run_in_memory({"--header", path + c.suffix});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, want);
  }
}

// A file that cannot be opened is refused as any other run refuses it.
TEST(HeaderOption, AFileRefusedIsOneLineAndStatusOne) {
  const Scratch scratch;
  const std::string path = scratch.file("missing.fits");
  const Outcome o = fits_test::run_in_memory({"--header", path});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  const std::string start = "morvik-fits: " + path + ": ";
  EXPECT_EQ(o.err.substr(0, start.size()), start) << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
}

// Each frame of a window reads its own sky; the star switch stays as it
// was across steps; a frame whose WCS cannot be used is said once, at the
// start, and shown without a sky among the others.
TEST(SkyReadout, EachFrameItsOwnSkyAndTheStarKeptAcrossSteps) {
  const Scratch scratch;
  const Tan a;
  Tan b;
  b.crval1 = 201.365;
  b.crval2 = 43.019;
  Tan singular;
  singular.cd12 = singular.cd11;
  singular.cd22 = singular.cd21;
  const auto frame = [&](const std::string& name, const Tan& tan) {
    std::string path = scratch.file(name);
    fits_test::ImageSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.bzero = 32768;
    spec.stored = [](long x, long y) { return physical(x, y) - 32768.0; };
    spec.cards = tan.cards();
    fits_test::write_fits(path, spec);
    return path;
  };
  const std::string pa = frame("a.fits", a);
  const std::string pb = frame("b.fits", b);
  const std::string pc = frame("c.fits", singular);
  const display::ScreenPoint pointer{17, kTop + 21};  // FITS pixel (18, 39)
  const std::string value = " - " + value_words(18, 39);
  const Titled run = titles_of({pa, pb, pc}, pointer, "nn");
  EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
  const std::string said = "morvik-fits: " + pc + ": no sky coordinates: ";
  EXPECT_EQ(run.outcome.err.substr(0, said.size()), said) << run.outcome.err;
  EXPECT_EQ(run.outcome.err.find('\n'), run.outcome.err.size() - 1) << run.outcome.err;
  ASSERT_EQ(run.titles.size(), 3U);
  EXPECT_EQ(run.titles[0], "Morvik - " + pa + " [1/3]" + value + a.words(18, 39));
  EXPECT_EQ(run.titles[1], "Morvik - " + pb + " [2/3]" + value + b.words(18, 39));
  EXPECT_EQ(run.titles[2], "Morvik - " + pc + " [3/3]" + value);
  // With the star on from the start, a step and a step back keep it on; s
  // after them turns it off. The pointer on FITS pixel (47, 27), near the
  // star.
  const display::ScreenPoint near{46, kTop + 60 - 27};
  const std::string near_value = " - " + value_words(47, 27);
  const Titled star = titles_of({"--star", pa, pb}, near, "nps");
  ASSERT_EQ(star.titles.size(), 4U);
  EXPECT_NE(star.titles[0].find(a.words(kStarX, kStarY) + " - star (50.0, 25.0) "),
            std::string::npos)
      << star.titles[0];
  EXPECT_NE(star.titles[1].find(b.words(kStarX, kStarY) + " - star (50.0, 25.0) "),
            std::string::npos)
      << star.titles[1];
  EXPECT_NE(star.titles[2].find(a.words(kStarX, kStarY) + " - star (50.0, 25.0) "),
            std::string::npos)
      << star.titles[2];
  EXPECT_EQ(star.titles[3], "Morvik - " + pa + " [1/2]" + near_value + a.words(47, 27));
}

// A window whose view is written to --view reads the same readouts, and s
// turns its star on.
TEST(StarReadout, TheViewFileWindowTakesS) {
  const Scratch scratch;
  const Tan tan;
  const std::string path = solved_frame(scratch, tan.cards());
  const display::ScreenPoint block{11, kTop + 14 - 6};  // pixels 45..48, 25..28
  const Titled run = titles_of({"--block", "4", "--view", scratch.file("v.raw"), path}, block, "s");
  EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
  ASSERT_EQ(run.titles.size(), 2U);
  EXPECT_NE(run.titles[0].find(tan.words(46.5, 26.5)), std::string::npos) << run.titles[0];
  EXPECT_EQ(run.titles[0].find(" - star"), std::string::npos) << run.titles[0];
  EXPECT_NE(run.titles[1].find(tan.words(kStarX, kStarY) + " - star (50.0, 25.0) "),
            std::string::npos)
      << run.titles[1];
}

// --at: each frame's line reads the sky at the point as given (a pixel's
// centre at whole numbers, fractions kept) after the value, and with --star
// the star around the point after that, as the title orders them.
TEST(AtReadouts, TheSkyAtThePointAndWithStarTheStarAfterIt) {
  const Scratch scratch;
  const Tan a;
  Tan b;
  b.crval1 = 201.365;
  b.crval2 = 43.019;
  const std::string pa = scratch.file("a.fits");
  const std::string pb = scratch.file("b.fits");
  const std::string plain = scratch.file("plain.fits");
  for (const auto& [path, cards] : {std::pair{pa, a.cards()}, std::pair{pb, b.cards()},
                                    std::pair{plain, std::vector<std::string>{}}}) {
    fits_test::ImageSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.bzero = 32768;
    spec.stored = [](long x, long y) { return physical(x, y) - 32768.0; };
    spec.cards = cards;
    fits_test::write_fits(path, spec);
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"whole pixel",
       {"--at", "47,27", pa},
       0,
       pa + " - " + value_words(47, 27) + a.words(47, 27) + "\n"},
      // Pixel 48 covers 47.5 up to 48.5; the sky is read at the point.
      {"fractions",
       {"--at", "47.5,26.75", pa},
       0,
       pa + " - " + value_words(48, 27) + a.words(47.5, 26.75) + "\n"},
      {"each frame its own sky",
       {"--at", "10,50", pa, pb, plain},
       0,
       pa + " [1/3] - " + value_words(10, 50) + a.words(10, 50) + "\n" + pb + " [2/3] - " +
           value_words(10, 50) + b.words(10, 50) + "\n" + plain + " [3/3] - " +
           value_words(10, 50) + "\n"},
      {"outside: nothing more", {"--star", "--at", "81,30", pa}, 1, pa + " - (81, 30) outside\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = fits_test::run_in_memory(c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, c.out);
  }
  // With --star: the sky at the point itself, not at the star's centroid,
  // then the star at (50, 25) with its peak and the sky's level; a frame
  // without a sky reads the star alone.
  const Outcome o = fits_test::run_in_memory({"--star", "--at", "47,27", pa, pb, plain});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string lines[] = {pa + " [1/3] - " + value_words(47, 27) + a.words(47, 27),
                               pb + " [2/3] - " + value_words(47, 27) + b.words(47, 27),
                               plain + " [3/3] - " + value_words(47, 27)};
  std::size_t at = 0;
  for (const std::string& start : lines) {
    const std::size_t end = o.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << o.out;
    const std::string line = o.out.substr(at, end - at);
    at = end + 1;
    ASSERT_EQ(line.substr(0, start.size()), start) << line;
    std::smatch m;
    const std::string rest = line.substr(start.size());
    ASSERT_TRUE(std::regex_match(rest, m, kStarPart)) << rest;
    EXPECT_EQ(m[1].str(), "50.0");
    EXPECT_EQ(m[2].str(), "25.0");
    EXPECT_EQ(m[3].str(), "21000");
    EXPECT_EQ(m[4].str(), "1000");
  }
  EXPECT_EQ(at, o.out.size()) << o.out;
}

// A star log's line in the title's figures, eight fields whatever is
// missing.
TEST(StarLog, LineForAStarAndForNone) {
  fits::Star star;
  star.cx = 1023.46;
  star.cy = 7.04;
  star.hfd_px = 4.126;
  star.fwhm_px = 3.3349;
  star.peak = 12345.678;
  star.background = 1001.25;
  star.snr = 211.5;
  EXPECT_EQ(fits::star_log_line("night/f001.fits", star),
            "night/f001.fits 1023.5 7.0 4.13 3.33 12345.68 1001.25 212\n");
  star.fwhm_px.reset();
  star.saturated = true;
  EXPECT_EQ(fits::star_log_line("ring.fits", star),
            "ring.fits 1023.5 7.0 4.13 - 12345.68 1001.25 212\n");
  EXPECT_EQ(fits::star_log_line("flat.fits", std::nullopt), "flat.fits - - - - - - -\n");
  // A name with a space stays one field.
  EXPECT_EQ(fits::star_log_line("m 42.fits", std::nullopt), "'m 42.fits' - - - - - - -\n");
  EXPECT_EQ(fits::star_log_line("cube.fits plane 3", std::nullopt),
            "'cube.fits plane 3' - - - - - - -\n");
}

// " <cx> <cy> <HFD> <FWHM> <peak> <bg> <SNR>" after the name.
const std::regex kLogFigures(
    R"( ([0-9.]+) ([0-9.]+) [0-9]+\.[0-9][0-9] [0-9]+\.[0-9][0-9] ([0-9.e+]+) ([0-9.e+]+) [0-9]+)");

// Each frame stepped to adds its line at the point the title reads, the
// star measured whether or not the title shows it; a blink's swaps and a
// range found anew add none.
TEST(StarLog, EachFrameSteppedToAddsALine) {
  const Scratch scratch;
  const Tan tan;
  const std::string pa = scratch.file("a.fits");
  const std::string pb = scratch.file("b.fits");
  const std::string flat = scratch.file("flat.fits");
  fits_test::write_star_frame(pa, tan, 50, 25);
  fits_test::write_star_frame(pb, tan, 52, 23);
  {
    fits_test::ImageSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.bzero = 32768;
    spec.stored = [](long, long) { return 1000.0 - 32768.0; };
    fits_test::write_fits(flat, spec);
  }
  const std::string log = scratch.file("focus.txt");
  {
    std::FILE* held = std::fopen(log.c_str(), "w");
    ASSERT_NE(held, nullptr);
    std::fputs("# focus run\n", held);
    std::fclose(held);
  }
  // The pointer on FITS pixel (47, 27); n, n, p, then b twice and r.
  const Titled run = titles_of({"--star-log", log, pa, pb, flat}, {46, kTop + 60 - 27}, "nnpbbr");
  EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
  EXPECT_EQ(run.outcome.err, "");
  ASSERT_FALSE(run.titles.empty());
  EXPECT_EQ(run.titles.front().find(" - star"), std::string::npos) << run.titles.front();
  const std::string text = fits_test::read_file(log);
  struct Line {
    std::string name;
    const char* cx;
    const char* cy;
  };
  const Line lines[] = {
      {pa, "50.0", "25.0"}, {pb, "52.0", "23.0"}, {flat, nullptr, nullptr}, {pb, "52.0", "23.0"}};
  std::size_t at = text.find('\n') + 1;
  ASSERT_EQ(text.substr(0, at), "# focus run\n");
  for (const Line& want : lines) {
    SCOPED_TRACE(want.name);
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << text;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ASSERT_EQ(line.substr(0, want.name.size()), want.name) << line;
    const std::string rest = line.substr(want.name.size());
    if (want.cx == nullptr) {
      EXPECT_EQ(rest, " - - - - - - -");
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(rest, m, kLogFigures)) << rest;
    EXPECT_EQ(m[1].str(), want.cx);
    EXPECT_EQ(m[2].str(), want.cy);
    EXPECT_EQ(m[3].str(), "21000");
    EXPECT_EQ(m[4].str(), "1000");
  }
  EXPECT_EQ(at, text.size()) << text;
}

// A line that cannot be written (a full device) is said once, the window
// goes on, and the run ends with status 1.
TEST(StarLog, AFailedWriteIsSaidOnceAndTheRunEndsRefusing) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  const Scratch scratch;
  const Tan tan;
  const std::string pa = scratch.file("a.fits");
  const std::string pb = scratch.file("b.fits");
  fits_test::write_star_frame(pa, tan, 50, 25);
  fits_test::write_star_frame(pb, tan, 52, 23);
  const Titled run = titles_of({"--star-log", "/dev/full", pa, pb}, {46, kTop + 60 - 27}, "np");
  EXPECT_EQ(run.outcome.status, 1);
  EXPECT_EQ(run.outcome.err, "morvik-fits: /dev/full: No space left on device\n");
  EXPECT_EQ(run.titles.size(), 3U);
}

// A log that cannot be opened is refused before any window opens.
TEST(StarLog, ABadPathIsRefusedAtTheStart) {
  const Scratch scratch;
  const Tan tan;
  const std::string path = solved_frame(scratch, tan.cards());
  const std::string log = scratch.file("missing/focus.txt");
  fits_test::MemoryRun run;
  const Outcome o = run({"--star-log", log, path});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "morvik-fits: " + log + ": No such file or directory\n");
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(run.titles.empty());
}

}  // namespace
