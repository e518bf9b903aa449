// morvik-fits's decisions, run in this process on FITS files written here
// through CFITSIO: the Morvik line it prints, the views it makes, the files
// it refuses and its usage errors.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "memory_run.h"
#include "program_runner.h"
#include "tests/support/fits_writer.h"
#include "viewer/screen_layout.h"

namespace {

using fits_test::ImageSpec;
using fits_test::Outcome;
using fits_test::Scratch;

Outcome morvik_fits(const Scratch&, const std::vector<std::string>& args) {
  return fits_test::run_in_memory(args);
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
      image16(20, 1, [](long x, long) { return x == 7 ? 1000 : 101 + x - (x > 7 ? 1 : 0); });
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
      {"table.fits[1]", "[1] is a binary table, not a 2-D image"},
      {"table.fits[0]", "[0] is an image with no axes, not a 2-D image"},
      {"table.fits[7]", "no HDU [7] to be had"},
      {"table.fits[NOSUCH]", "no HDU [NOSUCH] to be had"},
      {"cube.fits", "no HDU holds a 2-D image"},
      {"cube.fits[0]", "[0] is a 3-D image of 2 planes, not a 2-D image"},
      {"table.fits[1:10,1:10]", "[1:10,1:10]: only an HDU number, a name or a name and version"},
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
  // Blank pixels look like the darkest level, which only -32768 is in every
  // ramp.
  ImageSpec blank = image16(20, 10, small);
  blank.blank = 5;
  return {
      {"BITPIX 32", bitpix32, "BITPIX 32, not 16"},
      {"BITPIX -32", bitpix_float, "BITPIX -32, not 16"},
      {"NAXIS1 2049", wide, "NAXIS1 2049 above 2048"},
      {"NAXIS2 32768", tall, "NAXIS2 32768 above 32767"},
      {"data offset", far, "data offset 69120 above 65535"},
      {"tile-compressed", compressed, "a compressed image HDU"},
      {"BLANK 5", blank, "BLANK 5, not -32768"},
      {"gzip-compressed file", image16(20, 10, small),
       "the pixels are not in the file as they stand (compressed as a whole)", "frame.fits.gz"},
  };
}

// Each of these needs a view; --print without --view refuses it, saying
// why, and --view writes it.
TEST(MorvikFits, ImagesMorvikCannotShowNeedAView) {
  for (const UnshowableCase& c : unshowable_cases()) {
    Scratch scratch;
    const std::string path = scratch.file(c.file_name);
    fits_test::write_fits(path, c.spec);
    const Outcome o = morvik_fits(scratch, {"--print", path});
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(o.err, "morvik-fits: " + path + ": Morvik needs a view of it (" + c.why +
                         "): --print needs --view VIEWFILE to write it to\n")
        << c.name;
    const Outcome viewed = morvik_fits(scratch, {"--print", "--view", scratch.file("v.raw"), path});
    EXPECT_EQ(viewed.status, 0) << c.name << viewed.err;
    EXPECT_NE(viewed.out.find("\nMorvik M "), std::string::npos) << c.name;
  }
}

TEST(MorvikFits, UsageErrorsAndHelp) {
  Scratch scratch;
  const std::string usage =
      "usage: morvik-fits [--print] [--scale S] [--limits L] [--block N | --fit] [--view "
      "VIEWFILE]\n"
      "                   [--star] FILE\n"
      "       morvik-fits [--scale S] [--limits L] [--block N | --fit] [--blink MS] [--star]\n"
      "                   [--at X,Y | --star-log LOGFILE] FILE...\n"
      "       morvik-fits [--scale S] [--limits L] [--block N | --fit] [--blink MS] [--star]\n"
      "                   [--star-log LOGFILE] --watch DIR\n"
      "       morvik-fits --header FILE\n";
  const Outcome none = morvik_fits(scratch, {});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "morvik-fits: no FITS file given\n" + usage);
  // Above 2^32: refused, not taken modulo 2^32 as block 1.
  const Outcome wrapped = morvik_fits(scratch, {"--print", "--block", "4294967297", "a.fits"});
  EXPECT_EQ(wrapped.status, 2);
  EXPECT_EQ(wrapped.out, "");
  EXPECT_EQ(wrapped.err, "morvik-fits: --block 4294967297: not a whole number from 1 up\n" + usage);
  const Outcome both = morvik_fits(scratch, {"--fit", "--block", "2", "a.fits"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "morvik-fits: --fit and --block: one or the other\n" + usage);
  // Help: the usage line, then a line for each option.
  const Outcome help = morvik_fits(scratch, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, usage.size()), usage);
  for (const char* option : {"--print", "--scale S", "--limits L", "--minmax", "--block N", "--fit",
                             "--view VIEWFILE", "--blink MS", "--at X,Y", "--star",
                             "--star-log LOGFILE", "--header", "--watch DIR", "--help"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
}

// A 16-bit frame taller than 2048 rows but inside the viewer's 32767 is
// shown as it is: no view, and --print alone is enough.
TEST(MorvikFits, TallSixteenBitFrameNeedsNoView) {
  Scratch scratch;
  const std::string path = scratch.file("tall.fits");
  fits_test::write_fits(path, image16(100, 3000, [](long x, long y) { return x + y % 7; }));
  const Outcome o = morvik_fits(scratch, {"--print", "--minmax", path});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Morvik M 100 3000 " + path + " 0 7 2880\n");
  EXPECT_EQ(o.err, "");
}

}  // namespace

namespace {

// The view file's samples, Motorola order.
std::vector<int> view_samples(const std::string& path) {
  const std::string bytes = fits_test::read_file(path);
  std::vector<int> samples;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned hi = static_cast<unsigned char>(bytes[i]);
    const unsigned lo = static_cast<unsigned char>(bytes[i + 1]);
    samples.push_back(static_cast<std::int16_t>(hi << 8 | lo));
  }
  return samples;
}

// Block means worked out plainly: sum and count of the valid pixels of each
// block, mean rounded half away from zero.
std::vector<double> reference_means(const ImageSpec& spec, int block) {
  std::vector<double> means;
  for (long by = 0; by < spec.height; by += block) {
    for (long bx = 0; bx < spec.width; bx += block) {
      double sum = 0;
      int count = 0;
      for (long y = by; y < std::min(by + block, spec.height); ++y) {
        for (long x = bx; x < std::min(bx + block, spec.width); ++x) {
          const double v = spec.stored(x, y);
          if (!std::isnan(v)) {
            sum += v;
            ++count;
          }
        }
      }
      means.push_back(count == 0 ? std::nan("") : sum / count);
    }
  }
  return means;
}

std::vector<int> rounded(const std::vector<double>& means) {
  std::vector<int> samples;
  samples.reserve(means.size());
  for (double m : means) {
    samples.push_back(std::isnan(m) ? -32768 : static_cast<int>(std::round(m)));
  }
  return samples;
}

// Rows of `width` samples in the other order: the view shows the frame's
// last row first.
std::vector<int> shown_order(const std::vector<int>& stored_order, long width) {
  std::vector<int> shown;
  for (std::size_t row = stored_order.size() / width; row-- > 0;) {
    shown.insert(shown.end(), stored_order.begin() + static_cast<std::ptrdiff_t>(row * width),
                 stored_order.begin() + static_cast<std::ptrdiff_t>((row + 1) * width));
  }
  return shown;
}

// Morvik's min and exp for samples from low to high: min rounded down, the
// smallest exp from 4 with 2^exp >= high - min.
std::string ramp_for(int low, int high) {
  int exp = 4;
  while ((1 << exp) < high - low) {
    ++exp;
  }
  return std::to_string(low) + " " + std::to_string(exp);
}

// Stored values from -100 to 99 with odd and even neighbours, so that block
// means fall on halves of both signs.
double mixed(long x, long y) {
  return static_cast<double>((x * 7 + y * 13) % 200 - 100);
}

struct BlockCase {
  const char* name;
  long width, height;
  std::vector<std::string> options;
  int block;
};

TEST(MorvikFitsViews, SixteenBitBlocksKeepTheStoredValues) {
  const BlockCase cases[] = {
      {"4200 wide: block 3, partial blocks at the top", 4200, 7, {}, 3},
      {"4201 wide: a right-edge block one pixel wide", 4201, 7, {}, 3},
      {"100 x 40000: block 2", 100, 40000, {}, 2},
      {"--block 5", 4200, 7, {"--block", "5"}, 5},
      {"--block 4 on an image that fits", 640, 9, {"--block", "4"}, 4},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string path = scratch.file("frame.fits");
    const ImageSpec spec = image16(c.width, c.height, mixed);
    fits_test::write_fits(path, spec);
    const std::string view = scratch.file("frame.view");
    std::vector<std::string> args = c.options;
    for (const std::string a : {"--print", "--minmax", "--view", view.c_str(), path.c_str()}) {
      args.push_back(a);
    }
    const Outcome o = morvik_fits(scratch, args);
    const long w = (c.width + c.block - 1) / c.block;
    const long h = (c.height + c.block - 1) / c.block;
    EXPECT_EQ(o.status, 0) << o.err;
    // The range is the view's own samples'.
    const std::vector<int> want = rounded(reference_means(spec, c.block));
    const auto [low, high] = std::minmax_element(want.begin(), want.end());
    const std::string line = o.out.substr(0, o.out.find('\n'));
    EXPECT_EQ(line.substr(0, line.find("; --fit")),
              std::to_string(c.width) + " x " + std::to_string(c.height) +
                  ", BITPIX 16: shown in blocks of " + std::to_string(c.block) + " as " +
                  std::to_string(w) + " x " + std::to_string(h) +
                  "; view samples are the stored values");
    EXPECT_EQ(o.out.substr(line.size() + 1), "Morvik M " + std::to_string(w) + " " +
                                                 std::to_string(h) + " " + view + " " +
                                                 ramp_for(*low, *high) + " 0\n");
    const std::vector<int> samples = view_samples(view);
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(w * h));
    EXPECT_EQ(samples, shown_order(want, w));
  }
}

