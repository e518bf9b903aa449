// Several frames in one morvik-fits window, run in this process on the
// memory drivers with FITS files written here: the frame list, steps that
// keep the position and the grey levels, r, blinking, cube planes, refused
// files among good ones, and --at's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "fits/frame_list.h"
#include "fits/frame_maker.h"
#include "fits/frames_window.h"
#include "memory_run.h"
#include "program_runner.h"
#include "tests/support/fits_writer.h"
#include "viewer/display/memory_driver.h"
#include "viewer/grey_map.h"
#include "viewer/morvik.h"
#include "viewer/pager.h"
#include "viewer/screen_layout.h"

namespace {

using fits::FrameEntry;
using fits::FrameList;
using fits_test::ImageSpec;
using fits_test::Outcome;
using fits_test::Scratch;

ImageSpec image16(long width, long height, std::function<double(long, long)> stored) {
  ImageSpec spec;
  spec.width = width;
  spec.height = height;
  spec.stored = std::move(stored);
  return spec;
}

TEST(FrameList, Labels) {
  FrameList one{{{"a.fits", 0}}, 0, false};
  FrameList cube{{{"c.fits[1]", 1}, {"c.fits[1]", 2}, {"b.fits", 0}}, 0, false};
  FrameList odd{{{"new\nline.fits", 0}, {"b.fits", 0}}, 0, false};
  struct Case {
    const FrameList& list;
    std::size_t index;
    std::string label;
  };
  const Case cases[] = {
      {one, 0, "a.fits"},
      {cube, 0, "c.fits[1] plane 1 [1/3]"},
      {cube, 1, "c.fits[1] plane 2 [2/3]"},
      {cube, 2, "b.fits [3/3]"},
      {odd, 0, "$'new\\nline.fits' [1/2]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fits::frame_label(c.list, c.index), c.label);
  }
  // A single plane of a cube still says which plane it is.
  const FrameList lone_plane{{{"c.fits", 1}}, 0, false};
  EXPECT_EQ(fits::frame_label(lone_plane, 0), "c.fits plane 1");
}

TEST(FrameList, StepsStopAtEitherEnd) {
  FrameList list{{{"a", 0}, {"b", 0}, {"c", 0}}, 0, false};
  struct Case {
    std::size_t shown;
    int by;
    std::size_t target;
  };
  const Case cases[] = {{0, -1, 0}, {0, 1, 1}, {1, 1, 2}, {2, 1, 2}, {2, -1, 1}, {1, -1, 0}};
  for (const Case& c : cases) {
    list.shown = c.shown;
    EXPECT_EQ(fits::step_target(list, c.by), c.target) << c.shown << " by " << c.by;
  }
  const FrameList single{{{"a", 0}}, 0, false};
  EXPECT_EQ(fits::step_target(single, 1), 0U);
  EXPECT_EQ(fits::step_target(single, -1), 0U);
}

// Frames whose files have gone from a watched folder are stepped past; with
// none left that way the step stays where it is.
TEST(FrameList, StepsPassFramesGone) {
  struct Case {
    std::string gone;  // one letter a frame: 'x' gone, '.' there
    std::size_t shown;
    int by;
    std::size_t target;
  };
  const Case cases[] = {
      {"..xx.", 4, -1, 1}, {"..xx.", 1, 1, 4},  {"x.x..", 3, -1, 1}, {"x.x..", 1, -1, 1},
      {"xxx.x", 3, 1, 3},  {"xxx.x", 3, -1, 3}, {"xxxxx", 2, 1, 2},  {".x...", 0, 1, 2},
  };
  for (const Case& c : cases) {
    FrameList list;
    for (const char g : c.gone) {
      list.frames.push_back(FrameEntry{"f", 0, g == 'x'});
    }
    list.shown = c.shown;
    EXPECT_EQ(fits::step_target(list, c.by), c.target) << c.gone << " from " << c.shown;
  }
}

// Appending is how a watched folder's new frames come in: shown when the
// newest was shown, else only counted.
TEST(FrameList, AppendedFramesAreShownOnlyWhileTheNewestIs) {
  FrameList list;
  EXPECT_TRUE(fits::append_frame(list, {"d/1.fits", 0}));
  EXPECT_EQ(list.shown, 0U);
  EXPECT_TRUE(fits::append_frame(list, {"d/2.fits", 0}));
  EXPECT_EQ(list.shown, 1U);
  fits::show_frame(list, 0);
  EXPECT_FALSE(list.follow_newest);
  EXPECT_FALSE(fits::append_frame(list, {"d/3.fits", 0}));
  EXPECT_EQ(list.shown, 0U);
  EXPECT_EQ(fits::frame_label(list, 0), "d/1.fits [1/3]");
  fits::show_frame(list, 2);
  EXPECT_TRUE(list.follow_newest);
  EXPECT_TRUE(fits::append_frame(list, {"d/4.fits", 0}));
  EXPECT_EQ(list.shown, 3U);
}

// The FITS pixel at the window's top-left corner, and back, on frames of
// one shape and onto frames of others (clamped into them).
TEST(FramePosition, CornerKeptAndClamped) {
  const fits::ViewShape big{1300, 1000, 1, 1};
  const fits::ViewShape small{100, 80, 1, 1};
  const fits::ViewShape blocks{1300, 1000, 4, 1};  // 325 x 250
  const fits::ViewShape repeated{100, 80, 1, 3};   // 300 x 240
  struct Case {
    fits::ViewShape from;
    int x, y;
    fits::ViewShape to;
    int to_x, to_y;
  };
  const Case cases[] = {
      // Same shape: the same window.
      {big, 639, 459, big, 639, 459},
      // FITS (640, 541) is off the small frame: (100, 80), its top-left.
      {big, 639, 459, small, 99, 0},
      // The window's top row is FITS row 1000 - 459 = 541; in blocks of 4
      // that is block row 135 from the first, view row 249 - 135 = 114.
      {big, 639, 459, blocks, 159, 114},
      // Repeated 3 times: FITS (1, 80) is view (0, 0); FITS (10, 71) is (27, 27).
      {small, 0, 0, repeated, 0, 0},
      {small, 9, 9, repeated, 27, 27},
      {repeated, 27, 27, small, 9, 9},
  };
  for (const Case& c : cases) {
    const auto [x, y] = fits::window_at(c.to, fits::corner_of(c.from, c.x, c.y));
    EXPECT_EQ(x, c.to_x) << c.x << "," << c.y;
    EXPECT_EQ(y, c.to_y) << c.x << "," << c.y;
  }
}

TEST(FrameShape, FactorOfTheFirstFrameKept) {
  struct Case {
    fits::ViewShape factor;
    long width, height;
    int block, repeat;
  };
  const Case cases[] = {
      {{10, 10, 2, 1}, 4000, 100, 2, 1},
      {{10, 10, 1, 1}, 4200, 100, 3, 1},  // 2048 columns at most: blocks of 3
      {{10, 10, 1, 4}, 200, 100, 1, 4},
      {{10, 10, 1, 4}, 600, 100, 1, 1},  // 2400 columns repeated: as it is
  };
  for (const Case& c : cases) {
    const fits::ViewShape shape = fits::kept_shape(c.factor, c.width, c.height);
    EXPECT_EQ(shape.block, c.block) << c.width;
    EXPECT_EQ(shape.repeat, c.repeat) << c.width;
  }
}

// Frame a: stored values 0 .. 4095 (--minmax: Morvik min 0, exp 12, so
// colour = value / 256); frame b: 0 .. 1023 (its own range: exp 10, colour
// = value / 64).
double frame_a(long x, long y) {
  return std::min(4095.0, (x + 20.0 * y) * 21);
}
double frame_b(long x, long y) {
  return x == 19 && y == 9 ? 1023 : (x + 20.0 * y) * 5;
}

// The image window of a 20 x 10 frame drawn where it lies, with the
// colours value(x, y) / divisor would give: FITS row 10 at the top.
std::vector<std::uint8_t> expected_window(double (*value)(long, long), int divisor) {
  std::vector<std::uint8_t> window;
  for (long j = 0; j < 10; ++j) {
    for (long i = 0; i < 20; ++i) {
      window.push_back(static_cast<std::uint8_t>(static_cast<int>(value(i, 9 - j)) / divisor));
    }
  }
  return window;
}

std::vector<std::uint8_t> drawn_window(const display::MemoryWindow::Frame& frame) {
  std::vector<std::uint8_t> window;
  for (int j = 0; j < 10; ++j) {
    const auto row = frame.begin() + static_cast<std::ptrdiff_t>(viewer::kImageTop_px + j) *
                                         display::kScreenWidth_px;
    window.insert(window.end(), row, row + 20);
  }
  return window;
}

// What the exit report said of the frame shown at the end.
std::string report_line(const std::string& console, const std::string& key) {
  const std::size_t at = console.rfind(key);
  if (at == std::string::npos) {
    return "";
  }
  return console.substr(at, console.find('\n', at + 1) - at);
}

struct Two {
  Scratch scratch;
  std::string a = scratch.file("a.fits");
  std::string b = scratch.file("b.fits");
  Two() {
    fits_test::write_fits(a, image16(20, 10, frame_a));
    fits_test::write_fits(b, image16(20, 10, frame_b));
  }
};

// n shows b in a's grey levels, r finds b's own, p shows a again in
// those; the title's name counts the frames.
TEST(MorvikFitsFrames, StepsKeepTheLevelsAndRFindsThemAnew) {
  const Two two;
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().keys("nrp-");
  const Outcome o = run({"--minmax", two.a, two.b});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Morvik M 20 10 " + two.a + " 0 12 2880\n");
  EXPECT_EQ(run.titles, std::vector<std::string>{"Morvik - " + two.a + " [1/2]"});
  ASSERT_EQ(run.window.frames().size(), 4U);
  EXPECT_EQ(drawn_window(run.window.frames()[0]), expected_window(frame_a, 256));
  EXPECT_EQ(drawn_window(run.window.frames()[1]), expected_window(frame_b, 256));
  EXPECT_EQ(drawn_window(run.window.frames()[2]), expected_window(frame_b, 64));
  // a's values 0 .. 4095 in b's levels: 1024 and above all the lightest.
  EXPECT_EQ(drawn_window(run.window.frames()[3]),
            expected_window([](long x, long y) { return std::min(frame_a(x, y), 960.0); }, 64));
  EXPECT_EQ(report_line(run.console.text(), "file="), "file=" + two.a + " [1/2]");
  EXPECT_EQ(report_line(run.console.text(), "min="),
            "min=0, max=1024, Min=0, Max=1024, MinColor=0, MaxColor=15");
}

// c shows the frame in the next scale, and the frames stepped to keep it
// and the limits; C goes back. In limits 0 .. 4096 the frames are read
// where they lie (grey value / 256); in sqrt through a view, grey
// round(4095 sqrt(value / 4096)) / 256.
double sqrt_sample(double value) {
  return static_cast<double>(std::lround(4095.0 * std::sqrt(value / 4096.0)));
}
double frame_a_sqrt(long x, long y) {
  return sqrt_sample(frame_a(x, y));
}
double frame_b_sqrt(long x, long y) {
  return sqrt_sample(frame_b(x, y));
}

TEST(MorvikFitsFrames, StepsKeepTheScale) {
  const Two two;
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().keys("cnpC-");
  const Outcome o = run({"--limits", "0,4096", two.a, two.b});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Morvik M 20 10 " + two.a + " 0 12 2880\n");
  ASSERT_EQ(run.window.frames().size(), 5U);
  EXPECT_EQ(drawn_window(run.window.frames()[0]), expected_window(frame_a, 256));
  EXPECT_EQ(drawn_window(run.window.frames()[1]), expected_window(frame_a_sqrt, 256));
  EXPECT_EQ(drawn_window(run.window.frames()[2]), expected_window(frame_b_sqrt, 256));
  EXPECT_EQ(drawn_window(run.window.frames()[3]), expected_window(frame_a_sqrt, 256));
  EXPECT_EQ(drawn_window(run.window.frames()[4]), expected_window(frame_a, 256));
  EXPECT_NE(expected_window(frame_a_sqrt, 256), expected_window(frame_a, 256));
}

// The grey of each pixel of `shown` equalised over the pixels of `over`, all
// within 0 .. 4096: round(4095 x the share of them at or below it) / 256.
std::vector<std::uint8_t> equalised_window(double (*shown)(long, long),
                                           double (*over)(long, long)) {
  std::vector<std::uint8_t> window;
  for (long j = 0; j < 10; ++j) {
    for (long i = 0; i < 20; ++i) {
      long at_or_below = 0;
      for (long k = 0; k < 200; ++k) {
        at_or_below += over(k % 20, k / 20) <= shown(i, 9 - j) ? 1 : 0;
      }
      window.push_back(static_cast<std::uint8_t>(std::lround(4095.0 * at_or_below / 200.0) / 256));
    }
  }
  return window;
}

// Histogram equalisation is found on the frame shown when c comes to it, and
// kept as the range is: b is shown in a's, until r finds b's own.
TEST(MorvikFitsFrames, EqualisationIsKeptLikeTheRange) {
  const Two two;
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().keys("CnrC-");
  const Outcome o = run({"--limits", "0,4096", two.a, two.b});
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(run.window.frames().size(), 5U);
  EXPECT_EQ(drawn_window(run.window.frames()[1]), equalised_window(frame_a, frame_a));
  EXPECT_EQ(drawn_window(run.window.frames()[2]), equalised_window(frame_b, frame_a));
  EXPECT_EQ(drawn_window(run.window.frames()[3]), equalised_window(frame_b, frame_b));
  EXPECT_NE(equalised_window(frame_b, frame_a), equalised_window(frame_b, frame_b));
  // C again: asinh, round(4095 asinh(10 v / 4096) / 3) / 256.
  EXPECT_EQ(drawn_window(run.window.frames()[4]),
            expected_window(
                [](long x, long y) {
                  return static_cast<double>(
                      std::lround(4095.0 * std::asinh(10.0 * frame_b(x, y) / 4096.0) / 3.0));
                },
                256));
}

// Page Down and Page Up step as n and p do; n at the last frame and p at
// the first do nothing.
TEST(MorvikFitsFrames, PageKeysStepAndTheEndsHold) {
  const Two two;
  struct Case {
    std::vector<int> scans;  // extended keys, or printable keys below 256
    std::string file;
  };
  const Case cases[] = {
      {{256 + display::kScanPageDown}, two.b + " [2/2]"},
      {{256 + display::kScanPageDown, 256 + display::kScanPageUp}, two.a + " [1/2]"},
      {{'N', 'N', 'N'}, two.b + " [2/2]"},
      {{'P'}, two.a + " [1/2]"},
      {{'n', 'p', 'p'}, two.a + " [1/2]"},
  };
  for (const Case& c : cases) {
    fits_test::MemoryRun run;
    for (const int key : c.scans) {
      if (key >= 256) {
        run.window.keys().extended(key - 256);
      } else {
        run.window.keys().key(key);
      }
    }
    run.window.keys().key('-');
    const Outcome o = run({two.a, two.b});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(report_line(run.console.text(), "file="), "file=" + c.file);
  }
}

// The window's position is the FITS pixel at its top-left corner: kept on
// a frame of the same size, clamped into a smaller one.
TEST(MorvikFitsFrames, PositionKeptAcrossFrames) {
  Scratch scratch;
  const auto ramp = [](long x, long y) { return static_cast<double>((x + y) % 1000); };
  fits_test::write_fits(scratch.file("big1.fits"), image16(1300, 1000, ramp));
  fits_test::write_fits(scratch.file("big2.fits"), image16(1300, 1000, ramp));
  fits_test::write_fits(scratch.file("small.fits"), image16(100, 80, ramp));
  struct Case {
    std::string keys;
    std::string position;
  };
  const Case cases[] = {
      {"dxn", "x=639, y=459"},
      {"dxnn", "x=99, y=0"},
      {"dxnnp", "x=99, y=920"},  // FITS (100, 80) on the 1000-row frame
  };
  for (const Case& c : cases) {
    fits_test::MemoryRun run;
    run.window.keys().keys(c.keys + "-");
    const Outcome o =
        run({scratch.file("big1.fits"), scratch.file("big2.fits"), scratch.file("small.fits")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(report_line(run.console.text(), "\nx=").substr(1), c.position) << c.keys;
  }
}

// b blinks between the frame shown and the one before; each wake-up of the
// window shows the other; b again or a step ends it.
TEST(MorvikFitsFrames, BlinkAlternatesOnTheWindowsWakeUps) {
  const Two two;
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().key('n').key('b').wake_up().wake_up().key('b').wake_up().key('-');
  const Outcome o = run({"--minmax", "--blink", "120", two.a, two.b});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto a = expected_window(frame_a, 256);
  const auto b = expected_window(frame_b, 256);
  // What each step arrived on: a, then b (n), then a (b), then b and a
  // (wake-ups); after b again the wake-up changes nothing.
  const std::vector<std::vector<std::uint8_t>> want = {a, b, a, b, a, a, a};
  ASSERT_EQ(run.window.frames().size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(drawn_window(run.window.frames()[k]), want[k]) << k;
  }
  EXPECT_EQ(run.window.wake_period_ms(), 0);
}

TEST(MorvikFitsFrames, BlinkAsksForItsPeriodAndStepsStopIt) {
  const Two two;
  struct Case {
    std::vector<std::string> options;
    std::string keys;
    int period_ms;
    std::string file;
  };
  const Case cases[] = {
      {{}, "nb", 500, two.a + " [1/2]"},
      {{"--blink", "50"}, "nb", 50, two.a + " [1/2]"},
      {{}, "nbn", 0, two.b + " [2/2]"},  // a step ends it, from the frame shown
      {{}, "nbr", 0, two.a + " [1/2]"},
      {{}, "b", 0, two.a + " [1/2]"},  // no frame shown before: nothing to blink with
  };
  for (const Case& c : cases) {
    fits_test::MemoryRun run;
    run.window.keys().keys(c.keys + "-");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {two.a, two.b});
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(run.window.wake_period_ms(), c.period_ms) << c.keys;
    EXPECT_EQ(report_line(run.console.text(), "file="), "file=" + c.file) << c.keys;
  }
}

// In cursor mode the frame keys step with the crosshair left where it is.
TEST(MorvikFitsFrames, CursorModeStepsWithTheCrosshairKept) {
  const Two two;
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().keys("+66n2/-");
  const Outcome o = run({"--minmax", two.a, two.b});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(report_line(run.console.text(), "file="), "file=" + two.b + " [2/2]");
  // When `2` came, b was shown under the crosshair, still at screen column
  // 20 (two moves of 10) and row 20: the crosshair inverts the pixels it
  // crosses, the cleared area beside the frame (colour 0) showing 15.
  ASSERT_EQ(run.window.frames().size(), 7U);
  const display::MemoryWindow::Frame& shown = run.window.frames()[4];
  const std::vector<std::uint8_t> b = expected_window(frame_b, 256);
  const auto pixel = [&](int x, int y) { return shown[y * display::kScreenWidth_px + x]; };
  for (int i = 1; i < 20; ++i) {
    EXPECT_EQ(pixel(i, viewer::kImageTop_px), 15 - b[i]) << i;
  }
  for (int j = 1; j < 10; ++j) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(pixel(i, viewer::kImageTop_px + j), b[j * 20 + i]) << i << "," << j;
    }
  }
  for (int y = viewer::kImageTop_px + 1; y < 479; ++y) {
    EXPECT_EQ(pixel(20, y), 15) << y;
  }
}

// A cube's planes are frames, counted from 1, after and before the other
// files; a refused file is said and not counted.
TEST(MorvikFitsFrames, CubePlanesAndRefusedFiles) {
  Scratch scratch;
  ImageSpec cube = image16(20, 10, nullptr);
  cube.naxis = 3;
  cube.planes = 3;
  cube.in_plane = [](long x, long y, long plane) { return 1000.0 * plane + x + y; };
  const std::string c = scratch.file("cube.fits");
  fits_test::write_fits(c, cube);
  const std::string a = scratch.file("a.fits");
  fits_test::write_fits(a, image16(20, 10, frame_a));
  const std::string missing = scratch.file("missing.fits");
  std::ofstream(scratch.file("notes.fits")) << "not FITS at all\n";
  const std::string notes = scratch.file("notes.fits");

  fits_test::MemoryRun run;
  run.window.keys().keys("nn-");
  const Outcome o = run({missing, c, notes, a});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(run.titles, std::vector<std::string>{"Morvik - " + c + " plane 1 [1/4]"});
  EXPECT_EQ(report_line(run.console.text(), "file="), "file=" + c + " plane 3 [3/4]");
  EXPECT_EQ(o.err.substr(0, o.err.find('\n')),
            "morvik-fits: " + missing + ": No such file or directory");
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
  EXPECT_NE(o.err.find("morvik-fits: " + notes + ": not a FITS file"), std::string::npos);

  // Only refused files: status 1 at once, no window.
  fits_test::MemoryRun none;
  const Outcome refused = none({missing, notes});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(none.window.open_count(), 0);
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 2);
}

