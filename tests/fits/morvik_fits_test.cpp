// morvik-fits run as a user runs it, on FITS files written here through
// CFITSIO: the Morvik line it prints, the files it refuses, and the Morvik
// it starts.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "fits_writer.h"
#include "program_runner.h"

namespace {

using fits_test::ImageSpec;
using fits_test::Outcome;
using fits_test::Scratch;

const std::string kMorvikFits = MORVIK_FITS_PATH;

Outcome morvik_fits(const Scratch& scratch, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
  return fits_test::run(kMorvikFits, args, scratch.path(), env);
}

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

struct LineCase {
  const char* name;
  ImageSpec spec;
  std::string suffix;  // extension syntax after the file name
  std::vector<std::string> options;
  std::string tail;  // the line after "Morvik M "
};

std::vector<LineCase> line_cases() {
  ImageSpec primary = image16(20, 10, ramp);
  ImageSpec extension = primary;
  extension.in_extension = true;
  extension.extname = "SCI";
  ImageSpec after_table = primary;
  after_table.table_first = true;
  ImageSpec long_header = primary;
  long_header.extra_cards = 40;  // 2 blocks of 36 cards
  ImageSpec one_plane = primary;
  one_plane.naxis = 3;
  ImageSpec unsigned16 = image16(50, 20, [](long x, long y) { return 1000 + x + 50 * y - 32768; });
  unsigned16.bzero = 32768;
  ImageSpec flat = image16(30, 40, [](long, long) { return 1234; });
  ImageSpec scaled = flat;
  scaled.bscale = 0.5;
  scaled.bzero = -7;
  ImageSpec widest = image16(2048, 2, [](long x, long) { return x; });
  // 101..119 and 1000 on the zscale grid (a 20 x 1 image is sampled whole).
  ImageSpec outlier =
      image16(20, 1, [](long x, long) { return x == 7 ? 1000 : 101 + x - (x > 7); });
  return {
      {"primary HDU, extremes", primary, "", {"--minmax"}, "20 10 @ -100 9 2880"},
      {"extension by number", extension, "[1]", {"--minmax"}, "20 10 @ -100 9 5760"},
      {"extension by name", extension, "[SCI]", {"--minmax"}, "20 10 @ -100 9 5760"},
      {"first image after an empty primary", extension, "", {"--minmax"}, "20 10 @ -100 9 5760"},
      {"table skipped", after_table, "", {"--minmax"}, "20 10 @ -100 9 11520"},
      {"two-block header", long_header, "", {"--minmax"}, "20 10 @ -100 9 5760"},
      {"NAXIS3 = 1", one_plane, "", {"--minmax"}, "20 10 @ -100 9 2880"},
      {"BZERO 32768: stored units", unsigned16, "", {"--minmax"}, "50 20 @ -31768 10 2880"},
      {"flat image, zscale", flat, "", {}, "30 40 @ 1234 4 2880"},
      {"BSCALE and BZERO ignored", scaled, "", {}, "30 40 @ 1234 4 2880"},
      {"2048 wide", widest, "", {"--minmax"}, "2048 2 @ 0 11 2880"},
      {"zscale rejects the outlier", outlier, "", {}, "20 1 @ 101 6 2880"},
  };
}

TEST(MorvikFits, PrintsTheMorvikLine) {
  for (const LineCase& c : line_cases()) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string path = scratch.file("frame.fits");
    fits_test::write_fits(path, c.spec);
    std::vector<std::string> args = c.options;
    args.push_back("--print");
    args.push_back(path + c.suffix);
    const Outcome o = morvik_fits(scratch, args);
    std::string tail = c.tail;
    tail.replace(tail.find('@'), 1, path);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Morvik M " + tail + "\n");
    EXPECT_EQ(o.err, "");
  }
}

