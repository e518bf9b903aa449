// Cursor mode and the inverting line.
#include "viewer/cursor.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "viewer/status_row.h"
#include "viewer_test_support.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// A line from (x1, y1) to (x2, y2) and the exact set of pixels it must invert.
struct LineCase {
  int x1, y1, x2, y2;
  Pixels inverted;
};

// The steps go sideways or up and down, never diagonally. From (1, 1) to (4, 2) the path is (1,
// 1), (2, 1), (2, 2), (3, 2), and the end (4, 2) is left out.
TEST(ReverseLine, InvertsTheStaircaseUpToButNotIncludingTheEnd) {
  const LineCase cases[] = {
      {5, 5, 5, 5, {}},
      {1, 1, 4, 1, {{1, 1}, {2, 1}, {3, 1}}},
      {1, 1, 3, 3, {{1, 1}, {2, 1}, {2, 2}, {3, 2}}},
      {3, 3, 1, 1, {{3, 3}, {2, 3}, {2, 2}, {1, 2}}},
      {2, 5, 2, 2, {{2, 5}, {2, 4}, {2, 3}}},
      {1, 1, 4, 2, {{1, 1}, {2, 1}, {2, 2}, {3, 2}}},
      // The screen's outer rows and columns are never touched.
      {0, 0, 639, 0, {}},
      {0, 3, 3, 3, {{1, 3}, {2, 3}}},
      {637, 478, 639, 479, {{637, 478}, {638, 478}}},
  };
  for (const LineCase& c : cases) {
    display::MemoryConsole console;
    display::MemoryWindow window;
    display::Display screen(console, window);
    int driver = 0;
    int mode = 0;
    screen.initgraph(&driver, &mode, "");
    screen.setfillstyle(1, 5);
    // With the whole screen in colour 5 an inverted pixel reads 15 - 5 = 10, so whatever the line
    // touched stands out.
    screen.bar(0, 0, 639, 479);
    viewer::reverse_line(screen, c.x1, c.y1, c.x2, c.y2);
    // Collects each changed pixel on the screen, so strays are caught too. A pixel inverted twice
    // would read 5 again and be missing from the set.
    Pixels got;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const int p = screen.getpixel(x, y);
        if (p != 5) {
          EXPECT_EQ(p, 10);
          got.insert({x, y});
        }
      }
    }
    EXPECT_EQ(got, c.inverted) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    // Drawing the same line again must undo it, since 15 - 10 = 5. Erasing the crosshair by
    // redrawing it rests on this.
    viewer::reverse_line(screen, c.x1, c.y1, c.x2, c.y2);
    for (std::uint8_t p : screen.screen().pixels) {
      ASSERT_EQ(p, 5);
    }
  }
}

// One key applied to a cursor: its image position and step before, and what they must be after.
struct KeyCase {
  viewer::Cursor before;
  int key;
  viewer::Cursor after;
};

// Steps run 1, 10, 20, 30, so '-' at 10 gives 1 rather than 0, and '+' at 1 gives 10 rather than
// 11. A move past the edge is refused whole, not shortened: '4' with step 10 takes 110 to 100, but
// leaves 100 alone because 90 lies left of the window. Other keys change nothing.
TEST(CursorKeys, StepChangesAndMovesRefusedAtTheScreenEdge) {
  // Window at image (100, 200) on the 639 x 479 screen.
  const KeyCase cases[] = {
      {{100, 200, 10}, '+', {100, 200, 20}},
      {{100, 200, 20}, '+', {100, 200, 30}},
      {{100, 200, 30}, '-', {100, 200, 20}},
      {{100, 200, 20}, '-', {100, 200, 10}},
      {{100, 200, 10}, '-', {100, 200, 1}},
      {{100, 200, 1}, '-', {100, 200, 1}},
      {{100, 200, 1}, '+', {100, 200, 10}},
      {{100, 200, viewer::kMaxStep}, '+', {100, 200, viewer::kMaxStep}},
      {{100, 200, 10}, '6', {110, 200, 10}},
      {{100 + 634, 200, 10}, '6', {100 + 634, 200, 10}},  // column maxx - 5
      {{100 + 634, 200, 1}, '6', {100 + 635, 200, 1}},
      {{100 + 637, 200, 1}, '6', {100 + 638, 200, 1}},
      {{100 + 638, 200, 1}, '6', {100 + 638, 200, 1}},
      {{100, 200, 10}, '4', {100, 200, 10}},
      {{110, 200, 10}, '4', {100, 200, 10}},
      {{100, 200, 10}, '8', {100, 200, 10}},
      {{100, 210, 10}, '8', {100, 200, 10}},
      {{100, 200, 10}, '2', {100, 210, 10}},
      {{100, 200 + 448, 10}, '2', {100, 200 + 458, 10}},  // to screen row 478
      {{100, 200 + 449, 10}, '2', {100, 200 + 449, 10}},  // 449 + 10 + 20 is not below 479
      {{100, 200 + 449, 1}, '2', {100, 200 + 450, 1}},
      {{100, 200 + 458, 1}, '2', {100, 200 + 458, 1}},  // screen row 478 is the last
      {{100, 200, 10}, 'x', {100, 200, 10}},
      {{100, 200, 10}, 256 + 72, {100, 200, 10}},
  };
  for (const KeyCase& c : cases) {
    viewer::Cursor cursor = c.before;
    // The arguments after the key are the image position of the window's corner and the largest
    // screen column and row. Image column 734 is therefore screen column 634, and 634 + 10 passes
    // the edge.
    viewer::apply_cursor_key(cursor, c.key, 100, 200, 639, 479);
    EXPECT_EQ(cursor.xc, c.after.xc) << c.key << " from " << c.before.xc << "," << c.before.yc;
    EXPECT_EQ(cursor.yc, c.after.yc) << c.key << " from " << c.before.xc << "," << c.before.yc;
    EXPECT_EQ(cursor.step, c.after.step) << c.key << " from step " << c.before.step;
  }
}