// --at: a line per frame, the title's words with the pointer on the pixel
// holding the point; `outside` off a frame, and status 1 then.
TEST(MorvikFitsAt, OneLinePerFrame) {
  Scratch scratch;
  const std::string a = scratch.file("a.fits");
  fits_test::write_fits(a, image16(20, 10, frame_a));
  ImageSpec scaled = image16(30, 5, [](long x, long y) { return x + 100.0 * y; });
  scaled.bscale = 0.5;
  scaled.bzero = 10;
  const std::string s = scratch.file("scaled.fits");
  fits_test::write_fits(s, scaled);
  ImageSpec cube = image16(20, 10, nullptr);
  cube.naxis = 3;
  cube.planes = 2;
  cube.in_plane = [](long x, long y, long plane) { return -7.0 * (plane + 1) + x + y; };
  const std::string c = scratch.file("cube.fits");
  fits_test::write_fits(c, cube);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      // FITS (3, 2) is 0-based (2, 1): (2 + 20) * 21 = 462.
      {{"--at", "3,2", a}, 0, a + " - (3, 2) = 462\n"},
      // 2.5 belongs to pixel 3, 2.49 to pixel 2; 0.5 to pixel 1.
      {{"--at", "2.5,1.49", a}, 0, a + " - (3, 1) = 42\n"},
      {{"--at", "0.5,0.5", a}, 0, a + " - (1, 1) = 0\n"},
      {{"--at", "20.49,10", a}, 0, a + " - (20, 10) = 4095\n"},
      {{"--at", "0.49,3", a}, 1, a + " - (0, 3) outside\n"},
      {{"--at", "21,3", a}, 1, a + " - (21, 3) outside\n"},
      // Physical values: (4 + 100 * 2) * 0.5 + 10 = 112; at (25, 4) (24 + 300) * 0.5 + 10.
      {{"--at", "5,3", s}, 0, s + " - (5, 3) = 112\n"},
      // Several frames, one off its frame: status 1, every line printed.
      {{"--at", "25,4", a, s, c},
       1,
       a + " [1/4] - (25, 4) outside\n" + s + " [2/4] - (25, 4) = 172\n" + c +
           " plane 1 [3/4] - (25, 4) outside\n" + c + " plane 2 [4/4] - (25, 4) outside\n"},
      {{"--at", "1,1", c},
       0,
       c + " plane 1 [1/2] - (1, 1) = -7\n" + c + " plane 2 [2/2] - (1, 1) = -14\n"},
  };
  for (const Case& k : cases) {
    fits_test::MemoryRun run;
    const Outcome o = run(k.args);
    EXPECT_EQ(o.status, k.status) << k.args[1];
    EXPECT_EQ(o.out, k.out) << k.args[1];
    EXPECT_EQ(o.err, "") << k.args[1];
    EXPECT_EQ(run.window.open_count(), 0);
  }
  // A refused file among them: its line on stderr, the others printed.
  fits_test::MemoryRun run;
  const Outcome o = run({"--at", "3,2", scratch.file("missing.fits"), a});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, a + " - (3, 2) = 462\n");
  EXPECT_EQ(o.err.substr(0, o.err.find(':', 13)), "morvik-fits: " + scratch.file("missing.fits"));
}

