// A view's first picture, from the middle row of each block row it shows,
// and the view made on a thread while it is shown: whole, it reads as the
// view made at once; stopped, it says so.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fits/block_rows.h"
#include "fits/fits_image.h"
#include "fits/view.h"
#include "fits/view_in_making.h"
#include "fits/view_maker.h"
#include "program_runner.h"
#include "tests/support/fits_writer.h"

namespace {

using fits_test::ImageSpec;
using fits_test::Scratch;

std::unique_ptr<fits::FitsImage> open_image(const std::string& path, fits::Values values) {
  common::Result<std::unique_ptr<fits::FitsImage>> image = fits::FitsImage::open(path);
  if (!image) {
    ADD_FAILURE() << image.error().why;
    return nullptr;
  }
  (*image)->use_values(values);
  return std::move(*image);
}

// Picture rows as 16-bit samples, row after row.
std::vector<std::vector<int>> picture(fits::FitsImage& image, const fits::ViewShape& shape,
                                      bool stored, const fits::Range& range, long every,
                                      unsigned threads) {
  const long across = fits::blocked(shape.width, shape.block);
  const long rows = (fits::blocked(shape.height, shape.block) + every - 1) / every;
  std::vector<std::vector<int>> out(static_cast<std::size_t>(rows));
  std::mutex lock;
  const std::optional<common::Error> failed = fits::make_first_picture(
      image, shape, stored, range, every,
      [&](long m, const std::uint8_t* bytes) {
        std::vector<int> samples;
        for (long c = 0; c < across; ++c) {
          samples.push_back(static_cast<std::int16_t>(bytes[2 * c] << 8 | bytes[2 * c + 1]));
        }
        const std::lock_guard<std::mutex> held(lock);
        EXPECT_TRUE(out[static_cast<std::size_t>(m)].empty()) << "row " << m << " put twice";
        out[static_cast<std::size_t>(m)] = samples;
      },
      threads);
  EXPECT_FALSE(failed) << failed->why;
  return out;
}

// 10 x 7 in blocks of 3: block rows of frame rows 0..2, 3..5 and 6, whose
// middle rows are 1, 4 and 6; blocks of columns 0..2, 3..5, 6..8 and 9,
// whose means over a row y of 100 y + x are 100 y + 1, 4, 7 and 9. The view
// shows the top block row first.
TEST(FirstPicture, TheMiddleRowOfEachBlockRowShown) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  ImageSpec spec;
  spec.bitpix = 16;
  spec.width = 10;
  spec.height = 7;
  spec.stored = [](long x, long y) { return static_cast<double>(100 * y + x); };
  fits_test::write_fits(path, spec);
  const std::unique_ptr<fits::FitsImage> image = open_image(path, fits::Values::kStored);
  ASSERT_TRUE(image);
  const fits::ViewShape shape{10, 7, 3, 1};
  struct Case {
    long every;
    std::vector<std::vector<int>> rows;
  };
  const Case cases[] = {
      {1, {{601, 604, 607, 609}, {401, 404, 407, 409}, {101, 104, 107, 109}}},
      {2, {{601, 604, 607, 609}, {101, 104, 107, 109}}},
      {3, {{601, 604, 607, 609}}},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1U, 2U, 5U}) {
      EXPECT_EQ(picture(*image, shape, true, fits::Range{}, c.every, threads), c.rows)
          << "every " << c.every << ", " << threads << " threads";
    }
  }
}

// Physical values mapped from 0 .. 4095 onto the samples as they are:
// blanks left out of a block's mean, a block of blanks only kNoPixel.
TEST(FirstPicture, BlanksAreLeftOutAsTheViewLeavesThem) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  ImageSpec spec;
  spec.bitpix = -32;
  spec.width = 10;
  spec.height = 7;
  spec.stored = [](long x, long y) {
    const bool blank = y == 4 && (x == 4 || x >= 6);
    return blank ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(100 * y + x);
  };
  fits_test::write_fits(path, spec);
  const std::unique_ptr<fits::FitsImage> image = open_image(path, fits::Values::kPhysical);
  ASSERT_TRUE(image);
  const std::vector<std::vector<int>> want = {
      {601, 604, 607, 609}, {401, 404, fits::kNoPixel, fits::kNoPixel}, {101, 104, 107, 109}};
  EXPECT_EQ(picture(*image, fits::ViewShape{10, 7, 3, 1}, false, fits::Range{0, 4095}, 1, 2), want);
}