// At 10 a press, 4000 presses would bring the step to about 40000, beyond the 32767 a signed
// 16-bit number holds, so the cap must take effect on the way.
TEST(CursorKeys, StepStopsGrowingBeforeItWouldWrap) {
  viewer::Cursor cursor;
  for (int k = 0; k < 4000; ++k) {
    viewer::apply_cursor_key(cursor, '+', 0, 0, 639, 479);
  }
  EXPECT_EQ(cursor.step, viewer::kMaxStep);
  EXPECT_LE(cursor.step, 32767);
}

// The crosshair for screen position (cx, cy) applied to a frame, as the
// inversion of each pixel its two lines touch (the crossing twice).
std::vector<std::uint8_t> with_crosshair(std::vector<std::uint8_t> frame, int cx, int cy) {
  auto invert = [&](int x, int y) {
    auto& p = frame[static_cast<std::size_t>(y) * 640 + x];
    p = static_cast<std::uint8_t>(15 - p);
  };
  if (cy > 0 && cy < 479) {
    for (int x = 1; x < 639; ++x) {
      invert(x, cy);
    }
  }
  // At column 0 there is no vertical line, which is the case on entering cursor mode. Where there
  // is one it starts at row 20, below the status row.
  if (cx > 0 && cx < 639) {
    for (int y = 20; y < 479; ++y) {
      invert(cx, y);
    }
  }
  return frame;
}

// Rows 20 on: the image area, without the status row.
bool same_image_area(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // Skips 20 * 640 = 12800 pixels. The length comes from `a` alone, so `b` must be at least as
  // long.
  return std::equal(a.begin() + 20L * 640, a.end(), b.begin() + 20L * 640);
}

// Runs the viewer on a 1400 x 1000 image with the window's corner at image (639, 459). A test
// scripts its keys first and then calls go(), because the run reads them as it proceeds.
struct CursorRun : ::testing::Test {
  viewer_test::TempDir dir;
  std::string img;
  viewer_test::ViewerRun run;
  void SetUp() override {
    img = dir.file("cursor.raw");
    viewer_test::write_image(img, 1400, 1000, viewer_test::hashed_sample);
    run.window.keep_frames(true);
  }
  void go() { run({"I", "1400", "1000", img, "0", "12", "639", "459"}); }
  const std::vector<std::uint8_t>& frame(std::size_t k) const { return run.window.frames()[k]; }
};