// The process's open descriptors, or -1 when they cannot be listed.
int open_descriptors() {
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc/self/fd", error);
  if (error) {
    return -1;
  }
  return static_cast<int>(std::distance(entries, std::filesystem::directory_iterator{}));
}

// However many frames are stepped through, only three are held: the one
// shown, the one before it and one being made ahead; the others' files
// are closed.
TEST(FramesWindow, HoldsThreeFramesAtMost) {
  if (open_descriptors() < 0) {
    GTEST_SKIP() << "no /proc/self/fd to count descriptors in";
  }
  Scratch scratch;
  FrameList list;
  for (int k = 0; k < 8; ++k) {
    const std::string name = scratch.file("f" + std::to_string(k) + ".fits");
    fits_test::write_fits(name, image16(20, 10, frame_a));
    list.frames.push_back(FrameEntry{name, 0});
  }
  fits::FrameLook look;
  const int before_any = open_descriptors();
  common::Result<std::unique_ptr<fits::Frame>> first = fits::make_frame(list.frames[0], 0, look);
  ASSERT_TRUE(first) << first.error().why;
  const int per_frame = open_descriptors() - before_any;
  ASSERT_GT(per_frame, 0);
  look.factor = (*first)->plan.shape;
  look.range = (*first)->range;

  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  std::vector<std::string> refusals;
  fits::FramesWindow frames(
      list, look, std::move(*first),
      [&](const FrameEntry& e, const common::Error&) { refusals.push_back(e.file); });
  viewer::Pager pager =
      viewer::make_pager(screen, frames.source(), frames.settings(), viewer::Ramp{}, 639, 479);
  frames.make_ahead();
  for (const char typed : std::string("nnnpbnnnnnpp")) {
    const int key = static_cast<unsigned char>(typed);
    EXPECT_TRUE(frames.key(pager, key));
    EXPECT_LE(open_descriptors(), before_any + 3 * per_frame) << static_cast<char>(key);
    frames.make_ahead(pager);  // as the window's wait does
    EXPECT_LE(open_descriptors(), before_any + 3 * per_frame) << static_cast<char>(key);
  }
  EXPECT_TRUE(refusals.empty());
  EXPECT_EQ(list.shown, 5U);
  ASSERT_NE(frames.before(), nullptr);
  EXPECT_EQ(frames.before()->index, 6U);
}

}  // namespace

