// The plan made from a frame's header alone: what is shown, whether a view
// is made, and the refusals that come before any pixel is read.
#include "fits/show_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Two table-driven tests fill in header facts by hand, open no file, and compare what comes back
// with the expected result. The first asks not_showable for its reason, or none. The second gives
// plan_show the facts with a set of options and checks either the plan or the exact refusal.
// Frames start from this 16-bit baseline and a case changes only the fields it is about; fields
// not set here keep the defaults of ImageFacts, which the first row of the first test expects to
// be showable.
fits::ImageFacts facts16(long width, long height) {
  fits::ImageFacts facts;
  facts.bitpix = 16;
  facts.width = width;
  facts.height = height;
  facts.data_offset_bytes = 2880;
  return facts;
}

TEST(NotShowable, EachLimitOfWhatMorvikReadsWhereItLies) {
  struct Case {
    const char* name;
    fits::ImageFacts facts;
    std::optional<std::string> why;
  };
  fits::ImageFacts gzipped = facts16(20, 10);
  gzipped.plain_file = false;
  fits::ImageFacts tiles = facts16(20, 10);
  tiles.tile_compressed = true;
  fits::ImageFacts floats = facts16(20, 10);
  floats.bitpix = -32;
  // This and offset_past sit on either side of the limit, so 65535 must still be accepted and
  // 65536 refused.
  fits::ImageFacts offset_at_limit = facts16(20, 10);
  offset_at_limit.data_offset_bytes = 65535;
  fits::ImageFacts offset_past = facts16(20, 10);
  offset_past.data_offset_bytes = 65536;
  fits::ImageFacts darkest_blank = facts16(20, 10);
  darkest_blank.has_blank = true;
  darkest_blank.blank = -32768;
  // unused_blank below carries the same 5 without has_blank and must be accepted, so the pair
  // shows that the flag decides whether the value counts.
  fits::ImageFacts other_blank = facts16(20, 10);
  other_blank.has_blank = true;
  other_blank.blank = 5;
  fits::ImageFacts unused_blank = facts16(20, 10);
  unused_blank.blank = 5;  // a value with no BLANK keyword behind it
  // A file compressed as a whole is named first, whatever else it is.
  fits::ImageFacts gzipped_floats = floats;
  gzipped_floats.plain_file = false;
  // The 2048 x 32767 row meets both size limits at once. The two rows after it go one past a
  // single limit and keep the other side at 1, so only one reason can apply.
  const Case cases[] = {
      {"plain 16-bit", facts16(20, 10), std::nullopt},
      {"2048 x 32767", facts16(2048, 32767), std::nullopt},
      {"2049 wide", facts16(2049, 1), "NAXIS1 2049 above 2048"},
      {"32768 tall", facts16(1, 32768), "NAXIS2 32768 above 32767"},
      {"compressed as a whole", gzipped,
       "the pixels are not in the file as they stand (compressed as a whole)"},
      {"tile-compressed", tiles, "a compressed image HDU"},
      {"BITPIX -32", floats, "BITPIX -32, not 16"},
      {"data at 65535", offset_at_limit, std::nullopt},
      {"data at 65536", offset_past, "data offset 65536 above 65535"},
      {"BLANK -32768", darkest_blank, std::nullopt},
      {"BLANK 5", other_blank, "BLANK 5, not -32768"},
      {"no BLANK keyword", unused_blank, std::nullopt},
      {"gzipped floats", gzipped_floats,
       "the pixels are not in the file as they stand (compressed as a whole)"},
  };
  for (const Case& c : cases) {
    // Whole optionals are compared: nullopt means showable, and a reason must match to the letter.
    EXPECT_EQ(fits::not_showable(c.facts), c.why) << c.name;
  }
}

// Rows are initialised by position, so a field added or moved here shifts the values in the whole
// table.
struct PlanCase {
  const char* name;
  fits::ImageFacts facts;
  fits::Options options;
  // The plan's shape and choices, or the refusal.
  int block = 1;
  int repeat = 1;
  // True also where block and repeat are both 1, as for a 6248 x 4176 frame at --block 1 or a
  // 32-bit frame.
  bool view = false;
  bool stored = true;
  // Empty means a plan is expected. Otherwise the four fields above are placeholders that the loop
  // does not compare.
  std::string refusal;
};

// Block 0 leaves the size to the plan: 4200 x 7 then gets 3, and 20 x 10 gets 1. An empty
// view_path goes with the rows that name no view file.
fits::Options options(bool print, int block, bool fit, const std::string& view_path) {
  fits::Options o;
  o.print_only = print;
  o.block = block;
  o.fit = fit;
  o.view_path = view_path;
  o.file = "frame.fits";
  return o;
}

// The refusal of a block below the smallest that Morvik can read.
std::string too_small(int block, const std::string& frame, int smallest) {
  // The smallest block is passed in by the row, worked out by hand, so the expected text does not
  // depend on the code under test.
  return "block " + std::to_string(block) +
         " too small: Morvik reads at most 2048 x 32767 samples, and " + frame +
         " needs blocks of at least " + std::to_string(smallest) +
         " (the window shows it at any block)";
}

