// The view made on any number of threads, read in bands and stripes: the
// same bytes whatever the number, the block means those worked out here
// from the pixels, and a making that can be stopped and says how far it got.
#include "fits/view_maker.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "fits/block_rows.h"
#include "fits/frame_range.h"
#include "program_runner.h"
#include "tests/support/fits_writer.h"

namespace {

using fits_test::ImageSpec;

struct Frame {
  const char* name;
  ImageSpec spec;
  int block;
};

// Whole numbers, so that every sum is exact and any order of adding gives
// the same mean; NaN here and there in float frames.
double pixel(long x, long y) {
  return static_cast<double>((x * 7 + y * 13) % 101);
}

std::vector<Frame> frames() {
  std::vector<Frame> list;
  ImageSpec plain;
  plain.bitpix = -32;
  plain.width = 1000;
  plain.height = 703;
  plain.stored = [](long x, long y) {
    return (x * 31 + y) % 997 == 0 ? std::nan("") : pixel(x, y);
  };
  list.push_back({"float, blocks of 3", plain, 3});
  // Wider than the column sums a thread holds: read in stripes.
  ImageSpec wide = plain;
  wide.width = 40000;
  wide.height = 40;
  list.push_back({"wide float, blocks of 20", wide, 20});
  ImageSpec sixteen;
  sixteen.width = 900;
  sixteen.height = 650;
  sixteen.stored = pixel;
  list.push_back({"16-bit, blocks of 4", sixteen, 4});
  ImageSpec rice = sixteen;
  rice.tile_compressed = true;
  list.push_back({"RICE 16-bit, blocks of 5", rice, 5});
  // Tiles a row each, wider than the column sums: summed a row at a time.
  ImageSpec wide_rice = sixteen;
  wide_rice.width = 20000;
  wide_rice.height = 30;
  wide_rice.tile_compressed = true;
  list.push_back({"wide RICE 16-bit, blocks of 10", wide_rice, 10});
  return list;
}

struct Made {
  fits::Range range;
  fits::View view;
};

Made made_on(const std::string& path, const Frame& frame, unsigned threads, bool minmax) {
  auto image = fits::FitsImage::open(path);
  EXPECT_TRUE(image) << (image ? "" : image.error().why);
  const bool stored = frame.spec.bitpix == 16;
  (*image)->use_values(stored ? fits::Values::kStored : fits::Values::kPhysical);
  const fits::ViewShape shape{frame.spec.width, frame.spec.height, frame.block, 1};
  const common::Result<fits::Range> range =
      fits::find_range(**image, shape, minmax, stored, threads);
  EXPECT_TRUE(range);
  fits::ViewMaking making;
  making.threads = threads;
  common::Result<fits::View> view = fits::make_view(**image, shape, stored, *range, &making);
  EXPECT_TRUE(view) << (view ? "" : view.error().why);
  EXPECT_EQ(making.rows_done.load(), shape.view_height());
  return Made{*range, std::move(*view)};
}

// Block (c, k)'s mean from the pixels, blanks left out.
double block_mean(const Frame& f, long c, long k) {
  double sum = 0.0;
  long count = 0;
  for (long y = k * f.block; y < std::min(f.spec.height, (k + 1) * f.block); ++y) {
    for (long x = c * f.block; x < std::min(f.spec.width, (c + 1) * f.block); ++x) {
      const double v = f.spec.stored(x, y);
      if (v == v) {
        sum += v;
        ++count;
      }
    }
  }
  return count == 0 ? std::nan("") : sum / static_cast<double>(count);
}

TEST(ViewMaker, TheSameBytesOnOneTwoAndSixteenThreadsAndTheMeansOfThePixels) {
  fits_test::Scratch scratch;
  for (const Frame& frame : frames()) {
    SCOPED_TRACE(frame.name);
    const std::string path = scratch.file("frame.fits");
    fits_test::write_fits(path, frame.spec);
    for (const bool minmax : {false, true}) {
      const Made one = made_on(path, frame, 1, minmax);
      for (const unsigned threads : {2U, 16U}) {
        SCOPED_TRACE(threads);
        const Made many = made_on(path, frame, threads, minmax);
        EXPECT_EQ(many.range.z1, one.range.z1);
        EXPECT_EQ(many.range.z2, one.range.z2);
        EXPECT_TRUE(many.view.bytes == one.view.bytes);
      }
      // The samples against the means worked out here.
      const bool stored = frame.spec.bitpix == 16;
      const long across = fits::blocked(frame.spec.width, frame.block);
      const long down = fits::blocked(frame.spec.height, frame.block);
      ASSERT_EQ(one.view.bytes.size(), static_cast<std::size_t>(2 * across * down));
      long wrong = 0;
      for (long k = 0; k < down; ++k) {
        for (long c = 0; c < across; ++c) {
          const double mean = block_mean(frame, c, k);
          const std::int16_t want =
              stored ? fits::stored_view_sample(mean) : fits::mapped_view_sample(mean, one.range);
          const std::size_t at = 2 * static_cast<std::size_t>((down - 1 - k) * across + c);
          const auto got =
              static_cast<std::int16_t>((one.view.bytes[at] << 8) | one.view.bytes[at + 1]);
          wrong += got == want ? 0 : 1;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
    std::remove(path.c_str());
  }
}

TEST(ViewMaker, AMakingStoppedBeforeItStartsReadsNothing) {
  fits_test::Scratch scratch;
  const Frame frame = frames()[0];
  const std::string path = scratch.file("frame.fits");
  fits_test::write_fits(path, frame.spec);
  auto image = fits::FitsImage::open(path);
  ASSERT_TRUE(image);
  const fits::ViewShape shape{frame.spec.width, frame.spec.height, frame.block, 1};
  for (const unsigned threads : {1U, 4U}) {
    fits::ViewMaking making;
    making.threads = threads;
    making.stop = true;
    const common::Result<fits::View> view =
        fits::make_view(**image, shape, false, fits::Range{0, 100}, &making);
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().why, fits::kStoppedWhy);
    EXPECT_EQ(making.rows_done.load(), 0);
  }
}

// The largest view there is, 2048 x 32767 samples (128 MB), in a child
// process whose address space is held to 32 MB more than it has. Built in
// the plain suite only: AddressSanitizer's shadow memory needs an address
// space without a limit, so the sanitized suite has no such case.
#if !defined(__SANITIZE_ADDRESS__)
TEST(ViewMaker, AViewThatCannotBeHeldIsRefused) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream status("/proc/self/status");
    std::string line;
    long size_kb = -1;
    while (std::getline(status, line)) {
      if (line.rfind("VmSize:", 0) == 0) {
        size_kb = std::stol(line.substr(7));
      }
    }
    const rlim_t limit = static_cast<rlim_t>(size_kb + 32L * 1024) * 1024;
    const rlimit held{limit, limit};
    if (size_kb < 0 || ::setrlimit(RLIMIT_AS, &held) != 0) {
      ::_exit(2);
    }
    const common::Result<fits::View> view = fits::new_view(fits::ViewShape{2048, 32767, 1, 1});
    ::_exit(!view && view.error().why ==
                         "its view of 2048 x 32767 samples (134213632 bytes) cannot be held in "
                         "memory"
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: held or refused otherwise; 2: no limit to be set";
}
#endif  // !defined(__SANITIZE_ADDRESS__)

}  // namespace