TEST(MorvikFitsViews, EdgeBlocksWorkedByHand) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  fits_test::write_fits(path, image16(4201, 7, mixed));
  const std::string view = scratch.file("frame.view");
  ASSERT_EQ(morvik_fits(scratch, {"--print", "--view", view, path}).status, 0);
  const std::vector<int> samples = view_samples(view);
  ASSERT_EQ(samples.size(), 1401u * 3);
  // The view's last row is the frame's first block row.
  const std::size_t bottom = std::size_t{2} * 1401;
  // Block (0, 0): x 0..2, y 0..2: values (7x + 13y) % 200 - 100 =
  // -100 -93 -86 / -87 -80 -73 / -74 -67 -60, sum -720, mean -80.
  EXPECT_EQ(samples[bottom], -80);
  // Right edge, block row 0: x = 4200, y 0..2: 29400 % 200 = 0 -> -100,
  // -87, -74: mean -87.
  EXPECT_EQ(samples[bottom + 1400], -87);
  // Top-right corner: x = 4200, y = 6: (29400 + 78) % 200 - 100 = -22.
  EXPECT_EQ(samples[1400], -22);
  // Top edge, first block: x 0..2, y = 6: -22, -15, -8: mean -15.
  EXPECT_EQ(samples[0], -15);
}