// Several rows repeat a frame and block and change only where the output goes. At block 2, 4200
// pixels make 2100 samples, over 2048, while block 3 makes 1400.
TEST(PlanShow, ShapeViewAndRefusals) {
  fits::ImageFacts floats = facts16(20, 10);
  // A positive BITPIX of 32 means integers in FITS; the -32 in the test above means floating
  // point.
  floats.bitpix = 32;
  // Starts with the bracket that closes the one opened in each row, so the reason goes between
  // them, as in "(31 times" + needs.
  const std::string needs = "): --print needs --view VIEWFILE to write it to";
  // 4200 x 7 needs blocks of ceil(4200 / 2048) = 3. --fit on 20 x 10 repeats
  // each pixel min(639 / 20, 459 / 10) = min(31, 45) = 31 times; on
  // 6400 x 10 it takes blocks of ceil(6400 / 639) = 11.
  const PlanCase cases[] = {
      {"fits as it is", facts16(20, 10), options(false, 0, false, ""), 1, 1, false, true, ""},
      {"--block 1 on a frame that fits", facts16(20, 10), options(true, 1, false, ""), 1, 1, false,
       true, ""},
      {"too wide: the smallest block", facts16(4200, 7), options(false, 0, false, ""), 3, 1, true,
       true, ""},
      // The window takes any block; --print and --view are refused one
      // below the smallest, and take it: ceil(6248 / 2048) = 4,
      // ceil(40000 / 32767) = 2.
      {"--block below the smallest in the window", facts16(4200, 7), options(false, 2, false, ""),
       2, 1, true, true, ""},
      {"--block 1 on a camera frame in the window", facts16(6248, 4176),
       options(false, 1, false, ""), 1, 1, true, true, ""},
      {"--block 1 on a frame taller than Morvik's", facts16(10, 40000),
       options(false, 1, false, ""), 1, 1, true, true, ""},
      {"--print --view: --block below the smallest", facts16(4200, 7),
       options(true, 2, false, "v.raw"), 0, 0, false, false, too_small(2, "4200 x 7", 3)},
      {"--view: --block 1 on a camera frame", facts16(6248, 4176),
       options(false, 1, false, "v.raw"), 0, 0, false, false, too_small(1, "6248 x 4176", 4)},
      {"--print: --block 1 on a camera frame", facts16(6248, 4176), options(true, 1, false, ""), 0,
       0, false, false, too_small(1, "6248 x 4176", 4)},
      {"--print: --block 1 on a frame taller than Morvik's", facts16(10, 40000),
       options(true, 1, false, ""), 0, 0, false, false, too_small(1, "10 x 40000", 2)},
      {"--print --block 1 at Morvik's widest and tallest", facts16(2048, 32767),
       options(true, 1, false, ""), 1, 1, false, true, ""},
      {"--view --block 3 at the smallest", facts16(4200, 7), options(false, 3, false, "v.raw"), 3,
       1, true, true, ""},
      {"--block at the smallest", facts16(4200, 7), options(false, 3, false, ""), 3, 1, true, true,
       ""},
      {"--print of a view, no file", facts16(4200, 7), options(true, 0, false, ""), 0, 0, false,
       false, "Morvik needs a view of it (NAXIS1 4200 above 2048" + needs},
      {"--print of a view into a file", facts16(4200, 7), options(true, 0, false, "v.raw"), 3, 1,
       true, true, ""},
      {"--print --block 4 of a frame that fits", facts16(640, 9), options(true, 4, false, ""), 0, 0,
       false, false, "Morvik needs a view of it (blocks of 4" + needs},
      {"--fit repeats a small frame", facts16(20, 10), options(false, 0, true, ""), 1, 31, true,
       true, ""},
      {"--print --fit of a small frame", facts16(20, 10), options(true, 0, true, ""), 0, 0, false,
       false, "Morvik needs a view of it (31 times" + needs},
      {"--fit blocks a large frame", facts16(6400, 10), options(false, 0, true, ""), 11, 1, true,
       true, ""},
      {"--print of a 32-bit frame: the reason named first", floats, options(true, 0, true, ""), 0,
       0, false, false, "Morvik needs a view of it (BITPIX 32, not 16" + needs},
      {"a 32-bit frame is shown by its physical values", floats, options(false, 0, false, ""), 1, 1,
       true, false, ""},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const common::Result<fits::ShowPlan> plan = fits::plan_show(c.options, c.facts);
    if (!c.refusal.empty()) {
      // The error may be read only once this has shown there is no plan; a failure here ends the
      // test, later rows included.
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().why, c.refusal);
      continue;
    }
    ASSERT_TRUE(plan) << plan.error().why;
    // The shape keeps the frame's own size, not the view's: 4200 x 7 in blocks of 3 still reports
    // a width of 4200.
    EXPECT_EQ(plan->shape.width, c.facts.width);
    EXPECT_EQ(plan->shape.height, c.facts.height);
    EXPECT_EQ(plan->shape.block, c.block);
    EXPECT_EQ(plan->shape.repeat, c.repeat);
    EXPECT_EQ(plan->view, c.view);
    EXPECT_EQ(plan->stored, c.stored);
  }
}

}  // namespace
