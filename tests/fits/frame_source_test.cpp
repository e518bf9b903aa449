// Which FITS pixels a view sample stands for, and the title's words for it.
#include "fits/frame_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "program_runner.h"
#include "tests/support/fits_writer.h"
#include "viewer/display/memory_driver.h"
#include "viewer/pager.h"
#include "viewer/screen_layout.h"
#include "viewer/window_title.h"

namespace {

TEST(FramePixels, FitsNumbersFromOneWithTheFirstRowAtTheBottom) {
  struct Case {
    fits::ViewShape shape;
    int i, j;
    long x1, x2, y1, y2;
  };
  const Case cases[] = {
      // As it is: view row 0 is FITS row NAXIS2.
      {{50, 40, 1, 1}, 0, 0, 1, 1, 40, 40},
      {{50, 40, 1, 1}, 49, 39, 50, 50, 1, 1},
      {{50, 40, 1, 1}, 7, 10, 8, 8, 30, 30},
      // Blocks of 10 of 6248 x 4176: the top block row is rows 4171..4176,
      // the right block column 6241..6248.
      {{6248, 4176, 10, 1}, 0, 0, 1, 10, 4171, 4176},
      {{6248, 4176, 10, 1}, 624, 417, 6241, 6248, 1, 10},
      {{6248, 4176, 10, 1}, 3, 416, 31, 40, 11, 20},
      // Each pixel 10 times.
      {{62, 44, 1, 10}, 0, 0, 1, 1, 44, 44},
      {{62, 44, 1, 10}, 19, 9, 2, 2, 44, 44},
      {{62, 44, 1, 10}, 619, 439, 62, 62, 1, 1},
  };
  for (const Case& c : cases) {
    const fits::PixelSpan s = fits::frame_pixels(c.shape, c.i, c.j);
    EXPECT_EQ(s.x1, c.x1) << c.i << ", " << c.j;
    EXPECT_EQ(s.x2, c.x2) << c.i << ", " << c.j;
    EXPECT_EQ(s.y1, c.y1) << c.i << ", " << c.j;
    EXPECT_EQ(s.y2, c.y2) << c.i << ", " << c.j;
  }
}

TEST(PixelWords, ValueWithSevenDigitsBlankAndRanges) {
  EXPECT_EQ(fits::pixel_words({242, 242, 359, 359}, false, 1035.7), "(242, 359) = 1035.7");
  EXPECT_EQ(fits::pixel_words({1, 1, 2, 2}, false, 65535.0), "(1, 2) = 65535");
  EXPECT_EQ(fits::pixel_words({1, 1, 2, 2}, false, 1234567.891), "(1, 2) = 1234568");
  EXPECT_EQ(fits::pixel_words({1, 1, 2, 2}, false, 1.0 / 3), "(1, 2) = 0.3333333");
  EXPECT_EQ(fits::pixel_words({1, 1, 2, 2}, false, -2.5e-9), "(1, 2) = -2.5e-09");
  EXPECT_EQ(fits::pixel_words({3, 3, 4, 4}, false, std::nullopt), "(3, 4) = blank");
  EXPECT_EQ(fits::pixel_words({1, 10, 4171, 4176}, true, 54.5), "(1..10, 4171..4176) = 54.5");
  EXPECT_EQ(fits::pixel_words({1, 4, 1, 4}, true, std::nullopt), "(1..4, 1..4) = blank");
}

}  // namespace

namespace {

// A 16-bit frame taller than a screen, read where it lies through the
// pager: each drawn sample is the stored value of the FITS row counted from
// the bottom, on the first screen and after paging down, and the title
// names FITS pixels and physical values.
TEST(FrameInPlace, RowsFromTheBottomThroughThePager) {
  fits_test::Scratch scratch;
  const std::string path = scratch.file("tall.fits");
  fits_test::ImageSpec spec;
  spec.width = 30;
  spec.height = 1000;
  spec.bzero = 32768;
  spec.stored = [](long x, long y) { return static_cast<double>(x + 30 * y - 32768); };
  fits_test::write_fits(path, spec);
  common::Result<std::unique_ptr<fits::FitsImage>> opened_frame = fits::FitsImage::open(path);
  ASSERT_TRUE(opened_frame) << opened_frame.error().why;
  std::unique_ptr<fits::FitsImage>& image = *opened_frame;
  viewer::OpenedImage opened = viewer::open_image(image->facts().reopen_path.c_str(),
                                                  viewer::RowReads::kAuto, [] { return true; });
  ASSERT_EQ(opened.outcome, viewer::OpenedImage::Outcome::kOpen);
  fits::FrameInPlaceSource source(*opened.file, *image);

  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  int driver = 0;
  int mode = 0;
  screen.initgraph(&driver, &mode, "");
  viewer::Settings settings;
  settings.mode = viewer::ByteOrder::kMotorola;
  settings.width = 30;
  settings.height = 1000;
  settings.file = "tall.fits";
  viewer::Pager pager =
      viewer::make_pager(screen, source, settings, viewer::ramp_setup(0, 12, 15), 639, 479);
  for (const int y : {0, 459, 918}) {
    SCOPED_TRACE(y);
    pager.settings.y = y;
    viewer::draw_window(pager);
    for (int j = y; j < std::min(y + 459, 1000); ++j) {
      for (int i = 0; i < 30; i += 7) {
        const std::optional<int> got = viewer::drawn_sample(pager, i, j);
        ASSERT_TRUE(got) << i << ", " << j;
        ASSERT_EQ(*got, i + 30 * (999 - j) - 32768) << i << ", " << j;
      }
    }
    EXPECT_FALSE(viewer::drawn_sample(pager, 30, y));
  }
  // The screen from row 918: its top row is FITS row 82.
  EXPECT_EQ(viewer::window_title(pager, display::ScreenPoint{5, 20}),
            "Morvik - tall.fits - (6, 82) = " + std::to_string(5 + 30 * 81));
}

}  // namespace

