// morvik-fits run as a user runs it, as a program of its own: the viewer
// it runs in its own process, with no other program and no file made.
// Its decisions are tested in memory (morvik_fits_decisions_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "program_runner.h"
#include "tests/support/fits_writer.h"

namespace {

using fits_test::ImageSpec;
using fits_test::Outcome;
using fits_test::Scratch;

const std::string kMorvikFits = MORVIK_FITS_PATH;

ImageSpec image16(long width, long height, std::function<double(long, long)> stored) {
  ImageSpec spec;
  spec.width = width;
  spec.height = height;
  spec.stored = std::move(stored);
  return spec;
}

// Values -100 (at 0, 0) to 189 (at 19, 9): min -100, span 289, exp 9.
double ramp(long x, long y) {
  return -100 + x + 10.0 * y + (x == 19 && y == 9 ? 180 : 0);
}

// No Morvik program is needed: the viewer runs in this process (here with
// no display, so its own graphics error and status come through), and no
// file is made anywhere.
TEST(MorvikFits, ShowsWithoutAnyOtherProgram) {
  Scratch scratch;
  const std::string dir = scratch.file("alone");
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(scratch.file("tmp"));
  const std::string program = dir + "/morvik-fits";
  std::filesystem::copy_file(kMorvikFits, program);
  const std::string path = scratch.file("frame.fits");
  fits_test::write_fits(path, image16(20, 10, ramp));
  const std::string wide = scratch.file("wide.fits");
  ImageSpec spec;
  spec.bitpix = -32;
  spec.width = 4100;
  spec.height = 5;
  spec.stored = [](long x, long y) { return x * 0.5 + y; };
  fits_test::write_fits(wide, spec);
  const std::vector<std::string> env = {"PATH=" + scratch.file("nowhere"),
                                        "TMPDIR=" + scratch.file("tmp")};
  const Outcome o = fits_test::run(program, {"--minmax", path}, scratch.path(), env);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "Morvik M 20 10 " + path +
                       " -100 9 2880\nGraphics error: Graphics hardware not detected\n"
                       "Press any key to halt:");
  const Outcome v = fits_test::run(program, {wide}, scratch.path(), env);
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.out.substr(0, v.out.find('\n')),
            "4100 x 5, BITPIX -32: shown in blocks of 3 as 1367 x 2; view samples 0..4095 span "
            "physical 1.5 .. 2052.75; --fit shows it whole in blocks of 7");
  EXPECT_NE(v.out.find("\nGraphics error: Graphics hardware not detected\n"), std::string::npos);
  EXPECT_TRUE(scratch.list("tmp").empty());
  EXPECT_EQ(scratch.list("alone").size(), 1u);
}

}  // namespace