// The picture's rows go through the scale the view's do: sqrt over
// 0 .. 1000 puts a mean m at round(4095 sqrt(m / 1000)).
TEST(FirstPicture, ItsSamplesTakeTheViewsScale) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  ImageSpec spec;
  spec.bitpix = -32;
  spec.width = 10;
  spec.height = 7;
  spec.stored = [](long x, long y) { return static_cast<double>(100 * y + x); };
  fits_test::write_fits(path, spec);
  const std::unique_ptr<fits::FitsImage> image = open_image(path, fits::Values::kPhysical);
  ASSERT_TRUE(image);
  const fits::PlannedRows rows{
      false, fits::ScaleMap{fits::Scale::kSqrt, fits::Range{0, 1000}, nullptr}, nullptr};
  const auto sample = [](double mean) {
    return static_cast<int>(std::lround(4095.0 * std::sqrt(mean / 1000.0)));
  };
  std::vector<std::vector<int>> want;
  for (const double top : {601.0, 101.0}) {
    want.push_back({sample(top), sample(top + 3), sample(top + 6), sample(top + 8)});
  }
  std::vector<std::vector<int>> got(2);
  std::mutex lock;
  const std::optional<common::Error> failed = fits::make_first_picture(
      *image, fits::ViewShape{10, 7, 3, 1}, rows, 2,
      [&](long m, const std::uint8_t* bytes) {
        const std::lock_guard<std::mutex> held(lock);
        for (std::size_t c = 0; c < 4; ++c) {
          got[static_cast<std::size_t>(m)].push_back(
              static_cast<std::int16_t>(bytes[2 * c] << 8 | bytes[2 * c + 1]));
        }
      },
      2);
  ASSERT_FALSE(failed) << failed->why;
  EXPECT_EQ(got, want);
}

TEST(FirstPicture, AStopIsSeenBeforeTheFirstRow) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  ImageSpec spec;
  spec.width = 30;
  spec.height = 30;
  spec.stored = [](long x, long y) { return static_cast<double>(x + y); };
  fits_test::write_fits(path, spec);
  const std::unique_ptr<fits::FitsImage> image = open_image(path, fits::Values::kStored);
  ASSERT_TRUE(image);
  const std::atomic<bool> stop{true};
  int put = 0;
  const std::optional<common::Error> failed = fits::make_first_picture(
      *image, fits::ViewShape{30, 30, 3, 1}, true, fits::Range{}, 1,
      [&put](long, const std::uint8_t*) { ++put; }, 1, &stop);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->why, fits::kStoppedWhy);
  EXPECT_EQ(put, 0);
}

// Waits until the view in the making is whole (or the wait runs long).
bool wait_whole(fits::ViewInMaking& making) {
  std::mutex lock;
  std::condition_variable told;
  making.on_change([&] {
    const std::lock_guard<std::mutex> held(lock);
    told.notify_all();
  });
  std::unique_lock<std::mutex> held(lock);
  const bool whole =
      told.wait_for(held, std::chrono::seconds(60), [&] { return !making.percent(); });
  held.unlock();
  making.on_change(nullptr);
  return whole;
}

// Shapes of a view made in blocks, pixel for pixel and repeated: whole, it
// reads row by row as the view made at once.
TEST(ViewInMaking, WholeItReadsAsTheViewMadeAtOnce) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  ImageSpec spec;
  spec.bitpix = -32;
  spec.width = 301;
  spec.height = 203;
  spec.stored = [](long x, long y) {
    return (x * 7 + y * 13) % 17 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                      : std::sin(0.05 * static_cast<double>(x * y)) * 900.0;
  };
  fits_test::write_fits(path, spec);
  const fits::Range range{-800.0, 700.0};
  const fits::ViewShape shapes[] = {{301, 203, 4, 1}, {301, 203, 1, 1}, {301, 203, 1, 2}};
  for (const fits::ViewShape& shape : shapes) {
    const std::unique_ptr<fits::FitsImage> at_once = open_image(path, fits::Values::kPhysical);
    std::unique_ptr<fits::FitsImage> maker = open_image(path, fits::Values::kPhysical);
    ASSERT_TRUE(at_once && maker);
    const common::Result<fits::View> made = fits::make_view(*at_once, shape, false, range);
    ASSERT_TRUE(made) << made.error().why;
    common::Result<fits::View> empty = fits::new_view(shape);
    ASSERT_TRUE(empty);
    fits::ViewInMaking making(std::move(*empty), std::move(maker), shape, false, range);
    ASSERT_TRUE(wait_whole(making)) << "block " << shape.block << ", repeat " << shape.repeat;
    ASSERT_EQ(making.width(), made->width);
    ASSERT_EQ(making.height(), made->height);
    const std::size_t row_bytes = 2 * static_cast<std::size_t>(made->width);
    for (long j = 0; j < made->height; ++j) {
      const std::vector<std::uint8_t> got(making.row(j), making.row(j) + row_bytes);
      const auto at = static_cast<std::ptrdiff_t>(j * row_bytes);
      const std::vector<std::uint8_t> want(
          made->bytes.begin() + at,
          made->bytes.begin() + at + static_cast<std::ptrdiff_t>(row_bytes));
      ASSERT_EQ(got, want) << "view row " << j << ", block " << shape.block;
    }
    EXPECT_FALSE(making.finish());
  }
}