namespace {

// The file's bytes, as they are now.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 16-bit frame shown as it is, then the file rewritten in place with
// another frame of the same shape (`cat b.fits > live.fits`, as a camera
// that writes one name does), then a key: the title reads the pixels the
// new drawing shows, never values of the old file kept from before.
TEST(FrameInPlace, TheTitleReadsTheFileRewrittenUnderIt) {
  constexpr long kW = 200;
  constexpr long kH = 300;  // more than CFITSIO keeps of the file at once
  fits_test::Scratch scratch;
  const std::string live = scratch.file("live.fits");
  const std::string other = scratch.file("b.fits");
  const auto old_stored = [](long x, long y) { return static_cast<double>(x * 7 + y * 13 - 9000); };
  // Another value at every pixel, and a blank at (4, 6) (FITS numbers).
  const auto new_stored = [](long x, long y) {
    return x == 3 && y == 5 ? -32768.0 : static_cast<double>(x * 11 - y * 5 + 777);
  };
  fits_test::ImageSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.bscale = 2;
  spec.bzero = 100;
  spec.blank = -32768;
  spec.stored = old_stored;
  fits_test::write_fits(live, spec);
  spec.stored = new_stored;
  fits_test::write_fits(other, spec);
  const std::string rewritten = file_bytes(other);
  ASSERT_EQ(rewritten.size(), file_bytes(live).size());

  common::Result<std::unique_ptr<fits::FitsImage>> opened_frame = fits::FitsImage::open(live);
  ASSERT_TRUE(opened_frame) << opened_frame.error().why;
  std::unique_ptr<fits::FitsImage>& image = *opened_frame;
  viewer::OpenedImage opened = viewer::open_image(image->facts().reopen_path.c_str(),
                                                  viewer::RowReads::kAuto, [] { return true; });
  ASSERT_EQ(opened.outcome, viewer::OpenedImage::Outcome::kOpen);
  fits::FrameInPlaceSource source(*opened.file, *image);
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  int driver = 0;
  int mode = 0;
  screen.initgraph(&driver, &mode, "");
  viewer::Settings settings;
  settings.mode = viewer::ByteOrder::kMotorola;
  settings.width = kW;
  settings.height = kH;
  settings.file = "live.fits";
  viewer::Pager pager =
      viewer::make_pager(screen, source, settings, viewer::ramp_setup(0, 12, 15), 639, 479);

  // Probe points over the whole frame, in view columns and rows.
  std::vector<std::pair<int, int>> points;
  for (int j = 0; j < kH; j += 23) {
    for (int i = 0; i < kW; i += 37) {
      points.emplace_back(i, j);
    }
  }
  points.emplace_back(3, kH - 6);  // FITS (4, 6)
  const auto title_at = [&](int i, int j) {
    return viewer::window_title(pager, display::ScreenPoint{i, viewer::kImageTop_px + j});
  };
  const auto expected = [&](int i, int j, const std::function<double(long, long)>& stored) {
    const long x = i;
    const long y = kH - 1 - j;
    const double value = stored(x, y);
    const std::string words =
        value == -32768.0 ? "blank" : std::to_string(static_cast<long>(2 * value + 100));
    return "Morvik - live.fits - (" + std::to_string(x + 1) + ", " + std::to_string(y + 1) +
           ") = " + words;
  };

  viewer::draw_window(pager);
  for (const auto& [i, j] : points) {
    ASSERT_EQ(title_at(i, j), expected(i, j, old_stored)) << i << ", " << j;
  }
  {
    std::ofstream out(live, std::ios::binary | std::ios::trunc);  // as `cat b.fits > live.fits`
    out << rewritten;
  }
  viewer::draw_window(pager);  // the key's drawing
  for (const auto& [i, j] : points) {
    EXPECT_EQ(title_at(i, j), expected(i, j, new_stored)) << i << ", " << j;
  }
}

}  // namespace
