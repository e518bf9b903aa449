// Zooming a frame's window: the factors in and out, the window kept about
// a point, and the frames window run in memory with the zoom keys and the
// mouse, its titles and drawn pixels checked against the frame's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fits/view.h"
#include "fits/zoom.h"
#include "memory_run.h"
#include "program_runner.h"
#include "tests/support/fits_writer.h"
#include "viewer/display/memory_driver.h"
#include "viewer/screen_layout.h"

namespace {

using display::MouseAction;
using display::MouseButton;
using display::MouseEvent;
using fits::ViewShape;
using fits_test::ImageSpec;
using fits_test::Outcome;
using fits_test::Scratch;

// Factors written as blocks (b > 1) or repeats (r > 1).
ViewShape blocks(long w, long h, int b) {
  return ViewShape{w, h, b, 1};
}
ViewShape repeats(long w, long h, int r) {
  return ViewShape{w, h, 1, r};
}

TEST(Zoom, FactorsRunFromTheFitToSixteenRepeats) {
  // 6248 x 4176: the whole frame in blocks of max(ceil(6248 / 639),
  // ceil(4176 / 459)) = max(10, 10) = 10. 100 x 80 fits the screen: out
  // stops at one sample a pixel.
  struct Case {
    ViewShape from;
    ViewShape in;
    ViewShape out;
  };
  const Case cases[] = {
      {blocks(6248, 4176, 10), blocks(6248, 4176, 9), blocks(6248, 4176, 10)},
      {blocks(6248, 4176, 9), blocks(6248, 4176, 8), blocks(6248, 4176, 10)},
      {blocks(6248, 4176, 2), blocks(6248, 4176, 1), blocks(6248, 4176, 3)},
      {blocks(6248, 4176, 1), repeats(6248, 4176, 2), blocks(6248, 4176, 2)},
      {repeats(6248, 4176, 2), repeats(6248, 4176, 3), blocks(6248, 4176, 1)},
      {repeats(6248, 4176, 16), repeats(6248, 4176, 16), repeats(6248, 4176, 15)},
      // Coarser than the fit (a --block given): out goes no further.
      {blocks(6248, 4176, 12), blocks(6248, 4176, 11), blocks(6248, 4176, 12)},
      {blocks(100, 80, 1), repeats(100, 80, 2), blocks(100, 80, 1)},
      {repeats(100, 80, 5), repeats(100, 80, 6), repeats(100, 80, 4)},
  };
  for (const Case& c : cases) {
    const ViewShape in = fits::zoomed_in(c.from);
    const ViewShape out = fits::zoomed_out(c.from);
    EXPECT_EQ(in.block, c.in.block) << c.from.block << "/" << c.from.repeat;
    EXPECT_EQ(in.repeat, c.in.repeat) << c.from.block << "/" << c.from.repeat;
    EXPECT_EQ(out.block, c.out.block) << c.from.block << "/" << c.from.repeat;
    EXPECT_EQ(out.repeat, c.out.repeat) << c.from.block << "/" << c.from.repeat;
  }
  EXPECT_EQ(fits::whole_frame(blocks(6248, 4176, 1)).block, 10);
  EXPECT_EQ(fits::whole_frame(blocks(100, 80, 1)).repeat, 5);  // min(639 / 100, 459 / 80)
  EXPECT_TRUE(fits::pixel_for_pixel(repeats(100, 80, 5)).pixel_for_pixel());
}

TEST(Zoom, WindowKeepsThePointUnderThePlace) {
  struct Case {
    const char* what;
    ViewShape from;
    int x, y;
    fits::WindowPlace place;
    ViewShape to;
    int want_x, want_y;
  };
  const Case cases[] = {
      // Pixel 420 across, 429 down (0-based) under the place; repeated
      // twice it is samples 840..841 and 858..859, the point's centre
      // (420.5, 429.5) falling on 841 and 859.
      {"one to two", blocks(6248, 4176, 1), 100, 200, {320, 229}, repeats(6248, 4176, 2), 521, 630},
      // Back: sample 841 is pixel 420 again.
      {"two to one", repeats(6248, 4176, 2), 521, 630, {320, 229}, blocks(6248, 4176, 1), 100, 200},
      // Blocks of 2, view 3124 x 2088: sample (10, 10) is pixels 20..21
      // across and, its block row 2087 - 10 = 2077 from the bottom, rows
      // 4154..4155 from the bottom, 20..21 from the top; its centre (21.0,
      // 21.0) is pixel (21, 21).
      {"blocks to one", blocks(6248, 4176, 2), 0, 0, {10, 10}, blocks(6248, 4176, 1), 11, 11},
      // Pixel 320 in blocks of 2 is block 160: the window would start left
      // of the frame, and starts at its edge.
      {"clamped at the left", blocks(6248, 4176, 1), 0, 0, {320, 229}, blocks(6248, 4176, 2), 0, 0},
      // A place beyond the frame's 25 block rows (100 rows in blocks of 4)
      // zooms about the last: rows 0..3 from the bottom, centre 2 from the
      // bottom, 98 from the top; 98 - 229 is above the frame.
      {"place below the frame",
       blocks(6248, 100, 4),
       0,
       0,
       {319, 229},
       blocks(6248, 100, 1),
       959,
       0},
  };
  for (const Case& c : cases) {
    const auto [x, y] = fits::zoomed_window(c.from, c.x, c.y, c.place, c.to);
    EXPECT_EQ(x, c.want_x) << c.what;
    EXPECT_EQ(y, c.want_y) << c.what;
  }
}

// --- The frames window in memory ---------------------------------------

ImageSpec image16(long width, long height, std::function<double(long, long)> stored) {
  ImageSpec spec;
  spec.width = width;
  spec.height = height;
  spec.stored = std::move(stored);
  return spec;
}

// Values 0 .. 4095, with a square of 0 and one of 4095 at the first
// columns that even blocks of 16 hold whole, so that --minmax on any of
// those blocks gives Morvik min 0, exp 12: colour = value / 256.
double textured(long x, long y) {
  if (x < 16 && y < 32) {
    return y < 16 ? 0.0 : 4095.0;
  }
  return static_cast<double>((x * 7 + y * 13) % 4096);
}

// "(x, y)" or "(x1..x2, y1..y2)" of a title, "" when it names no pixel.
std::string pixel_of(const std::string& title) {
  static const std::regex pixel(R"(\(([0-9.]+, [0-9.]+)\) = )");
  std::smatch m;
  return std::regex_search(title, m, pixel) ? m[1].str() : "";
}

// What the exit report said of the window's position.
std::string position_of(const std::string& console) {
  const std::size_t at = console.rfind("\nx=");
  return at == std::string::npos ? "" : console.substr(at + 1, console.find('\n', at + 1) - at - 1);
}

// The screen's image window as the frame of width x height shows at one
// sample a pixel from window position (x, y): colour value / 256, black
// beyond the frame.
std::vector<std::uint8_t> expected_window(long width, long height, long x, long y) {
  std::vector<std::uint8_t> window;
  for (long j = 0; j < viewer::kImageRows; ++j) {
    for (long i = 0; i < viewer::kImageColumns; ++i) {
      const long fx = x + i;
      const long fy = height - 1 - (y + j);  // 0-based, counted up
      const bool in = fx < width && fy >= 0;
      window.push_back(in ? static_cast<std::uint8_t>(static_cast<int>(textured(fx, fy)) / 256)
                          : 0);
    }
  }
  return window;
}

std::vector<std::uint8_t> drawn_window(const display::MemoryWindow::Frame& frame) {
  std::vector<std::uint8_t> window;
  for (int j = 0; j < viewer::kImageRows; ++j) {
    const auto row = frame.begin() + static_cast<std::ptrdiff_t>(viewer::kImageTop_px + j) *
                                         display::kScreenWidth_px;
    window.insert(window.end(), row, row + viewer::kImageColumns);
  }
  return window;
}

MouseEvent mouse(MouseAction action, int x, int y, MouseButton button = MouseButton::kNone) {
  return MouseEvent{action, button, display::ScreenPoint{x, y}};
}

// The keys about the window's centre, screen (319, 20 + 229): i, o, 1, f on
// a 1300 x 1000 frame first shown as it is, paged to (639, 459) first so
// that no zoom meets the frame's edge.
TEST(ZoomWindow, KeysZoomAboutTheCentre) {
  Scratch scratch;
  const std::string file = scratch.file("f.fits");
  fits_test::write_fits(file, image16(1300, 1000, textured));
  fits_test::MemoryRun run;
  run.window.keep_titles_at(display::ScreenPoint{319, viewer::kImageTop_px + 229});
  run.window.keys().keys("dxiiooof1").stop();
  const Outcome o = run({"--minmax", file});
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> pixels;
  for (const std::string& t : run.window.titles()) {
    pixels.push_back(pixel_of(t));
  }
  // Under the centre: pixel 639 + 319 = 958 across, 459 + 229 = 688 down
  // (0-based), FITS (959, 1000 - 688). Repeats keep it. Blocks of 2 take
  // pixel 958's block, 479 (958..959), and row 688 from the top, 311 from
  // the bottom, in block row 155 (310..311): FITS 959..960, 311..312.
  // The fit's blocks of 3 (max(ceil(1300 / 639), ceil(1000 / 459))) take
  // that block's centre, (959.0, 689.0 from the top): column 959 in block
  // 319 (957..959), row 310 from the bottom in block row 103 (309..311).
  // 1 takes that block's centre, (958.5, 689.5): FITS (959, 311).
  const std::vector<std::string> want = {
      "320, 771",            // the first window
      "959, 771",            // d
      "959, 312",            // x
      "959, 312",            // i: each pixel twice
      "959, 312",            // i: three times
      "959, 312",            // o: twice
      "959, 312",            // o: as it is
      "959..960, 311..312",  // o: blocks of 2
      "958..960, 310..312",  // f: the whole frame in blocks of 3
      "959, 311",            // 1: as it is again
  };
  EXPECT_EQ(pixels, want);
  // 958 - 319 across, 689 - 229 down.
  EXPECT_EQ(position_of(run.console.text()), "x=639, y=460");
}

// In cursor mode the keys zoom about the crosshair, which stays where it is
// on the screen.
TEST(ZoomWindow, KeysZoomAboutTheCrosshairInCursorMode) {
  Scratch scratch;
  const std::string file = scratch.file("f.fits");
  fits_test::write_fits(file, image16(1300, 1000, textured));
  fits_test::MemoryRun run;
  // The crosshair starts at the window's top-left sample, (639, 459) after
  // d and x; four steps of 10 right and down put it 40 samples in, at
  // screen (40, 20 + 40).
  run.window.keep_titles_at(display::ScreenPoint{40, viewer::kImageTop_px + 40});
  run.window.keys().keys("dx+66662222i/-");
  const Outcome o = run({"--minmax", file});
  ASSERT_EQ(o.status, 0) << o.err;
  // Under it pixel 679 across, 499 down (0-based): FITS (680, 501), before
  // and after i. Repeated twice its centre (679.5, 499.5) is sample (1359,
  // 999), 40 samples into the window: the window at (1319, 959).
  ASSERT_GE(run.window.titles().size(), 3U);
  const std::size_t after_i = run.window.titles().size() - 2;  // before / and -
  EXPECT_EQ(pixel_of(run.window.titles()[after_i - 1]), "680, 501");
  EXPECT_EQ(pixel_of(run.window.titles()[after_i]), "680, 501");
  EXPECT_EQ(position_of(run.console.text()), "x=1319, y=959");
}

// Steps after a zoom show the frames at the factor zoomed to: the next one
// made at it, the one shown before made again at it.
TEST(ZoomWindow, StepsKeepTheFactorZoomedTo) {
  Scratch scratch;
  const auto a = [](long x, long y) { return (x + 20.0 * y) * 20; };          // 0 .. 3980
  const auto b = [](long x, long y) { return (199 - (x + 20.0 * y)) * 20; };  // 3980 .. 0
  fits_test::write_fits(scratch.file("a.fits"), image16(20, 10, a));
  fits_test::write_fits(scratch.file("b.fits"), image16(20, 10, b));
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().keys("nipn").stop();
  const Outcome o = run({"--minmax", scratch.file("a.fits"), scratch.file("b.fits")});
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(run.window.frames().size(), 5U);
  // --minmax over 0 .. 3980: Morvik min 0, exp 12, colour = value / 256.
  // Each pixel twice from the top-left corner (the centre's place, past
  // the frame, zooms about its last pixel, which puts the window at the
  // frame's edge): screen (i, j) is FITS pixel (i / 2, 9 - j / 2), 0-based.
  const auto twice = [](double (*value)(long, long)) {
    std::vector<std::uint8_t> want;
    for (long j = 0; j < 20; ++j) {
      for (long i = 0; i < 40; ++i) {
        want.push_back(static_cast<std::uint8_t>(static_cast<int>(value(i / 2, 9 - j / 2)) / 256));
      }
    }
    return want;
  };
  const auto shown = [](const display::MemoryWindow::Frame& frame) {
    std::vector<std::uint8_t> window;
    for (int j = 0; j < 20; ++j) {
      const auto row = frame.begin() + static_cast<std::ptrdiff_t>(viewer::kImageTop_px + j) *
                                           display::kScreenWidth_px;
      window.insert(window.end(), row, row + 40);
    }
    return window;
  };
  EXPECT_EQ(shown(run.window.frames()[2]), twice(+b));  // i on b
  EXPECT_EQ(shown(run.window.frames()[3]), twice(+a));  // p: a, shown before
  EXPECT_EQ(shown(run.window.frames()[4]), twice(+b));  // n: b again
}

// 1 on a 4096 x 4096 frame, first shown in blocks of 2: its own pixels,
// from where the centre's block puts them.
TEST(ZoomWindow, OneShowsAWideFramePixelForPixel) {
  Scratch scratch;
  const std::string file = scratch.file("wide.fits");
  fits_test::write_fits(file, image16(4096, 4096, textured));
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().key('1').stop();
  const Outcome o = run({"--minmax", file});
  ASSERT_EQ(o.status, 0) << o.err;
  // Block (319, 229) is pixels 638..639 across and, from the bottom of
  // 2048 block rows, block row 1818, rows 3636..3637 from the bottom: its
  // centre is pixel 639 across, 4096 - 3637 = 459 down. Kept at the centre
  // (319, 229): the window starts at (320, 230).
  EXPECT_EQ(position_of(run.console.text()), "x=320, y=230");
  ASSERT_EQ(run.window.frames().size(), 2U);
  EXPECT_EQ(drawn_window(run.window.frames()[1]), expected_window(4096, 4096, 320, 230));
}

// --block 1 in the window on frames wider or taller than Morvik reads: the
// first screen is the frame's own pixels from its top-left corner, and the
// line said first is the summary of what is shown, not a Morvik command
// line Morvik would refuse; --print and --view, for Morvik, refuse it.
TEST(ZoomWindow, BlockOneInTheWindowAtAnyShape) {
  struct Case {
    long width, height;
    std::vector<std::string> args;
    std::string said;  // what is said first: the summary, or the refusal
    bool shown;
  };
  const std::string reads = ": block 1 too small: Morvik reads at most 2048 x 32767 samples, and ";
  const std::string any = " (the window shows it at any block)\n";
  const std::string summary = ", BITPIX 16: shown as ";
  const std::string stored = "; view samples are the stored values; --fit shows it whole in ";
  // The smallest blocks Morvik reads: ceil(6248 / 2048) = 4, ceil(40000 /
  // 32767) = 2. The fit's: max(ceil(6248 / 639), ceil(4176 / 459)) = 10,
  // ceil(4200 / 639) = 7, ceil(40000 / 459) = 88.
  const Case cases[] = {
      {6248,
       4176,
       {"--block", "1"},
       "6248 x 4176" + summary + "6248 x 4176" + stored + "blocks of 10\n",
       true},
      {4200,
       7,
       {"--block", "1"},
       "4200 x 7" + summary + "4200 x 7" + stored + "blocks of 7\n",
       true},
      {10,
       40000,
       {"--block", "1"},
       "10 x 40000" + summary + "10 x 40000" + stored + "blocks of 88\n",
       true},
      {6248, 4176, {"--print", "--block", "1"}, "6248 x 4176 needs blocks of at least 4", false},
      {6248,
       10,
       {"--view", "v.raw", "--block", "1"},
       "6248 x 10 needs blocks of at least 4",
       false},
      {10,
       40000,
       {"--print", "--view", "v.raw", "--block", "1"},
       "10 x 40000 needs blocks of at least 2",
       false},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + " " +
                             (c.shown ? "shown" : c.args[0]);
    Scratch scratch;
    const std::string file = scratch.file("f.fits");
    fits_test::write_fits(file, image16(c.width, c.height, textured));
    fits_test::MemoryRun run;
    run.window.keep_frames(true);
    run.window.keys().stop();
    std::vector<std::string> args = {"--minmax"};
    for (const std::string& a : c.args) {
      args.push_back(a == "v.raw" ? scratch.file(a) : a);
    }
    args.push_back(file);
    const Outcome o = run(args);
    if (!c.shown) {
      EXPECT_EQ(o.status, 1) << what;
      EXPECT_EQ(o.out, "") << what;
      std::string refusal = "morvik-fits: " + file;
      refusal += reads;
      refusal += c.said;
      refusal += any;
      EXPECT_EQ(o.err, refusal) << what;
      EXPECT_FALSE(std::filesystem::exists(scratch.file("v.raw"))) << what;
      continue;
    }
    ASSERT_EQ(o.status, 0) << what << ": " << o.err;
    EXPECT_EQ(o.err, "") << what;
    EXPECT_EQ(o.out, c.said) << what;
    ASSERT_EQ(run.window.frames().size(), 1U) << what;
    EXPECT_EQ(drawn_window(run.window.frames()[0]), expected_window(c.width, c.height, 0, 0))
        << what;
  }
}

// --block 1 holds for every frame of the window: n from a 4200 x 7 frame
// shows a 6248 x 100 one pixel for pixel too, its top-left pixel the one
// the first frame's corner was, FITS (1, 7): row 100 - 7 = 93 from the top.
TEST(ZoomWindow, StepsKeepTheBlockGiven) {
  Scratch scratch;
  fits_test::write_fits(scratch.file("a.fits"), image16(4200, 7, textured));
  fits_test::write_fits(scratch.file("b.fits"), image16(6248, 100, textured));
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().key('n').stop();
  const Outcome o =
      run({"--minmax", "--block", "1", scratch.file("a.fits"), scratch.file("b.fits")});
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(run.window.frames().size(), 2U);
  EXPECT_EQ(drawn_window(run.window.frames()[0]), expected_window(4200, 7, 0, 0));
  EXPECT_EQ(drawn_window(run.window.frames()[1]), expected_window(6248, 100, 0, 93));
}

// A 16-bit frame in the log scale zoomed in, each pixel repeated 2 and then
// 3 times: every copy of a pixel shows the log scale's grey of its value,
// and c, while zoomed, goes on to asinh at the same factor. In limits
// 0 .. 4000 the value v is at t = v / 4000; its view sample is round(4095 y),
// y = log10(1000 t + 1) / 3 (at most 1) or asinh(10 t) / 3, shown as grey
// sample / 256 (Morvik min 0, exp 12).
TEST(ZoomWindow, RepeatsShowTheScalesGreys) {
  Scratch scratch;
  const std::string file = scratch.file("f.fits");
  const auto value = [](long x, long y) { return (x + 20.0 * y) * 20; };  // 0 .. 3980
  fits_test::write_fits(file, image16(20, 10, value));
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().keys("iic").stop();
  const Outcome o = run({"--scale", "log", "--limits", "0,4000", file});
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(run.window.frames().size(), 4U);
  const auto log_grey = [](double v) {
    const double y = std::min(1.0, std::log10(1000.0 * v / 4000.0 + 1.0) / 3.0);
    return static_cast<std::uint8_t>(std::lround(4095.0 * y) / 256);
  };
  const auto asinh_grey = [](double v) {
    return static_cast<std::uint8_t>(std::lround(4095.0 * std::asinh(10.0 * v / 4000.0) / 3.0) /
                                     256);
  };
  // Each pixel `repeat` times from the top-left corner (the centre's place
  // is past the frame, so each zoom keeps its last pixel and the window at
  // the frame's edge): screen (i, j) is pixel (i / repeat, 9 - j / repeat),
  // 0-based, black beyond the frame.
  const auto repeated = [&](int repeat, const std::function<std::uint8_t(double)>& grey) {
    std::vector<std::uint8_t> want;
    for (long j = 0; j < viewer::kImageRows; ++j) {
      for (long i = 0; i < viewer::kImageColumns; ++i) {
        const bool in = i < 20L * repeat && j < 10L * repeat;
        want.push_back(in ? grey(value(i / repeat, 9 - j / repeat)) : 0);
      }
    }
    return want;
  };
  EXPECT_EQ(drawn_window(run.window.frames()[0]), repeated(1, log_grey));
  EXPECT_EQ(drawn_window(run.window.frames()[1]), repeated(2, log_grey));
  EXPECT_EQ(drawn_window(run.window.frames()[2]), repeated(3, log_grey));
  EXPECT_EQ(drawn_window(run.window.frames()[3]), repeated(3, asinh_grey));
  // The log and asinh greys differ, so the last frame tells the two apart.
  EXPECT_NE(repeated(3, log_grey), repeated(3, asinh_grey));
}

// Paging at one sample a pixel over a 6248-wide frame reaches its right
// edge: its last 177 columns, then black.
TEST(ZoomWindow, PagingAtOneReachesTheRightEdgeOfAWideFrame) {
  Scratch scratch;
  const std::string file = scratch.file("wide.fits");
  fits_test::write_fits(file, image16(6248, 100, textured));
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().keys("1dddddddddd").stop();
  const Outcome o = run({"--minmax", file});
  ASSERT_EQ(o.status, 0) << o.err;
  // In blocks of 4 (ceil(6248 / 2048)) the centre's block 319 is pixels
  // 1276..1279, centre 1278: 1 puts the window at 1278 - 319 = 959. Each d
  // moves 639 while the page after still starts in the frame: 959 + 8 x
  // 639 = 6071, and 6071 + 639 is past 6248.
  EXPECT_EQ(position_of(run.console.text()), "x=6071, y=0");
  ASSERT_FALSE(run.window.frames().empty());
  EXPECT_EQ(drawn_window(run.window.frames().back()), expected_window(6248, 100, 6071, 0));
}

// A drag moves the picture with the pointer; a middle click centres the
// pixel under it; a press outside the picture starts no drag.
TEST(ZoomWindow, MouseDragsAndCentres) {
  Scratch scratch;
  const std::string file = scratch.file("f.fits");
  fits_test::write_fits(file, image16(1300, 1000, textured));
  struct Case {
    const char* what;
    std::vector<MouseEvent> events;
    long x, y;
    std::string keys_first;
  };
  const int top = viewer::kImageTop_px;
  const Case cases[] = {
      // From (639, 459): right 30 and down 40, the picture with it, then
      // left 130 and up 140: (609, 419), then (739, 559), whose rows end at
      // the frame's 1000th, 441 rows down, black below.
      {"drag there and back, paged first",
       {mouse(MouseAction::kPress, 300, top + 200, MouseButton::kLeft),
        mouse(MouseAction::kMotion, 330, top + 240), mouse(MouseAction::kMotion, 200, top + 100),
        mouse(MouseAction::kRelease, 200, top + 100, MouseButton::kLeft)},
       739,
       559,
       "dx"},
      // Left 100 and up 50: the window moves right 100 and down 50.
      {"drag",
       {mouse(MouseAction::kPress, 300, top + 200, MouseButton::kLeft),
        mouse(MouseAction::kMotion, 250, top + 180), mouse(MouseAction::kMotion, 200, top + 150),
        mouse(MouseAction::kRelease, 200, top + 150, MouseButton::kLeft),
        mouse(MouseAction::kMotion, 100, top + 100)},
       100,
       50,
       ""},
      // Right and down from the corner: the window stays at the frame's
      // edge.
      {"drag past the edge",
       {mouse(MouseAction::kPress, 300, top + 200, MouseButton::kLeft),
        mouse(MouseAction::kMotion, 400, top + 300)},
       0,
       0,
       ""},
      // Column 400, row 280 under the pointer to the centre (319, 229).
      {"middle click",
       {mouse(MouseAction::kPress, 400, top + 280, MouseButton::kMiddle)},
       81,
       51,
       ""},
      {"press on the status row",
       {mouse(MouseAction::kPress, 300, 5, MouseButton::kLeft),
        mouse(MouseAction::kMotion, 200, top + 150)},
       0,
       0,
       ""},
  };
  for (const Case& c : cases) {
    fits_test::MemoryRun run;
    run.window.keep_frames(true);
    run.window.keys().keys(c.keys_first);
    for (const MouseEvent& e : c.events) {
      run.window.keys().mouse(e);
    }
    run.window.keys().stop();
    const Outcome o = run({"--minmax", file});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(run.window.mouse_events()) << c.what;
    EXPECT_EQ(position_of(run.console.text()),
              "x=" + std::to_string(c.x) + ", y=" + std::to_string(c.y))
        << c.what;
    ASSERT_FALSE(run.window.frames().empty());
    EXPECT_EQ(drawn_window(run.window.frames().back()), expected_window(1300, 1000, c.x, c.y))
        << c.what;
  }
}

// A motion that comes during a drawing, and moves nothing, still leaves the
// window drawn whole.
TEST(ZoomWindow, MotionDuringADrawingLeavesItWhole) {
  Scratch scratch;
  const std::string file = scratch.file("f.fits");
  fits_test::write_fits(file, image16(1300, 1000, textured));
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  const int top = viewer::kImageTop_px;
  run.window.keys()
      .mouse(mouse(MouseAction::kPress, 400, top + 280, MouseButton::kMiddle))
      .mouse(mouse(MouseAction::kMotion, 10, top + 10), 20)  // 20 rows into the drawing
      .stop();
  const Outcome o = run({"--minmax", file});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(position_of(run.console.text()), "x=81, y=51");
  ASSERT_EQ(run.window.frames().size(), 3U);
  EXPECT_EQ(drawn_window(run.window.frames()[2]), expected_window(1300, 1000, 81, 51));
}

// The wheel zooms about the pointer: the pixel under it stays.
TEST(ZoomWindow, WheelZoomsAboutThePointer) {
  Scratch scratch;
  const std::string file = scratch.file("f.fits");
  fits_test::write_fits(file, image16(1300, 1000, textured));
  const display::ScreenPoint at{500, viewer::kImageTop_px + 100};
  fits_test::MemoryRun run;
  run.window.keep_titles_at(at);
  run.window.keys()
      .mouse(mouse(MouseAction::kWheelUp, at.x, at.y))
      .mouse(mouse(MouseAction::kWheelUp, at.x, at.y))
      .mouse(mouse(MouseAction::kWheelDown, at.x, at.y))
      .mouse(mouse(MouseAction::kWheelDown, at.x, at.y))
      .stop();
  const Outcome o = run({"--minmax", file});
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> pixels;
  for (const std::string& t : run.window.titles()) {
    pixels.push_back(pixel_of(t));
  }
  // Column 500, row 100 of the window: FITS (501, 1000 - 100) at every
  // factor from one sample a pixel to three repeats and back.
  EXPECT_EQ(pixels, std::vector<std::string>(5, "501, 900"));
  // Back at one sample a pixel, the window is where it began.
  EXPECT_EQ(position_of(run.console.text()), "x=0, y=0");
}

}  // namespace
