// FitsImage::open and its reads on files written here.
#include "fits/fits_image.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "tests/support/fits_writer.h"

namespace {

// The program's full name from PATH, or "" when it is not installed.
std::string installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::string candidate = folder;
    candidate.append("/").append(program);
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

// An undefined pixel of a float frame is NaN. fpack quantises a float
// frame's tiles into integers and keeps NaN as an integer that stands for
// none (ZBLANK); a read that asks for blanks as NaN gives NaN there, as it
// does for the same frame uncompressed. (A tile without noise it cannot
// quantise, and keeps as floats, NaN and all: the frame has noise, and one
// file is quantised in steps of a fixed size, -q -4, whatever its noise.)
TEST(FitsImage, NanInAnFpackedFloatFrameReadsAsNan) {
  const std::string fpack = installed("fpack");
  if (fpack.empty()) {
    GTEST_SKIP() << "fpack not found (Debian's libcfitsio-bin)";
  }
  fits_test::Scratch scratch;
  const std::string plain = scratch.file("float.fits");
  fits_test::ImageSpec spec;
  spec.bitpix = -32;
  spec.width = 40;
  spec.height = 30;
  const auto undefined = [](long x, long y) { return (x == 3 && y == 2) || (x == 39 && y == 29); };
  spec.stored = [&undefined](long x, long y) {
    const long noise = (x * 7919 + y * 104729) % 41 - 20;
    return undefined(x, y) ? std::numeric_limits<double>::quiet_NaN()
                           : static_cast<double>(1000 + x + 40 * y + noise);
  };
  fits_test::write_fits(plain, spec);
  const std::string relative = scratch.file("relative.fits.fz");
  const std::string fixed = scratch.file("fixed.fits.fz");
  for (const auto& [packed_name, options] :
       {std::pair<std::string, std::vector<std::string>>{relative, {}}, {fixed, {"-q", "-4"}}}) {
    std::vector<std::string> args = {"-r", "-O", packed_name};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(plain);
    const fits_test::Outcome packed = fits_test::run(fpack, args, scratch.path());
    ASSERT_EQ(packed.status, 0) << packed.err;
  }
  for (const std::string& name : {plain, relative, fixed}) {
    SCOPED_TRACE(name);
    common::Result<std::unique_ptr<fits::FitsImage>> opened = fits::FitsImage::open(name);
    ASSERT_TRUE(opened.ok()) << opened.error().why;
    const std::unique_ptr<fits::FitsImage>& image = *opened;
    std::string why;
    EXPECT_EQ(image->facts().tile_compressed, name != plain);
    for (long y = 0; y < 30; ++y) {
      std::vector<float> singles(40);
      std::vector<double> doubles(40);
      ASSERT_TRUE(image->read(0, y, 40, true, singles.data(), &why)) << why;
      ASSERT_TRUE(image->read(0, y, 40, true, doubles.data(), &why)) << why;
      for (long x = 0; x < 40; ++x) {
        EXPECT_EQ(std::isnan(singles[x]), undefined(x, y)) << x << ", " << y;
        EXPECT_EQ(std::isnan(doubles[x]), undefined(x, y)) << x << ", " << y;
      }
    }
  }
}

}  // namespace