namespace {

// A frame made ahead has its window drawn ahead too; the step shows that
// drawing, which is the frame's own pixels in the levels kept.
TEST(FramesWindow, WindowDrawnAheadShowsTheFrame) {
  const Two two;
  FrameList list{{{two.a, 0}, {two.b, 0}}, 0, false};
  fits::FrameLook look;
  look.options.limits.kind = fits::Limits::Kind::kMinMax;
  common::Result<std::unique_ptr<fits::Frame>> first = fits::make_frame(list.frames[0], 0, look);
  ASSERT_TRUE(first) << first.error().why;
  look.factor = (*first)->plan.shape;
  look.range = (*first)->range;
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  fits::FramesWindow frames(list, look, std::move(*first),
                            [](const FrameEntry&, const common::Error&) {});
  const viewer::Settings settings = frames.settings();
  viewer::Ramp ramp;
  ASSERT_FALSE(viewer::start_screen(screen, settings, &ramp));
  viewer::Pager pager = viewer::make_pager(screen, frames.source(), settings, ramp, 639, 479);
  viewer::draw_window(pager);
  frames.make_ahead(pager);
  ASSERT_TRUE(frames.key(pager, 'n'));
  ASSERT_TRUE(pager.source.draws_ahead());  // the drawing ahead is offered
  viewer::draw_window(pager);
  std::vector<std::uint8_t> drawn;
  for (int j = 0; j < 10; ++j) {
    const std::uint8_t* row = screen.pixel_row(viewer::kImageTop_px + j);
    drawn.insert(drawn.end(), row, row + 20);
  }
  EXPECT_EQ(drawn, expected_window(frame_b, 256));
  // Beside the frame the window is cleared.
  EXPECT_EQ(screen.getpixel(25, viewer::kImageTop_px + 3), 0);
  EXPECT_EQ(screen.getpixel(5, viewer::kImageTop_px + 12), 0);
}

}  // namespace

