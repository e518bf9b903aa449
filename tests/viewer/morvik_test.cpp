// The viewer run end to end on the memory drivers: command line, start-up,
// paging, the status row and the exit report.
#include "viewer/morvik.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/status_row.h"
#include "viewer_test_support.h"

namespace {

using viewer_test::TempDir;
using viewer_test::ViewerRun;

// The two help screens for `argc`, from the golden file of what Morvik
// prints with no arguments (argc=1), which the end-to-end tests read too.
struct HelpScreens {
  // Runs up to and including the key prompt, so its length is also the text offset at which the
  // screen is expected to be cleared.
  std::string first;
  std::string second;
};

// Splits the golden text just after the key prompt and puts the wanted count into the first
// screen. A caller has to check that `second` is not empty, because a failure here is recorded
// without stopping the test.
HelpScreens help_screens(int argc) {
  std::ifstream in(MORVIK_HELP_GOLDEN, std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  const std::string text = golden.str();
  const std::string first_ends_with = "Press a key...";
  const std::size_t split = text.find(first_ends_with);
  // A failed open leaves `in` in a failed state, while an empty or unrelated file shows up as a
  // missing prompt. Both end here before `split` is used as a position.
  if (!in || split == std::string::npos) {
    ADD_FAILURE() << "no help screens in " << MORVIK_HELP_GOLDEN;
    return {};
  }
  HelpScreens screens{text.substr(0, split + first_ends_with.size()),
                      text.substr(split + first_ends_with.size())};
  const std::string shown_argc = "(argc=1)";
  // The first screen has to contain "(argc=1)": if the search found nothing, its npos would make
  // replace throw std::out_of_range. The second screen is taken over as it stands.
  screens.first.replace(screens.first.find(shown_argc), shown_argc.size(),
                        "(argc=" + std::to_string(argc) + ")");
  return screens;
}

// Builds the whole exit report, so that a test can compare the output exactly. The ramp line and
// the coefficient come in as finished text, which pins their formatting too; maxx and maxy are
// fixed for the 640 x 480 screen.
std::string report(const std::string& file, int width, int height, const std::string& ramp,
                   const std::string& coef, int x, int y, long seek) {
  return "file=" + file + "\nwidth=" + std::to_string(width) +
         ", height=" + std::to_string(height) + "\n" + ramp + "\ncoef=" + coef +
         "\nx=" + std::to_string(x) + ", y=" + std::to_string(y) +
         "\nmaxx=639, maxy=479\nactual seek: " + std::to_string(seek) +
         "\n\n\nVersion of 1992/04/29.\n\n";
}

TEST(Help, WrongArgumentCountsShowBothScreensAndLeaveTheKey) {
  // Six to nine arguments are the accepted forms, so 5 and 10 lie just outside them. The program's
  // own name counts in argc: the screens for 0, 5 and 10 arguments say 1, 6 and 11.
  for (int count : {0, 5, 10}) {
    ViewerRun run;
    run.console.keys().key('k');
    std::vector<std::string> args(static_cast<std::size_t>(count), "1");
    EXPECT_EQ(run(args), 0);
    const HelpScreens help = help_screens(count + 1);
    const std::string& first = help.first;
    ASSERT_FALSE(help.second.empty());
    EXPECT_EQ(run.text(), first + help.second);
    // One clear in the whole run, placed exactly between the two screens: the first screen is
    // already out and nothing of the second is.
    ASSERT_EQ(run.console.clear_offsets().size(), 1u);
    EXPECT_EQ(run.console.clear_offsets()[0], first.size());
    ASSERT_EQ(run.console.keys().pending().size(), 1u);  // not consumed
    EXPECT_EQ(run.console.keys().pending()[0], 'k');
    EXPECT_EQ(run.window.open_count(), 0);
  }
}

struct Rejection {
  std::vector<std::string> args;
  std::string message;
  // Tells the checks made on the arguments alone from those reached once the window has been
  // opened.
  bool graphics_started;
};

TEST(StartUp, RejectionsPrintTheirMessageWithStatusZero) {
  TempDir dir;
  const std::string img = dir.file("small.raw");
  // A real 8 x 2 image, so that the cases naming it are turned away for their arguments and not
  // for a missing file.
  viewer_test::write_image(img, 8, 2, [](int, int) { return 0; });
  // Numbers keep their low 16 bits as a signed value: 40000 becomes -25536, so as a width it lies
  // below x = 0 and gives "x too big". The order of the checks shows where two would fail: width
  // 2049 is reported before x = 5000, and width -5 before x = -10, which is not too big since -10
  // is less than -5. The exponent is judged and printed without its sign, so -3 reads as 3.
  const Rejection cases[] = {
      {{"I", "2049", "2", img, "0", "12"}, "Error: size X too large.\n", false},
      {{"I", "2049", "2", img, "0", "12", "5000", "0"}, "Error: size X too large.\n", false},
      {{"I", "8", "2", img, "0", "12", "8", "0"}, "Error: x too big.\n", false},
      {{"I", "0", "2", img, "0", "12"}, "Error: x too big.\n", false},
      {{"I", "40000", "2", img, "0", "12"}, "Error: x too big.\n", false},
      {{"I", "-5", "2", img, "0", "12", "-10", "0"}, "Error: width -5 too small.\n", false},
      {{"I", "8", "2", img, "0", "12", "-1", "0"}, "Error: x -1 negative.\n", false},
      {{"I", "8", "2", img, "0", "12", "0", "-1"}, "Error: y -1 negative.\n", false},
      {{"I", "8", "2", img, "0", "12", "0", "40000"}, "Error: y -25536 negative.\n", false},
      {{"I", "8", "2", img, "0", "3"}, "Error: exp too high: 3\n", true},
      {{"I", "8", "2", img, "0", "-3"}, "Error: exp too high: 3\n", true},
      {{"I", "8", "2", img, "0", "0"}, "Error: exp too high: 0\n", true},
      {{"I", "8", "2", img, "0", "17"}, "Error: exp too high: 17\n", true},
      {{"I", "8", "2", img, "0", "-32768"}, "Error: exp too high: 32768\n", true},
      {{"I", "8", "2", dir.file("absent.raw"), "0", "12"},
       "Error: file " + dir.file("absent.raw") + " doesn't exist.\n",
       true},
  };
  for (const Rejection& c : cases) {
    ViewerRun run;
    EXPECT_EQ(run(c.args), 0) << c.message;
    EXPECT_EQ(run.text(), c.message);
    // The exponent and the file are looked at after graphics start, so those cases open the window
    // once; the size and position cases never get that far.
    EXPECT_EQ(run.window.open_count(), c.graphics_started ? 1 : 0) << c.message;
    EXPECT_FALSE(run.window.is_open()) << c.message;  // closed before the message
    EXPECT_EQ(run.window.keys().steps_arrived(), 0u);
  }
}

TEST(StartUp, LimitsThatAreAcceptedRunTheViewer) {
  TempDir dir;
  const std::string img = dir.file("wide.raw");
  viewer_test::write_image(img, 2048, 1, [](int, int) { return 0; });
  // The edges of what is allowed: width 2048, x at the last column 2047, and exponents of
  // magnitude 4 and 16, the neighbours of the rejected 3 and 17.
  const std::vector<std::vector<std::string>> accepted = {
      {"I", "2048", "1", img, "0", "12"},
      {"I", "2048", "1", img, "0", "12", "2047", "0"},
      {"I", "2048", "1", img, "0", "4"},
      {"I", "2048", "1", img, "0", "-4"},
      {"I", "2048", "1", img, "0", "16"},
      {"I", "67584", "1", img, "0", "12"},  // 2^16 + 2048: the low 16 bits
  };
  for (const auto& args : accepted) {
    ViewerRun run;
    // The minus key is the quit command; without it the viewer would go on waiting for a key once
    // the image is drawn.
    run.window.keys().key('-');
    EXPECT_EQ(run(args), 0);
    // Searching backwards from position 0 can match only at the start, so this asks that the
    // report comes first, with no error message ahead of it.
    EXPECT_EQ(run.text().rfind("file=", 0), 0u) << run.text();
    EXPECT_NE(run.text().find("width=2048,"), std::string::npos) << run.text();
  }
}

TEST(StartUp, NoGraphicsHardwareWaitsForAKeyAndExitsWithOne) {
  ViewerRun run(display::kGraphicsNotDetected);
  run.console.keys().key('k');
  // Status 1 sets this failure apart from the rejected arguments, which end with 0. The graphics
  // error is reported before anything is said of the file, which the test never creates.
  EXPECT_EQ(run({"I", "8", "2", "whatever", "0", "12"}), 1);
  EXPECT_EQ(run.text(), "Graphics error: Graphics hardware not detected\nPress any key to halt:");
  EXPECT_TRUE(run.console.keys().pending().empty());  // the key was read
  EXPECT_EQ(run.console.keys().steps_left(), 0u);
  EXPECT_FALSE(run.console.keys().ran_out());
}

TEST(StartUp, ScreenIsPreparedUnderTheStatusRow) {
  TempDir dir;
  const std::string img = dir.file("one.raw");
  // Just below the top of the ramp: 4095 * 15 / 4096 is 14.996, which has to come out as colour
  // 15, not be cut down to 14.
  viewer_test::write_image(img, 4, 1, [](int, int) { return 4095; });
  ViewerRun run;
  run.window.keys().key('-');
  run({"I", "4", "1", img, "0", "12"});
  EXPECT_EQ(viewer_test::check_window(run.screen.screen().pixels.data(), 0, 0, 4, 1,
                                      [](int, int) { return 15; }),
            "");
  // The row fills 80 columns: 13 characters of "Top line=0000", 43 spaces and the 24 of the status
  // text, which therefore ends at the right edge.
  EXPECT_EQ(viewer_test::text_row(run.screen.screen(), 1),
            "Top line=0000" + std::string(43, ' ') + std::string(viewer::kStatusText));
}

struct FormCase {
  // The number of extra arguments decides their meaning: one is the header, two are x and y, three
  // are the header followed by x and y.
  std::vector<std::string> tail;  // after mode width height file min exp
  int x;
  int y;
  long header;
};

TEST(ArgumentForms, SixToNineArgumentsReadHeaderAndPosition) {
  TempDir dir;
  const std::string img = dir.file("forms.raw");
  const int width = 700;
  const int height = 600;
  // The samples start after a 300-byte header, so a run that takes the header as 0 starts 150
  // samples too early.
  viewer_test::write_image(img, width, height, viewer_test::hashed_sample, false, 300);
  const FormCase cases[] = {
      {{}, 0, 0, 0},
      {{"300"}, 0, 0, 300},
      {{"650", "120"}, 650, 120, 0},
      {{"300", "650", "120"}, 650, 120, 300},
      {{"65836", "12abc", "x"}, 12, 0, 300},  // header 2^16 + 300; text without digits is 0
  };
  for (const FormCase& c : cases) {
    ViewerRun run;
    run.window.keys().key('-');
    std::vector<std::string> args = {"I", std::to_string(width), std::to_string(height), img, "0",
                                     "12"};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    ASSERT_EQ(run(args), 0);
    // Both starting rows leave a full window: from y = 120 there are 480 rows to the image's end,
    // more than the 459 that fit.
    const int rows = std::min(459, height - c.y);
    // The file is left at the end of the last row drawn, whatever x is. With header 300 and y =
    // 120 that is 300 + 1400 * (120 + 459) = 810900.
    const long seek = c.header + 2L * width * (c.y + rows);
    EXPECT_EQ(run.text(), report(img, width, height,
                                 "min=0, max=4096, Min=0, Max=4096, MinColor=0, MaxColor=15",
                                 "0.003662", c.x, c.y, seek));
    // The pixels can match only where the header was given as the 300 bytes really written; the
    // other cases are checked by their report alone.
    if (c.header == 300) {
      EXPECT_EQ(viewer_test::check_window(run.screen.screen().pixels.data(), c.x, c.y, width,
                                          height, viewer_test::hashed_colour),
                "")
          << c.tail.size();
    }
  }
}

// Unlike a width or a y, a header of 40000 must not turn into -25536. The report confirms it:
// 40000 + 2 * 64 * 10 = 41280, the end of the ten rows.
TEST(ArgumentForms, AHeaderFromThirtyTwoKilobytesOnIsAnOffsetForward) {
  TempDir dir;
  const std::string img = dir.file("big_header.raw");
  viewer_test::write_image(img, 64, 10, viewer_test::hashed_sample, true, 40000);
  ViewerRun run;
  run.window.keys().key('-');
  run({"M", "64", "10", img, "0", "12", "40000"});
  EXPECT_EQ(viewer_test::check_window(run.screen.screen().pixels.data(), 0, 0, 64, 10,
                                      viewer_test::hashed_colour),
            "");
  EXPECT_NE(run.text().find("actual seek: 41280\n"), std::string::npos) << run.text();
}

// Only the mode "M" reads samples high byte first; any other mode, even one
// that starts with M, reads them low byte first. Each mode is tried on the
// image written both ways: exactly one of the two shows right.
TEST(ArgumentForms, OnlyTheModeMReadsMotorolaOrder) {
  TempDir dir;
  const std::string motorola = dir.file("motorola.raw");
  const std::string intel = dir.file("intel.raw");
  viewer_test::write_image(motorola, 64, 10, viewer_test::hashed_sample, true);
  viewer_test::write_image(intel, 64, 10, viewer_test::hashed_sample, false);
  const struct {
    const char* mode;
    bool motorola;
  } cases[] = {{"M", true},  {"I", false},  {"MM", false}, {"Motorola", false},
               {"m", false}, {"M ", false}, {"", false},   {"X", false}};
  for (const auto& c : cases) {
    for (const bool written_motorola : {true, false}) {
      ViewerRun run;
      run.window.keys().key('-');
      ASSERT_EQ(run({c.mode, "64", "10", written_motorola ? motorola : intel, "0", "12"}), 0);
      // Empty when the window matches, otherwise a description of the mismatch, kept so that the
      // failure message can show it.
      const std::string difference = viewer_test::check_window(
          run.screen.screen().pixels.data(), 0, 0, 64, 10, viewer_test::hashed_colour);
      // The wrong byte order has to give a visible difference as well. Checking just the matching
      // image would let a mode pass that ignored the order altogether if the samples did not tell
      // the two apart.
      EXPECT_EQ(difference.empty(), written_motorola == c.motorola)
          << "mode '" << c.mode << "' on the image written " << (written_motorola ? "high" : "low")
          << " byte first: " << difference;
    }
  }
}

// Paging on a 1400 x 1000 image: moves of 639 columns and 459 rows.
struct PageCase {
  // Typed one after another before the quit key; x and y are the window's corner once they have
  // all been applied.
  std::string keys;
  int x;
  int y;
};

TEST(Paging, WindowsArePixelExactAfterMovesInAllFourDirections) {
  TempDir dir;
  const std::string img = dir.file("page.raw");
  const int width = 1400;
  const int height = 1000;
  viewer_test::write_image(img, width, height, viewer_test::hashed_sample, true);
  // A move is made while its target is inside the image: 639 and 1278 are below 1400 but 1917 is
  // not, and 459 and 918 are below 1000 but 1377 is not. The digits 6, 2, 4 and 8 act as d, x, q
  // and z, and letters count in either case. In "ddxx4" the corner goes to 1278, 918 and then back
  // to x = 639.
  const PageCase cases[] = {
      {"d", 639, 0},       {"dd", 1278, 0},      {"ddd", 1278, 0},  // third refused
      {"D6", 1278, 0},     {"x", 0, 459},        {"xX", 0, 918},
      {"x22", 0, 918},     {"dq", 0, 0},         {"q", 0, 0},  // refused at 0
      {"xz", 0, 0},        {"z", 0, 0},          {"dxQ8", 0, 0},
      {"ddxx4", 639, 918}, {"ddxxZ", 1278, 459}, {"a?\x1b", 0, 0},  // no commands
  };
  for (const PageCase& c : cases) {
    ViewerRun run;
    run.window.keys().keys(c.keys).key('-');
    ASSERT_EQ(run({"M", std::to_string(width), std::to_string(height), img, "0", "12"}), 0);
    EXPECT_NE(run.text().find("x=" + std::to_string(c.x) + ", y=" + std::to_string(c.y) + "\n"),
              std::string::npos)
        << c.keys << "\n"
        << run.text();
    EXPECT_EQ(viewer_test::check_window(run.screen.screen().pixels.data(), c.x, c.y, width, height,
                                        viewer_test::hashed_colour),
              "")
        << c.keys;
    char top[16];
    std::snprintf(top, sizeof top, "Top line=%04d", c.y);
    EXPECT_EQ(viewer_test::text_row(run.screen.screen(), 1),
              top + std::string(43, ' ') + std::string(viewer::kStatusText));
    // All the scripted keys were read, the refused and unknown ones included, and the viewer asked
    // for none after the quit key.
    EXPECT_EQ(run.window.keys().steps_left(), 0u);
    EXPECT_FALSE(run.window.keys().ran_out());
  }
}

// A page down is refused when the image ends exactly at the window's bottom
// (459 rows under the status row at 640 x 480), a page right when it ends at
// its right edge (639 columns); one row or column more and the move is made.
TEST(Paging, AMoveIsRefusedWhenTheImageEndsAtTheWindowsEdge) {
  TempDir dir;
  // One column or row beyond the window is enough to move: 0 + 639 is below 640 but not below 639.
  // After "xd" on 640 x 460 a single sample is left to show, the image's last.
  const struct {
    int width;
    int height;
    const char* keys;
    int x;
    int y;
  } cases[] = {
      {639, 459, "x", 0, 0},   {639, 460, "x", 0, 459},    {639, 459, "d", 0, 0},
      {640, 459, "d", 639, 0}, {640, 460, "xd", 639, 459},
  };
  for (const auto& c : cases) {
    const std::string img =
        dir.file("edge" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".raw");
    viewer_test::write_image(img, c.width, c.height, viewer_test::hashed_sample, true);
    ViewerRun run;
    run.window.keys().keys(c.keys).key('-');
    ASSERT_EQ(run({"M", std::to_string(c.width), std::to_string(c.height), img, "0", "12"}), 0);
    const std::string where =
        std::to_string(c.width) + " x " + std::to_string(c.height) + ", keys " + c.keys;
    EXPECT_NE(run.text().find("x=" + std::to_string(c.x) + ", y=" + std::to_string(c.y) + "\n"),
              std::string::npos)
        << where << "\n"
        << run.text();
    EXPECT_EQ(viewer_test::check_window(run.screen.screen().pixels.data(), c.x, c.y, c.width,
                                        c.height, viewer_test::hashed_colour),
              "")
        << where;
    char top[16];
    std::snprintf(top, sizeof top, "Top line=%04d", c.y);
    EXPECT_EQ(viewer_test::text_row(run.screen.screen(), 1),
              top + std::string(43, ' ') + std::string(viewer::kStatusText))
        << where;
  }
}

TEST(Paging, ArrowKeysRedrawWithoutMoving) {
  TempDir dir;
  const std::string img = dir.file("arrows.raw");
  viewer_test::write_image(img, 1400, 1000, viewer_test::hashed_sample);
  ViewerRun run;
  run.window.keep_frames(true);
  run.window.keys().key('d').extended(display::kScanLeft).extended(display::kScanDown).key('-');
  run({"I", "1400", "1000", img, "0", "12"});
  EXPECT_NE(run.text().find("x=639, y=0\n"), std::string::npos);
  // One frame for the first drawing and one after each of the three keys before the quit key.
  // Frame 1 follows the page right, so the frames after the two arrows must equal it.
  ASSERT_EQ(run.window.frames().size(), 4u);
  EXPECT_EQ(run.window.frames()[2], run.window.frames()[1]);
  EXPECT_EQ(run.window.frames()[3], run.window.frames()[1]);
  // Each drawing seeks once to its first row and reads 459 rows on from it.
  EXPECT_NE(run.text().find("actual seek: 1285200\n"), std::string::npos) << run.text();
}

TEST(Paging, AKeyCutsTheDrawingShortAfterItsRow) {
  TempDir dir;
  const std::string img = dir.file("cut.raw");
  viewer_test::write_image(img, 1024, 1000, viewer_test::hashed_sample);
  ViewerRun run;
  run.window.keys().key('-', 100);  // pending after 100 rows are drawn
  run({"I", "1024", "1000", img, "0", "12"});
  // The last argument limits the drawn part to rows 0 to 99 of the window.
  EXPECT_EQ(viewer_test::check_window(run.screen.screen().pixels.data(), 0, 0, 1024, 1000,
                                      viewer_test::hashed_colour, 100),
            "");
  // A full window would take 459 tests, so the count shows that the drawing stopped early. The
  // file position below agrees: 100 rows of 2048 bytes and nothing read beyond them.
  EXPECT_EQ(run.window.keys().polls(), 101);  // one key test per row
  EXPECT_EQ(run.text(),
            report(img, 1024, 1000, "min=0, max=4096, Min=0, Max=4096, MinColor=0, MaxColor=15",
                   "0.003662", 0, 0, 100L * 2048));
}

TEST(Paging, AKeyPressedDuringDrawingIsAppliedNext) {
  TempDir dir;
  const std::string img = dir.file("cut_move.raw");
  viewer_test::write_image(img, 1400, 1000, viewer_test::hashed_sample);
  ViewerRun run;
  // The key that interrupts the first drawing is kept and taken as the next command. The second
  // drawing has no key arriving in it, so the window at x = 639 must be complete.
  run.window.keys().key('d', 50).key('-');
  run({"I", "1400", "1000", img, "0", "12"});
  EXPECT_NE(run.text().find("x=639, y=0\n"), std::string::npos);
  EXPECT_EQ(viewer_test::check_window(run.screen.screen().pixels.data(), 639, 0, 1400, 1000,
                                      viewer_test::hashed_colour),
            "");
}

TEST(Paging, RowsTheFileCannotSupplyStayClear) {
  TempDir dir;
  const std::string img = dir.file("short.raw");
  // 100 whole rows and 300 samples of row 100; the image claims 1000 rows.
  viewer_test::write_image(img, 1024, 100, viewer_test::hashed_sample, false, 0, 300);
  // The expected colour at image column i and row j, with 0 wherever the file has no sample.
  const auto partial = [](int i, int j) {
    return (j < 100 || (j == 100 && i < 300)) ? viewer_test::hashed_colour(i, j) : 0;
  };
  ViewerRun run;
  run.window.keys().key('d').key('-');
  run({"I", "1024", "1000", img, "0", "12"});
  // x = 639: the partial row has nothing there.
  EXPECT_EQ(
      viewer_test::check_window(run.screen.screen().pixels.data(), 639, 0, 1024, 1000, partial),
      "");
  // A second run from x = 0, where the 300 samples of the partial row are inside the window and
  // must be shown.
  ViewerRun first;
  first.window.keys().key('-');
  first({"I", "1024", "1000", img, "0", "12"});
  EXPECT_EQ(
      viewer_test::check_window(first.screen.screen().pixels.data(), 0, 0, 1024, 1000, partial),
      "");
  // Reading stops at the end of the file, 2 * (1024 * 100 + 300) = 205400, well short of the
  // 940032 that 459 whole rows would reach.
  EXPECT_NE(first.text().find("actual seek: 205400\n"), std::string::npos) << first.text();
}

TEST(Paging, LargeImagesPageWithoutWrappingAndTheStatusRowFits) {
  TempDir dir;
  const std::string img = dir.file("tiny.raw");
  // One sample is enough: the command line claims 32767 rows, and what is checked here is the
  // position and the status row, not the picture.
  viewer_test::write_image(img, 1, 1, [](int, int) { return 0; });
  struct Case {
    int y;
    std::string keys;
    int y_after;
  };
  // Held in 16 bits, 33159 would become -32377 and pass a test for being below the height. The
  // last case crosses from four digits to five, where the status row has to give up a space.
  const Case cases[] = {
      {32000, "x", 32459},  // 32459 < 32767
      {32700, "x", 32700},  // 33159 is past the end, not a wrapped negative
      {32700, "z", 32241},
      {9999, "x", 10458},
  };
  for (const Case& c : cases) {
    ViewerRun run;
    run.window.keys().keys(c.keys).key('-');
    run({"I", "1", "32767", img, "0", "12", "0", std::to_string(c.y)});
    EXPECT_NE(run.text().find("x=0, y=" + std::to_string(c.y_after) + "\n"), std::string::npos)
        << run.text();
    const std::string top = "Top line=" + std::to_string(c.y_after);
    // A five-digit line number makes `top` 14 characters long and leaves 42 spaces instead of 43,
    // so the status text keeps its columns and the row stays at 80. A longer row would run on into
    // row 2, checked below.
    EXPECT_EQ(viewer_test::text_row(run.screen.screen(), 1),
              top + std::string(80 - 24 - top.size(), ' ') + std::string(viewer::kStatusText));
    EXPECT_EQ(viewer_test::text_row(run.screen.screen(), 2)[0], '\x01');  // row 2 untouched
  }
}

TEST(Paging, ClosingTheWindowLeavesLikeQuit) {
  TempDir dir;
  const std::string img = dir.file("close.raw");
  viewer_test::write_image(img, 1024, 1000, viewer_test::hashed_sample);
  // The negative value closes the window after a page down has been given; 10 closes it while the
  // first window is still being drawn.
  for (const long after : {-1L, 10L}) {
    ViewerRun run;
    if (after < 0) {
      run.window.keys().key('x').stop();
    } else {
      run.window.keys().stop(after);
    }
    EXPECT_EQ(run({"I", "1024", "1000", img, "0", "12"}), 0);
    EXPECT_EQ(run.text().rfind("file=", 0), 0u) << run.text();
    // The report gives the position reached by then: 459 after the page down, 0 when the first
    // drawing was cut off.
    EXPECT_NE(run.text().find(after < 0 ? "x=0, y=459\n" : "x=0, y=0\n"), std::string::npos);
    EXPECT_FALSE(run.window.is_open());
  }
}

TEST(ExitReport, ShowsTheRampTheWindowAndTheFilePosition) {
  TempDir dir;
  const std::string img = dir.file("report.raw");
  viewer_test::write_image(img, 1024, 1000, viewer_test::hashed_sample, false, 512);
  ViewerRun run;
  run.window.keys().keys("x").key('-');
  // A negative exponent turns the ramp round: the range is still 100 to 100 + 2^8 = 356, but Min
  // and Max change places and the colours run from 15 to 0. The coefficient stays positive, 15 /
  // 256 = 0.058594.
  run({"I", "1024", "1000", img, "100", "-8", "512"});
  // The page down puts the window at row 459 and its drawing reads 459 rows more, so the file
  // stands 918 rows of 2048 bytes past the 512-byte header.
  EXPECT_EQ(run.text(),
            report(img, 1024, 1000, "min=100, max=356, Min=356, Max=100, MinColor=15, MaxColor=0",
                   "0.058594", 0, 459, 512 + 2048L * 918));
  ViewerRun wide;
  wide.window.keys().key('-');
  // The widest ramp: -32768 + 2^16 = 32768, one more than a signed 16-bit number holds, and it has
  // to be printed unwrapped. The coefficient is 15 / 65536 = 0.000229.
  wide({"I", "1024", "1000", img, "-32768", "16", "512"});
  EXPECT_NE(wide.text().find("min=-32768, max=32768, Min=-32768, Max=32768, MinColor=0, "
                             "MaxColor=15\ncoef=0.000229\n"),
            std::string::npos)
      << wide.text();
}

}  // namespace