// BLANK pixels of a 16-bit frame are blank in its view, left out of the
// range (here -1000, which would otherwise be its low end).
TEST(MorvikFitsViews, SixteenBitBlanksAreBlank) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  ImageSpec spec = image16(20, 10, [](long x, long y) { return x == 3 ? -1000 : x + 10.0 * y; });
  spec.blank = -1000;
  fits_test::write_fits(path, spec);
  const std::string view = scratch.file("frame.view");
  const Outcome o = morvik_fits(scratch, {"--print", "--minmax", "--view", view, path});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.substr(o.out.find("\nMorvik")), "\nMorvik M 20 10 " + view + " 0 7 0\n");
  std::vector<int> want;
  for (long y = 9; y >= 0; --y) {
    for (long x = 0; x < 20; ++x) {
      want.push_back(x == 3 ? -32768 : static_cast<int>(x + 10 * y));
    }
  }
  EXPECT_EQ(view_samples(view), want);
}

// --fit on a frame smaller than the screen repeats each pixel r times
// across and r times down: a 20 x 10 frame becomes 20r x 10r samples, the
// frame's top row first.
TEST(MorvikFitsViews, FitRepeatsEveryPixelAcrossAndDown) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  fits_test::write_fits(path, image16(20, 10, mixed));
  const std::string view = scratch.file("frame.view");
  const Outcome o = morvik_fits(scratch, {"--print", "--fit", "--view", view, path});
  ASSERT_EQ(o.status, 0) << o.err;
  long width = 0;
  long height = 0;
  const std::size_t line = o.out.find("Morvik M ");
  ASSERT_NE(line, std::string::npos) << o.out;
  ASSERT_EQ(std::sscanf(o.out.c_str() + line, "Morvik M %ld %ld", &width, &height), 2) << o.out;
  const long r = width / 20;
  ASSERT_GE(r, 2);
  ASSERT_EQ(width, 20 * r);
  ASSERT_EQ(height, 10 * r);
  std::vector<int> want;
  for (long v = 0; v < height; ++v) {
    const long y = 9 - v / r;
    for (long u = 0; u < width; ++u) {
      want.push_back(static_cast<int>(mixed(u / r, y)));
    }
  }
  EXPECT_EQ(view_samples(view), want);
}