namespace {

// Frames appended (as a watched folder's new files come) are shown while
// the newest is shown; after a step back they only count up in [k/n], and
// stepping onto the newest follows again.
TEST(FramesWindow, AppendedFramesFollowTheNewest) {
  Scratch scratch;
  std::vector<std::string> names;
  for (int k = 0; k < 4; ++k) {
    names.push_back(scratch.file("f" + std::to_string(k) + ".fits"));
    fits_test::write_fits(names.back(), image16(20, 10, k % 2 == 0 ? frame_a : frame_b));
  }
  FrameList list{{{names[0], 0}}, 0, false};
  fits::FrameLook look;
  common::Result<std::unique_ptr<fits::Frame>> first = fits::make_frame(list.frames[0], 0, look);
  ASSERT_TRUE(first) << first.error().why;
  look.factor = (*first)->plan.shape;
  look.range = (*first)->range;
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  fits::FramesWindow frames(list, look, std::move(*first),
                            [](const FrameEntry&, const common::Error&) {});
  viewer::Pager pager =
      viewer::make_pager(screen, frames.source(), frames.settings(), viewer::Ramp{}, 639, 479);
  struct Step {
    int key;  // 0: the next name appended
    std::size_t shown;
    std::string file;
  };
  const Step steps[] = {
      {0, 1, names[1] + " [2/2]"},   {'p', 0, names[0] + " [1/2]"}, {0, 0, names[0] + " [1/3]"},
      {'n', 1, names[1] + " [2/3]"}, {'n', 2, names[2] + " [3/3]"}, {0, 3, names[3] + " [4/4]"},
  };
  std::size_t next_name = 1;
  for (const Step& step : steps) {
    if (step.key == 0) {
      frames.frame_added(pager, FrameEntry{names[next_name++], 0});
    } else {
      EXPECT_TRUE(frames.key(pager, step.key));
    }
    EXPECT_EQ(list.shown, step.shown);
    EXPECT_EQ(frames.shown().index, step.shown);
    EXPECT_EQ(std::string(pager.settings.file), step.file);
  }
}

}  // namespace