TEST(MorvikFits, QuotesTheFileNameForTheShell) {
  Scratch scratch;
  const std::string path = scratch.file("m31 it's.fits");
  fits_test::write_fits(path, image16(20, 10, ramp));
  const Outcome o = morvik_fits(scratch, {"--print", "--minmax", path + "[0]"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Morvik M 20 10 '" + scratch.path() + "/m31 it'\\''s.fits' -100 9 2880\n");
}

TEST(MorvikFits, RefusesWhatItCannotOpenOrFind) {
  Scratch scratch;
  std::ofstream(scratch.file("notes.txt")) << "SIMPLE? not at all\n";
  ::mkdir(scratch.file("folder.fits").c_str(), 0755);
  ImageSpec cube = image16(20, 10, ramp);
  cube.naxis = 3;
  cube.planes = 2;
  fits_test::write_fits(scratch.file("cube.fits"), cube);
  ImageSpec with_table = image16(20, 10, ramp);
  with_table.table_first = true;
  fits_test::write_fits(scratch.file("table.fits"), with_table);
  ImageSpec empty = image16(0, 10, ramp);
  fits_test::write_fits(scratch.file("empty.fits"), empty);

  struct Case {
    std::string file;
    std::string why;
  };
  const Case cases[] = {
      {"missing.fits", "No such file or directory"},
      {"folder.fits", "Is a directory"},
      {"notes.txt", "not a FITS file or unreadable"},
      {"table.fits[1]", "HDU 2 is a binary table, not a 2-D image"},
      {"table.fits[0]", "HDU 1 is an image with no axes, not a 2-D image"},
      {"table.fits[7]", "no HDU [7] to be had"},
      {"table.fits[NOSUCH]", "no HDU [NOSUCH] to be had"},
      {"cube.fits", "no HDU holds a 2-D image"},
      {"cube.fits[0]", "HDU 1 is a 3-D image of 2 planes, not a 2-D image"},
      {"empty.fits", "the image is empty (0 x 10)"},
  };
  for (const Case& c : cases) {
    const std::string file = scratch.file(c.file);
    const Outcome o = morvik_fits(scratch, {"--print", file});
    EXPECT_EQ(o.status, 1) << c.file;
    EXPECT_EQ(o.out, "") << c.file;
    const std::string start = "morvik-fits: " + file + ": " + c.why;
    EXPECT_EQ(o.err.substr(0, start.size()), start) << o.err;
    EXPECT_EQ(o.err.back(), '\n');
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

// Images Morvik cannot read where they lie.
struct UnshowableCase {
  const char* name;
  ImageSpec spec;
  std::string why;
  std::string file_name = "frame.fits";
};

std::vector<UnshowableCase> unshowable_cases() {
  const auto small = [](long x, long y) { return static_cast<double>(x + y); };
  ImageSpec bitpix32 = image16(20, 10, small);
  bitpix32.bitpix = 32;
  ImageSpec bitpix_float = image16(20, 10, small);
  bitpix_float.bitpix = -32;
  ImageSpec wide = image16(2049, 2, small);
  ImageSpec tall = image16(1, 32768, small);
  ImageSpec far = image16(20, 10, small);
  far.extra_cards = 23 * 36;  // the data starts at 24 x 2880 = 69120
  ImageSpec compressed = image16(20, 10, small);
  compressed.tile_compressed = true;
  return {
      {"BITPIX 32", bitpix32, "BITPIX 32, not 16"},
      {"BITPIX -32", bitpix_float, "BITPIX -32, not 16"},
      {"NAXIS1 2049", wide, "NAXIS1 2049 above 2048"},
      {"NAXIS2 32768", tall, "NAXIS2 32768 above 32767"},
      {"data offset", far, "data offset 69120 above 65535"},
      {"tile-compressed", compressed, "a compressed image HDU"},
      {"gzip-compressed file", image16(20, 10, small),
       "the pixels are not in the file as they stand (compressed as a whole, or a section or "
       "filter of it)",
       "frame.fits.gz"},
  };
}

TEST(MorvikFits, RefusesWhatMorvikCannotShow) {
  for (const UnshowableCase& c : unshowable_cases()) {
    Scratch scratch;
    const std::string path = scratch.file(c.file_name);
    fits_test::write_fits(path, c.spec);
    const Outcome o = morvik_fits(scratch, {"--print", path});
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(o.err, "morvik-fits: " + path + ": " + c.why + "\n") << c.name;
  }
}

TEST(MorvikFits, UsageErrorsAndHelp) {
  Scratch scratch;
  const Outcome none = morvik_fits(scratch, {});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "morvik-fits: no FITS file given\n"
            "usage: morvik-fits [--print] [--minmax] [--block N] [--view VIEWFILE] FILE\n");
  const Outcome help = morvik_fits(scratch, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out,
            "usage: morvik-fits [--print] [--minmax] [--block N] [--view VIEWFILE] FILE\n");
}

// A copy of morvik-fits in a folder of its own, with a stand-in Morvik beside
// it that records its arguments and what it could read, then exits with 7.
struct StandIn {
  explicit StandIn(const Scratch& scratch, const std::string& folder = "bin",
                   bool with_morvik = true) {
    dir = scratch.file(folder);
    std::filesystem::create_directories(dir);
    program = dir + "/morvik-fits";
    std::filesystem::copy_file(kMorvikFits, program);
    if (with_morvik) {
      write_stand_in(dir + "/Morvik", dir + "/args");
    }
  }
  static void write_stand_in(const std::string& path, const std::string& args) {
    std::ofstream(path) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"$@\" > '" << args << "'\n"
                        << "exit 7\n";
    ::chmod(path.c_str(), 0755);
  }
  std::string dir;
  std::string program;
};

TEST(MorvikFits, RunsTheMorvikBesideIt) {
  Scratch scratch;
  StandIn stand_in(scratch);
  const std::string path = scratch.file("frame.fits");
  fits_test::write_fits(path, image16(20, 10, ramp));
  const Outcome o = fits_test::run(stand_in.program, {"--minmax", path}, scratch.path());
  EXPECT_EQ(o.status, 7);
  EXPECT_EQ(o.out, "Morvik M 20 10 " + path + " -100 9 2880\n");
  EXPECT_EQ(fits_test::read_file(stand_in.dir + "/args"),
            "M\n20\n10\n" + path + "\n-100\n9\n2880\n");
}

TEST(MorvikFits, RunsTheMorvikOnPathWhenNoneIsBesideIt) {
  Scratch scratch;
  StandIn alone(scratch, "solo", false);
  std::filesystem::create_directories(scratch.file("path"));
  StandIn::write_stand_in(scratch.file("path/Morvik"), scratch.file("path/args"));
  const std::string path = scratch.file("frame.fits");
  fits_test::write_fits(path, image16(20, 10, ramp));
  const Outcome o = fits_test::run(alone.program, {"--minmax", path}, scratch.path(),
                                   {"PATH=" + scratch.file("path") + ":/usr/bin:/bin"});
  EXPECT_EQ(o.status, 7);
  EXPECT_EQ(fits_test::read_file(scratch.file("path/args")),
            "M\n20\n10\n" + path + "\n-100\n9\n2880\n");

  const Outcome missing = fits_test::run(alone.program, {"--minmax", path}, scratch.path(),
                                         {"PATH=" + scratch.file("nowhere")});
  EXPECT_EQ(missing.status, 127);
  EXPECT_EQ(missing.err, "morvik-fits: Morvik: No such file or directory\n");
}

// The real Morvik beside the real morvik-fits, with no display: its own
// graphics error and status come through.
TEST(MorvikFits, RealMorvikWithoutADisplay) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  fits_test::write_fits(path, image16(20, 10, ramp));
  const Outcome o = morvik_fits(scratch, {"--minmax", path});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "Morvik M 20 10 " + path +
                       " -100 9 2880\nGraphics error: Graphics hardware not detected\n"
                       "Press any key to halt:");
}

}  // namespace