// A tile-compressed 16-bit frame, its rows read in bands by several
// threads (one a processor), 700 wide and 4001 tall, so that the bands do
// not divide it evenly.
// Each row's values differ from every other row's, so a band written at
// the wrong offset shows.
double banded(long x, long y) {
  return static_cast<double>((y * 131 + x * 7) % 60000 - 30000);
}

ImageSpec tall_compressed() {
  ImageSpec spec = image16(700, 4001, banded);
  spec.tile_compressed = true;
  return spec;
}

TEST(MorvikFitsViews, ACompressedFrameReadInBandsGivesEveryRowInItsPlace) {
  Scratch scratch;
  const std::string path = scratch.file("tall.fits.fz");
  fits_test::write_fits(path, tall_compressed());
  const std::string view = scratch.file("tall.view");
  const Outcome o = morvik_fits(scratch, {"--print", "--minmax", "--view", view, path});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<int> samples = view_samples(view);
  ASSERT_EQ(samples.size(), 700u * 4001);
  long wrong_rows = 0;
  long first_wrong = -1;
  for (long v = 0; v < 4001; ++v) {
    const long y = 4000 - v;
    for (long x = 0; x < 700; ++x) {
      if (samples[static_cast<std::size_t>(v * 700 + x)] != static_cast<int>(banded(x, y))) {
        first_wrong = first_wrong < 0 ? y : first_wrong;
        ++wrong_rows;
        break;
      }
    }
  }
  EXPECT_EQ(wrong_rows, 0) << "frame row " << first_wrong << " is not where it belongs";
  if (std::thread::hardware_concurrency() < 4) {
    GTEST_SKIP() << "the view is right, but with " << std::thread::hardware_concurrency()
                 << " processors it was read in fewer than 4 bands";
  }
}

// A tile whose place in the heap lies past the end of the file: the read
// of its row fails, whichever band it falls in, and the run is refused
// naming that row (FITS rows count from 1).
TEST(MorvikFitsViews, AnUnreadableTileIsRefusedNamingItsRow) {
  Scratch scratch;
  const std::string written = scratch.file("written.fits.fz");
  fits_test::write_fits(written, tall_compressed());
  const std::string bytes = fits_test::read_file(written);
  // The table: one row of 8 bytes a tile (one frame row), the descriptor
  // of its compressed bytes in the heap: count, then offset, 32 bits each,
  // high byte first.
  const std::size_t ext = bytes.find("XTENSION= 'BINTABLE'");
  ASSERT_NE(ext, std::string::npos);
  ASSERT_NE(bytes.find("NAXIS1  =                    8"), std::string::npos);
  ASSERT_NE(bytes.find("TFORM1  = '1PB"), std::string::npos);
  const std::size_t end = bytes.find("END     ", ext);
  ASSERT_NE(end, std::string::npos);
  const std::size_t table = (end / 2880 + 1) * 2880;
  for (const long row : {1L, 1000L, 2700L, 4001L}) {
    SCOPED_TRACE(row);
    std::string damaged = bytes;
    const std::size_t offset = table + 8 * static_cast<std::size_t>(row - 1) + 4;
    damaged.replace(offset, 4, std::string("\x7f\xff\x00\x00", 4));
    const std::string path = scratch.file("damaged.fits.fz");
    std::ofstream(path, std::ios::binary) << damaged;
    const std::string view = scratch.file("damaged.view");
    for (const bool minmax : {true, false}) {
      std::vector<std::string> args = {"--print", "--view", view, path};
      if (minmax) {
        args.insert(args.begin(), "--minmax");
      }
      const Outcome o = morvik_fits(scratch, args);
      EXPECT_EQ(o.status, 1) << o.out;
      const std::string start =
          "morvik-fits: " + path + ": reading row " + std::to_string(row) + ": ";
      EXPECT_EQ(o.err.substr(0, start.size()), start) << o.err;
      EXPECT_FALSE(std::filesystem::exists(view));
    }
  }
}