TEST_F(CursorRun, CrosshairIsDrawnMovedAndErased) {
  // The first '+' enters cursor mode with step 10. The next nine keys each show a new frame, even
  // 'x', which changes nothing. With the base frame before them and the redraw after '/', that
  // makes 1 + 10 + 1 = 12; the final '-' adds none.
  run.window.keys().keys("+6266+6-8").key('x').key('/').key('-');
  go();
  const auto& frames = run.window.frames();
  ASSERT_EQ(frames.size(), 12u);
  const auto& base = frame(0);  // the window as drawn, before cursor mode
  // Where the crosshair stands while each key is awaited, and the status.
  struct Shown {
    int xc, yc, step;
  };
  const Shown shown[] = {{639, 459, 10}, {649, 459, 10}, {649, 469, 10}, {659, 469, 10},
                         {669, 469, 10}, {669, 469, 20}, {689, 469, 20}, {689, 469, 10},
                         {689, 459, 10}, {689, 459, 10}};
  for (std::size_t k = 0; k < std::size(shown); ++k) {
    const auto& s = shown[k];
    // Image positions become screen positions by taking off the corner and adding the 20 status
    // rows: (649, 469) is column 10, row 30.
    EXPECT_TRUE(same_image_area(frame(k + 1), with_crosshair(base, s.xc - 639, s.yc - 459 + 20)))
        << "frame " << k + 1;
    char left[40];
    // The text is 31 characters long, so it fits the buffer with its end mark, and 25 blanks
    // separate it from the fixed status text.
    std::snprintf(left, sizeof left, "Cursor X=%04d, Y=%04d, Step=%03d", s.xc, s.yc, s.step);
    EXPECT_EQ(viewer_test::text_row(frame(k + 1).data(), 1),
              left + std::string(25, ' ') + std::string(viewer::kStatusText))
        << "frame " << k + 1;
  }
  // On entry the vertical line at column 0 is not drawn; the horizontal
  // one covers columns 1..638 of row 20.
  EXPECT_EQ(frame(1)[20 * 640 + 0], base[20 * 640 + 0]);
  EXPECT_EQ(frame(1)[20 * 640 + 1], 15 - base[20 * 640 + 1]);
  EXPECT_EQ(frame(1)[21 * 640 + 0], base[21 * 640 + 0]);
  // With the cursor at column 10 the crossing keeps its own colour.
  EXPECT_EQ(frame(2)[20 * 640 + 10], base[20 * 640 + 10]);
  EXPECT_EQ(frame(2)[21 * 640 + 10], 15 - base[21 * 640 + 10]);
  // After '/', the window is redrawn at the unchanged position.
  EXPECT_EQ(
      viewer_test::check_window(frame(11).data(), 639, 459, 1400, 1000, viewer_test::hashed_colour),
      "");
  // The cursor was last at x=689, yet the reported position is still the window's corner: moving
  // the cursor does not move the window.
  EXPECT_NE(run.text().find("x=639, y=459\n"), std::string::npos);
}

TEST_F(CursorRun, ClosingTheWindowErasesTheCrosshairAndReports) {
  run.window.keys().keys("+62").stop();
  go();
  // The base frame and one for each of the three keys. The stop shows no further frame, so the
  // erased crosshair is looked for in the screen memory below.
  ASSERT_EQ(run.window.frames().size(), 4u);
  // No redraw after cursor mode: the final screen is the erased one.
  EXPECT_TRUE(same_image_area(std::vector<std::uint8_t>(run.screen.screen().pixels.begin(),
                                                        run.screen.screen().pixels.end()),
                              frame(0)));
  EXPECT_TRUE(same_image_area(frame(3), with_crosshair(frame(0), 10, 30)));
  // rfind from position 0 matches only at the start, so this asks whether the text begins with
  // "file=".
  EXPECT_EQ(run.text().rfind("file=", 0), 0u);
}

TEST_F(CursorRun, TheCursorRunsOnOverTheClearedPartOfTheWindow) {
  // A 100-column image: the cursor still reaches screen column 638.
  const std::string narrow = dir.file("narrow.raw");
  viewer_test::write_image(narrow, 100, 10, viewer_test::hashed_sample);
  // With step 10, 63 presses reach column 630 and the other 7 are refused. With step 1, 8 presses
  // reach 638 and 2 are refused. Refused keys still show a frame, so the count is 1 + 1 + 70 + 1 +
  // 10 + 1 = 84.
  run.window.keys().key('+');
  for (int k = 0; k < 70; ++k) {
    run.window.keys().key('6');
  }
  run.window.keys().key('-');
  for (int k = 0; k < 10; ++k) {
    run.window.keys().key('6');
  }
  run.window.keys().key('/').key('-');
  run({"I", "100", "10", narrow, "0", "12"});
  const auto& frames = run.window.frames();
  ASSERT_EQ(frames.size(), 84u);
  EXPECT_EQ(viewer_test::text_row(frames[70].data(), 1).substr(0, 31),
            "Cursor X=0630, Y=0000, Step=010");
  EXPECT_EQ(viewer_test::text_row(frames[71].data(), 1).substr(0, 31),
            "Cursor X=0630, Y=0000, Step=010");  // 640 refused
  EXPECT_EQ(viewer_test::text_row(frames[81].data(), 1).substr(0, 31),
            "Cursor X=0638, Y=0000, Step=001");
  EXPECT_TRUE(same_image_area(frames[81], with_crosshair(frames[0], 638, 20)));
}

}  // namespace