namespace {

// The image area as drawn: the screen's rows below the title.
std::vector<std::uint8_t> drawn_area(display::Display& screen, int columns, int rows) {
  std::vector<std::uint8_t> drawn;
  for (int j = 0; j < rows; ++j) {
    const std::uint8_t* row = screen.pixel_row(viewer::kImageTop_px + j);
    drawn.insert(drawn.end(), row, row + columns);
  }
  return drawn;
}

// r on a frame whose file was cut short after it was made: the range is
// found on the rows still there, but its view cannot be made again. The
// refusal is said, and the frame shown stays as it was, in the levels kept.
TEST(FramesWindow, RangeFoundAnewOnAFrameCutShortLeavesItAsItWas) {
  // Rows of 720 single-precision pixels are 2880 bytes, one FITS block
  // each: cutting the file at a block cuts whole rows. zscale's grid over
  // 100 rows of 720 samples falls on 12 rows, the first 4 rows from the
  // top (FITS rows 97 to 100) and the last 4 passed over.
  Scratch scratch;
  ImageSpec a = image16(720, 100, [](long x, long y) { return static_cast<double>(x + y); });
  a.bitpix = -32;
  ImageSpec b = image16(720, 100, [](long x, long y) { return 500.0 + 3.0 * (x + 2 * y); });
  b.bitpix = -32;
  const std::string a_path = scratch.file("a.fits");
  const std::string b_path = scratch.file("b.fits");
  fits_test::write_fits(a_path, a);
  fits_test::write_fits(b_path, b);
  FrameList list{{{a_path, 0}, {b_path, 0}}, 0, false};
  fits::FrameLook look;
  common::Result<std::unique_ptr<fits::Frame>> first = fits::make_frame(list.frames[0], 0, look);
  ASSERT_TRUE(first) << first.error().why;
  look.factor = (*first)->plan.shape;
  look.range = (*first)->range;
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  std::vector<std::string> refusals;
  fits::FramesWindow frames(list, look, std::move(*first),
                            [&](const FrameEntry& e, const common::Error& why) {
                              refusals.push_back(e.file + ": " + why.why);
                            });
  const viewer::Settings settings = frames.settings();
  viewer::Ramp ramp;
  ASSERT_FALSE(viewer::start_screen(screen, settings, &ramp));
  viewer::Pager pager = viewer::make_pager(screen, frames.source(), settings, ramp, 639, 479);
  viewer::draw_window(pager);
  const std::vector<std::uint8_t> a_drawn = drawn_area(screen, 640, 100);
  ASSERT_TRUE(frames.key(pager, 'n'));
  viewer::draw_window(pager);
  const std::vector<std::uint8_t> b_drawn = drawn_area(screen, 640, 100);
  const fits::Range b_range = frames.shown().range;
  const viewer::ImageSource* b_source = frames.shown().source.get();
  ASSERT_TRUE(refusals.empty());

  // The header block and the first 98 rows kept: FITS rows 99 and 100 gone.
  std::filesystem::resize_file(b_path, 2880 + 98 * 2880);
  ASSERT_TRUE(frames.key(pager, 'r'));
  ASSERT_EQ(refusals.size(), 1U);
  EXPECT_EQ(refusals[0].rfind(b_path + ": ", 0), 0U) << refusals[0];
  EXPECT_EQ(frames.shown().index, 1U);
  ASSERT_NE(frames.shown().source, nullptr);
  EXPECT_EQ(frames.shown().source.get(), b_source);
  EXPECT_EQ(frames.shown().range.z1, b_range.z1);
  EXPECT_EQ(frames.shown().range.z2, b_range.z2);
  viewer::draw_window(pager);
  EXPECT_EQ(drawn_area(screen, 640, 100), b_drawn);
  // The levels kept are still a's: a is shown again as it first was.
  ASSERT_TRUE(frames.key(pager, 'p'));
  viewer::draw_window(pager);
  EXPECT_EQ(drawn_area(screen, 640, 100), a_drawn);
  EXPECT_EQ(refusals.size(), 1U);
}

}  // namespace