TEST(MorvikFitsViews, BlockTooSmallIsRefused) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  fits_test::write_fits(path, image16(4200, 7, mixed));
  for (const char* block : {"1", "2"}) {
    const Outcome o =
        morvik_fits(scratch, {"--print", "--view", scratch.file("v.raw"), "--block", block, path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "morvik-fits: " + path + ": block " + block +
                         " too small: Morvik reads at most 2048 x 32767 samples, and 4200 x 7"
                         " needs blocks of at least 3 (the window shows it at any block)\n");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.file("v.raw")));
}

TEST(MorvikFitsViews, AnImageThatFitsNeedsNoView) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  fits_test::write_fits(path, image16(20, 10, ramp));
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{},
        {"--view", scratch.file("v.raw")},
        {"--block", "1", "--view", scratch.file("v.raw")}}) {
    std::vector<std::string> args = extra;
    args.insert(args.end(), {"--print", "--minmax", path});
    const Outcome o = morvik_fits(scratch, args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Morvik M 20 10 " + path + " -100 9 2880\n");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.file("v.raw")));
}

// Other BITPIX: physical values mapped so that the range becomes 0..4095.
struct MappedCase {
  const char* name;
  ImageSpec spec;
  std::vector<std::string> options;
  int block;
  double z1, z2;     // the range over the physical values
  std::string span;  // as the summary prints it
};

std::vector<MappedCase> mapped_cases() {
  const double nan = std::nan("");
  ImageSpec float_nan;
  float_nan.bitpix = -32;
  float_nan.width = 20;
  float_nan.height = 10;
  // 812.5 + x * 1.25 + y * 8 with NaN on a diagonal and a whole 2 x 2 block.
  float_nan.stored = [nan](long x, long y) {
    if (x == y || (x >= 4 && x < 6 && y >= 2 && y < 4)) {
      return nan;
    }
    return 812.5 + x * 1.25 + y * 8.0;
  };
  ImageSpec int32;
  int32.bitpix = 32;
  int32.width = 30;
  int32.height = 3;
  int32.bzero = 2147483648.0;
  int32.stored = [](long x, long y) { return -2147483648.0 + 100 + x * 31 + y * 300; };
  ImageSpec int32_blank = int32;
  int32_blank.blank = -2147483648L + 100;  // the pixel at 0, 0
  ImageSpec bytes;
  bytes.bitpix = 8;
  bytes.width = 16;
  bytes.height = 16;
  bytes.stored = [](long x, long y) { return static_cast<double>(x + 16 * y); };
  ImageSpec bytes_scaled = bytes;
  bytes_scaled.bscale = 0.5;
  bytes_scaled.bzero = -10;
  return {
      {"BITPIX -32 with NaN",
       float_nan,
       {"--minmax"},
       1,
       813.75,
       812.5 + 19 * 1.25 + 72,
       "813.75 .. 908.25"},
      // Block means: the least is block (0, 0) without its NaN at (0, 0)
      // and (1, 1): (813.75 + 820.5) / 2 = 817.125, the greatest the last,
      // (18..19, 8..9): (899 + 900.25 + 907 + 908.25) / 4 = 903.625.
      {"BITPIX -32 with NaN, block 2",
       float_nan,
       {"--minmax", "--block", "2"},
       2,
       817.125,
       903.625,
       "817.125 .. 903.625"},
      // Stored -2^31 + 100 and up: physical 100 .. 100 + 29 x 31 + 600.
      {"BITPIX 32 with BZERO", int32, {"--minmax"}, 1, 100, 1599, "100 .. 1599"},
      {"BITPIX 32 with BLANK", int32_blank, {"--minmax"}, 1, 131, 1599, "131 .. 1599"},
      {"BITPIX 8", bytes, {"--minmax"}, 1, 0, 255, "0 .. 255"},
      // Block (0, 0): x 0..3, y 0..3, stored mean 1.5 + 16 x 1.5 = 25.5,
      // physical 0.5 x 25.5 - 10 = 2.75; the last: stored 229.5, 104.75.
      {"BITPIX 8 scaled, block 4",
       bytes_scaled,
       {"--minmax", "--block", "4"},
       4,
       2.75,
       104.75,
       "2.75 .. 104.75"},
  };
}

TEST(MorvikFitsViews, OtherBitpixMapTheRangeOntoTheRamp) {
  for (const MappedCase& c : mapped_cases()) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string path = scratch.file("frame.fits");
    fits_test::write_fits(path, c.spec);
    const std::string view = scratch.file("frame.view");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--print", "--view", view, path});
    const Outcome o = morvik_fits(scratch, args);
    ASSERT_EQ(o.status, 0) << o.err;
    const long w = (c.spec.width + c.block - 1) / c.block;
    const long h = (c.spec.height + c.block - 1) / c.block;
    const std::string shape = std::to_string(w) + " x " + std::to_string(h);
    const std::string line = o.out.substr(0, o.out.find('\n'));
    EXPECT_EQ(line.substr(0, line.find("; --fit")),
              std::to_string(c.spec.width) + " x " + std::to_string(c.spec.height) + ", BITPIX " +
                  std::to_string(c.spec.bitpix) + ": shown " +
                  (c.block > 1 ? "in blocks of " + std::to_string(c.block) + " " : "") + "as " +
                  shape + "; view samples 0..4095 span physical " + c.span);
    EXPECT_EQ(o.out.substr(line.size() + 1),
              "Morvik M " + std::to_string(w) + " " + std::to_string(h) + " " + view + " 0 12 0\n");
    // Physical values, BLANK as NaN, through the plain block means.
    ImageSpec physical = c.spec;
    physical.stored = [&c](long x, long y) {
      const double s = c.spec.stored(x, y);
      if (c.spec.blank && s == static_cast<double>(*c.spec.blank)) {
        return std::nan("");
      }
      return s * c.spec.bscale.value_or(1) + c.spec.bzero.value_or(0);
    };
    std::vector<int> want;
    for (double m : reference_means(physical, c.block)) {
      want.push_back(std::isnan(m)
                         ? -32768
                         : static_cast<int>(std::round((m - c.z1) * (4095 / (c.z2 - c.z1)))));
    }
    EXPECT_EQ(view_samples(view), shown_order(want, w));
  }
}