// Stopped at once, the making ends (a joined thread) and says it was
// stopped, unless it was already whole.
TEST(ViewInMaking, StoppedItEndsAndSaysSo) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  ImageSpec spec;
  spec.width = 3000;
  spec.height = 2000;
  spec.stored = [](long x, long y) { return static_cast<double>((x + y) % 1000); };
  fits_test::write_fits(path, spec);
  const fits::ViewShape shape{3000, 2000, 2, 1};
  common::Result<fits::View> empty = fits::new_view(shape);
  ASSERT_TRUE(empty);
  fits::ViewInMaking making(std::move(*empty), open_image(path, fits::Values::kStored), shape, true,
                            fits::Range{});
  const std::optional<common::Error> ended = making.finish();
  if (ended) {
    EXPECT_EQ(ended->why, fits::kStoppedWhy);
    EXPECT_TRUE(making.percent());  // not whole
  } else {
    EXPECT_FALSE(making.percent());
  }
}

// The file cut short while the view is made, after its first band of rows
// from the top: the making ends on the failed read, says why, and no longer
// counts itself as reading; the rows made before the cut stay as they were
// made.
TEST(ViewInMaking, CutShortPartWayItEndsSayingWhyWithTheRowsMadeKept) {
  // Rows of 720 single-precision pixels are 2880 bytes, one FITS block
  // each: cutting the file at a block cuts whole rows.
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  ImageSpec spec;
  spec.bitpix = -32;
  spec.width = 720;
  spec.height = 600;
  spec.stored = [](long x, long y) { return static_cast<double>((x + 3 * y) % 1000); };
  fits_test::write_fits(path, spec);
  const fits::ViewShape shape{720, 600, 1, 1};
  const fits::Range range{0.0, 999.0};
  const std::unique_ptr<fits::FitsImage> at_once = open_image(path, fits::Values::kPhysical);
  ASSERT_TRUE(at_once);
  const common::Result<fits::View> made = fits::make_view(*at_once, shape, false, range);
  ASSERT_TRUE(made) << made.error().why;

  common::Result<fits::View> empty = fits::new_view(shape);
  ASSERT_TRUE(empty);
  std::mutex lock;
  std::condition_variable told;
  bool cut = false;
  fits::ViewInMaking making(std::move(*empty), open_image(path, fits::Values::kPhysical), shape,
                            false, range, [&] {
                              const std::lock_guard<std::mutex> held(lock);
                              if (!cut) {
                                // The header block and the first 10 rows kept: FITS rows 11 to
                                // 600, the 590 view rows from the top, gone.
                                cut = true;
                                std::filesystem::resize_file(path, 2880 + 10 * 2880);
                              }
                              told.notify_all();
                            });
  {
    std::unique_lock<std::mutex> held(lock);
    ASSERT_TRUE(
        told.wait_for(held, std::chrono::seconds(60), [&] { return cut && !making.percent(); }));
  }
  making.on_change(nullptr);
  EXPECT_TRUE(making.failed());
  const std::optional<common::Error> ended = making.finish();
  ASSERT_TRUE(ended);
  EXPECT_NE(ended->why, fits::kStoppedWhy);
  EXPECT_FALSE(ended->why.empty());
  // The view's top row, done before the first word of a change, reads as
  // the view made at once; view rows of the lost FITS rows are not all
  // there.
  const std::size_t row_bytes = 2 * static_cast<std::size_t>(made->width);
  const std::vector<std::uint8_t> top(making.row(0), making.row(0) + row_bytes);
  EXPECT_EQ(
      top, std::vector<std::uint8_t>(made->bytes.begin(),
                                     made->bytes.begin() + static_cast<std::ptrdiff_t>(row_bytes)));
}

}  // namespace