namespace {

// c on a frame whose file was cut short after it was made: its view cannot
// be made again in the next scale. The refusal is said, and the frame stays
// as it was shown, in the scale and the ramp it had: a float frame's view,
// and a 16-bit frame's view of stored values in blocks of 2 (which the next
// scale would map).
TEST(FramesWindow, ScaleChangedOnAFrameCutShortLeavesItAsItWas) {
  struct Case {
    int bitpix;
    int block;
  };
  const Case cases[] = {{-32, 1}, {16, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitpix);
    Scratch scratch;
    ImageSpec spec = image16(2000, 1000, [](long x, long y) { return static_cast<double>(x + y); });
    spec.bitpix = c.bitpix;
    const std::string path = scratch.file("a.fits");
    fits_test::write_fits(path, spec);
    FrameList list{{{path, 0}}, 0, false};
    fits::FrameLook look;
    look.options.block = c.block;
    common::Result<std::unique_ptr<fits::Frame>> first = fits::make_frame(list.frames[0], 0, look);
    ASSERT_TRUE(first) << first.error().why;
    ASSERT_TRUE((*first)->plan.view);
    const bool mapped = (*first)->plan.mapped;
    EXPECT_EQ(mapped, c.bitpix == -32);
    look.factor = (*first)->plan.shape;
    look.range = (*first)->range;
    display::MemoryConsole console;
    display::MemoryWindow window;
    display::Display screen(console, window);
    std::vector<std::string> refusals;
    fits::FramesWindow frames(
        list, look, std::move(*first),
        [&](const FrameEntry& e, const common::Error&) { refusals.push_back(e.file); });
    const viewer::Settings settings = frames.settings();
    viewer::Ramp ramp;
    ASSERT_FALSE(viewer::start_screen(screen, settings, &ramp));
    viewer::Pager pager = viewer::make_pager(screen, frames.source(), settings, ramp, 639, 479);
    viewer::draw_window(pager);
    const std::vector<std::uint8_t> drawn = drawn_area(screen, 640, 200);
    const viewer::ImageSource* source = frames.shown().source.get();

    const auto data_bytes = static_cast<std::uintmax_t>(2000 * 1000 * std::abs(c.bitpix) / 8);
    std::filesystem::resize_file(path, 2880 + data_bytes / 2);
    ASSERT_TRUE(frames.key(pager, 'c'));
    EXPECT_EQ(refusals, std::vector<std::string>{path});
    EXPECT_EQ(frames.shown().source.get(), source);
    EXPECT_EQ(frames.shown().scale, fits::Scale::kLinear);
    EXPECT_EQ(frames.look().options.scale, fits::Scale::kLinear);
    EXPECT_EQ(frames.shown().plan.mapped, mapped);
    EXPECT_TRUE(frames.shown().plan.view);
    const viewer::Settings after = frames.settings();
    EXPECT_EQ(after.min, settings.min);
    EXPECT_EQ(after.exp, settings.exp);
    viewer::draw_window(pager);
    EXPECT_EQ(drawn_area(screen, 640, 200), drawn);
  }
}

}  // namespace

namespace {

// r under histogram equalisation on a frame cut short after it was made:
// neither the range nor the equalisation can be found on it, and both stay
// as the frames are shown in.
TEST(FramesWindow, RangeFoundAnewUnderEqualisationOnAFrameCutShortKeepsTheLevels) {
  Scratch scratch;
  // As above: 720 x 100 float rows, one FITS block each, zscale's grid
  // passing over the top four; the top two cut off.
  ImageSpec spec = image16(720, 100, [](long x, long y) { return static_cast<double>(x + y); });
  spec.bitpix = -32;
  const std::string path = scratch.file("a.fits");
  fits_test::write_fits(path, spec);
  FrameList list{{{path, 0}}, 0, false};
  fits::FrameLook look;
  look.options.scale = fits::Scale::kHistEq;
  common::Result<std::unique_ptr<fits::Frame>> first = fits::make_frame(list.frames[0], 0, look);
  ASSERT_TRUE(first) << first.error().why;
  ASSERT_NE((*first)->equalisation, nullptr);
  look.factor = (*first)->plan.shape;
  look.range = (*first)->range;
  look.equalisation = (*first)->equalisation;
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  std::vector<std::string> refusals;
  fits::FramesWindow frames(
      list, look, std::move(*first),
      [&](const FrameEntry& e, const common::Error&) { refusals.push_back(e.file); });
  viewer::Pager pager =
      viewer::make_pager(screen, frames.source(), frames.settings(), viewer::Ramp{}, 639, 479);
  std::filesystem::resize_file(path, 2880 + 98 * 2880);
  ASSERT_TRUE(frames.key(pager, 'r'));
  EXPECT_EQ(refusals, std::vector<std::string>{path});
  const fits::FrameLook after = frames.look();
  ASSERT_TRUE(after.range.has_value());
  EXPECT_EQ(after.range->z1, look.range->z1);
  EXPECT_EQ(after.range->z2, look.range->z2);
  EXPECT_EQ(after.equalisation, look.equalisation);
  EXPECT_EQ(frames.shown().equalisation, look.equalisation);
}

}  // namespace