TEST(MorvikFitsViews, TileCompressedImagesAreDecompressed) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits.fz");
  ImageSpec spec = image16(300, 40, [](long x, long y) { return 1000.0 + x + 300 * y - 32768; });
  spec.bzero = 32768;
  spec.tile_compressed = true;
  fits_test::write_fits(path, spec);
  const std::string view = scratch.file("frame.view");
  const Outcome o = morvik_fits(scratch, {"--print", "--minmax", "--view", view, path});
  ASSERT_EQ(o.status, 0) << o.err;
  // Stored values 1000 - 32768 .. 12999 - 32768: span 11999, exp 14.
  EXPECT_EQ(o.out,
            "300 x 40, BITPIX 16: shown as 300 x 40; view samples are the stored values; --fit "
            "shows it whole, each pixel 2 times\n"
            "Morvik M 300 40 " +
                view + " -31768 14 0\n");
  std::vector<int> want;
  for (long y = 39; y >= 0; --y) {
    for (long x = 0; x < 300; ++x) {
      want.push_back(static_cast<int>(spec.stored(x, y)));
    }
  }
  EXPECT_EQ(view_samples(view), want);
}

}  // namespace

namespace {

// The image window's rows of a frame the window showed.
std::vector<std::uint8_t> image_window(const display::MemoryWindow::Frame& frame) {
  return {
      frame.begin() + static_cast<std::ptrdiff_t>(viewer::kImageTop_px) * display::kScreenWidth_px,
      frame.end()};
}

// Shows `args` in memory until the first page is drawn, then quits: the
// outcome, the titles asked for, and the image window as drawn.
struct Shown {
  Outcome outcome;
  std::vector<std::string> titles;
  std::vector<std::uint8_t> window;
  int opens = 0;
};

Shown show_in_memory(const std::vector<std::string>& args) {
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().key('-');
  Shown shown;
  shown.outcome = run(args);
  shown.titles = run.titles;
  shown.opens = run.window.open_count();
  if (!run.window.frames().empty()) {
    shown.window = image_window(run.window.frames().front());
  }
  return shown;
}

// --print, and any refusal, never take the terminal or the window.
TEST(MorvikFitsInMemory, PrintAndRefusalsOpenNoScreen) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  fits_test::write_fits(path, image16(4200, 7, mixed));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--print", path},
        {"--print", "--view", scratch.file("v.raw"), path},
        {"--view", scratch.file("v.raw"), "--block", "2", path},
        {scratch.file("missing.fits")}}) {
    fits_test::MemoryRun run;
    const Outcome o = run(args);
    EXPECT_NE(o.out + o.err, "");
    EXPECT_TRUE(run.titles.empty()) << o.out << o.err;
    EXPECT_EQ(run.window.open_count(), 0);
  }
}