namespace {

// The window's rows above the image: the status row among them.
std::vector<std::uint8_t> drawn_top(display::Display& screen) {
  std::vector<std::uint8_t> drawn;
  for (int j = 0; j < viewer::kImageTop_px; ++j) {
    const std::uint8_t* row = screen.pixel_row(j);
    drawn.insert(drawn.end(), row, row + display::kScreenWidth_px);
  }
  return drawn;
}

// A frame whose file is cut short once it is opened, its view made while
// the window shows it: the failed read ends the making, the status row no
// longer says a reading is under way (it is drawn as for a frame whose
// view is whole), and the refusal is said once, the window's end
// reporting it as a frame not made.
TEST(FramesWindow, AFrameCutShortWhileItsViewIsMadeIsSaidOnceAndNoLongerRead) {
  // Rows of 720 single-precision pixels are 2880 bytes, one FITS block
  // each: cutting the file at a block cuts whole rows.
  Scratch scratch;
  ImageSpec spec = image16(720, 600, [](long x, long y) { return static_cast<double>(x + y); });
  spec.bitpix = -32;
  const std::string cut_path = scratch.file("cut.fits");
  const std::string whole_path = scratch.file("whole.fits");
  fits_test::write_fits(cut_path, spec);
  fits_test::write_fits(whole_path, spec);

  // The same frame whole, made at once: the window as it is drawn when
  // nothing is being read.
  fits::FrameLook whole_look;
  common::Result<std::unique_ptr<fits::Frame>> whole =
      fits::make_frame(FrameEntry{whole_path, 0}, 0, whole_look);
  ASSERT_TRUE(whole) << whole.error().why;
  whole_look.factor = (*whole)->plan.shape;
  whole_look.range = (*whole)->range;
  FrameList whole_list{{{whole_path, 0}}, 0, false};
  display::MemoryConsole whole_console;
  display::MemoryWindow whole_window;
  display::Display whole_screen(whole_console, whole_window);
  fits::FramesWindow whole_frames(whole_list, whole_look, std::move(*whole),
                                  [](const FrameEntry&, const common::Error&) {});
  viewer::Ramp whole_ramp;
  ASSERT_FALSE(viewer::start_screen(whole_screen, whole_frames.settings(), &whole_ramp));
  viewer::Pager whole_pager = viewer::make_pager(whole_screen, whole_frames.source(),
                                                 whole_frames.settings(), whole_ramp, 639, 479);
  viewer::draw_window(whole_pager);
  ASSERT_FALSE(whole_frames.source().percent_made());

  fits::FrameLook look;
  common::Result<std::unique_ptr<fits::Frame>> opened =
      fits::open_frame(FrameEntry{cut_path, 0}, look);
  ASSERT_TRUE(opened) << opened.error().why;
  fits::Frame& frame = **opened;
  // The header block and the first 10 rows kept.
  std::filesystem::resize_file(cut_path, 2880 + 10 * 2880);
  ASSERT_FALSE(fits::make_source(frame, fits::SourceMaking::kMeanwhile));
  ASSERT_NE(frame.making, nullptr);
  {
    std::mutex lock;
    std::condition_variable told;
    frame.making->on_change([&] {
      const std::lock_guard<std::mutex> held(lock);
      told.notify_all();
    });
    std::unique_lock<std::mutex> held(lock);
    ASSERT_TRUE(
        told.wait_for(held, std::chrono::seconds(60), [&] { return !frame.making->percent(); }));
    held.unlock();
    frame.making->on_change(nullptr);
  }
  look.factor = frame.plan.shape;
  look.range = frame.range;
  FrameList list{{{cut_path, 0}}, 0, false};
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  std::vector<std::string> refusals;
  fits::FramesWindow frames(list, look, std::move(*opened),
                            [&](const FrameEntry& e, const common::Error& why) {
                              refusals.push_back(e.file + ": " + why.why);
                            });
  viewer::Ramp ramp;
  ASSERT_FALSE(viewer::start_screen(screen, frames.settings(), &ramp));
  viewer::Pager pager =
      viewer::make_pager(screen, frames.source(), frames.settings(), ramp, 639, 479);
  viewer::draw_window(pager);
  EXPECT_FALSE(pager.drawn_while_making);
  EXPECT_EQ(drawn_top(screen), drawn_top(whole_screen));

  frames.say_failed_making();
  ASSERT_EQ(refusals.size(), 1U);
  EXPECT_EQ(refusals[0].rfind(cut_path + ": ", 0), 0U) << refusals[0];
  EXPECT_GT(refusals[0].size(), cut_path.size() + 2);
  frames.say_failed_making();
  EXPECT_FALSE(frames.finish_making());
  EXPECT_EQ(refusals.size(), 1U);
  EXPECT_TRUE(whole_frames.finish_making());
}

}  // namespace