// The three ways of showing a frame: where it lies, through a view written
// to a file, and through a view made meanwhile. For a 16-bit frame of 20 x
// 10 with blocks of 1 all three show the same samples with the same ramp,
// so the same image window, the window titled by the name as typed.
TEST(MorvikFitsInMemory, EveryWayOfShowingDrawsTheSameFrame) {
  Scratch scratch;
  const std::string plain = scratch.file("frame.fits");
  fits_test::write_fits(plain, image16(20, 10, ramp));
  ImageSpec tiles = image16(20, 10, ramp);
  tiles.tile_compressed = true;
  const std::string compressed = scratch.file("frame.fits.fz");
  fits_test::write_fits(compressed, tiles);
  const std::string view = scratch.file("frame.view");

  const Shown in_place = show_in_memory({"--minmax", plain});
  EXPECT_EQ(in_place.outcome.status, 0) << in_place.outcome.err;
  EXPECT_EQ(in_place.outcome.out, "Morvik M 20 10 " + plain + " -100 9 2880\n");
  EXPECT_EQ(in_place.titles, std::vector<std::string>{"Morvik - " + plain});
  EXPECT_EQ(in_place.opens, 1);
  ASSERT_FALSE(in_place.window.empty());
  // Something of the frame is drawn: not every pixel is the background.
  EXPECT_NE(std::count(in_place.window.begin(), in_place.window.end(), 0),
            static_cast<std::ptrdiff_t>(in_place.window.size()));

  const Shown from_file = show_in_memory({"--minmax", "--view", view, compressed});
  EXPECT_EQ(from_file.outcome.status, 0) << from_file.outcome.err;
  EXPECT_EQ(from_file.outcome.out.substr(from_file.outcome.out.find("\nMorvik")),
            "\nMorvik M 20 10 " + view + " -100 9 0\n");
  EXPECT_EQ(from_file.titles, std::vector<std::string>{"Morvik - " + compressed});
  EXPECT_EQ(from_file.window, in_place.window);

  const Shown meanwhile = show_in_memory({"--minmax", compressed});
  EXPECT_EQ(meanwhile.outcome.status, 0) << meanwhile.outcome.err;
  EXPECT_EQ(meanwhile.outcome.out.find("Morvik M"), std::string::npos) << meanwhile.outcome.out;
  EXPECT_EQ(meanwhile.titles, std::vector<std::string>{"Morvik - " + compressed});
  EXPECT_EQ(meanwhile.window, in_place.window);
}

// A window that cannot open: the viewer's own graphics error and status,
// after the Morvik line.
TEST(MorvikFitsInMemory, NoGraphicsGivesTheViewersErrorAndStatus) {
  Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  fits_test::write_fits(path, image16(20, 10, ramp));
  fits_test::MemoryRun run(display::kGraphicsNotDetected);
  const Outcome o = run({"--minmax", path});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "Morvik M 20 10 " + path + " -100 9 2880\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(run.console.text(),
            "Graphics error: Graphics hardware not detected\n"
            "Press any key to halt:");
}

}  // namespace
