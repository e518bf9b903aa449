// The display layer: VGA colour path, BGI calls, console text and keys.
#include "viewer/display/display.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "viewer/display/font/font.h"
#include "viewer/display/memory_driver.h"
#include "viewer/display/vga_screen.h"
#include "viewer_test_support.h"

namespace {

using display::Rgb6;

TEST(VgaScreen, DefaultDacHoldsTheSixtyFourEgaColours) {
  // A register number's six bits are rgbRGB, where a capital adds 42 and a small letter 21.
  // Register 20 is 010100, so g gives green 21 and R gives red 42. Both bits of a colour together
  // give 63.
  const auto dac = display::default_dac();
  EXPECT_EQ(dac[0], (Rgb6{0, 0, 0}));
  EXPECT_EQ(dac[1], (Rgb6{0, 0, 42}));    // blue
  EXPECT_EQ(dac[6], (Rgb6{42, 42, 0}));   // rgbRGB 000110
  EXPECT_EQ(dac[7], (Rgb6{42, 42, 42}));  // light grey
  EXPECT_EQ(dac[20], (Rgb6{42, 21, 0}));  // brown: R and g
  EXPECT_EQ(dac[56], (Rgb6{21, 21, 21}));
  EXPECT_EQ(dac[63], (Rgb6{63, 63, 63}));
  for (int reg = 0; reg < 64; ++reg) {
    for (int level : {dac[reg].red, dac[reg].green, dac[reg].blue}) {
      EXPECT_TRUE(level == 0 || level == 21 || level == 42 || level == 63) << reg;
    }
  }
  // Two bits for each of three colours allow 4 * 4 * 4 = 64 mixtures, so no two registers may hold
  // the same one.
  std::set<std::tuple<int, int, int>> distinct;
  for (int reg = 0; reg < 64; ++reg) {
    distinct.insert({dac[reg].red, dac[reg].green, dac[reg].blue});
  }
  EXPECT_EQ(distinct.size(), 64u);
}

TEST(VgaScreen, DataWritesFillRegistersAndTheIndexStepsAfterEachBlue) {
  display::VgaScreen s;
  display::reset(s);
  display::dac_port_write(s, display::kDacWriteIndexPort, 254);
  // Nine bytes fill three registers, starting at 254. The last byte, 0xFF, keeps its low six bits
  // and becomes 63.
  for (std::uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 0xFF}) {
    display::dac_port_write(s, display::kDacDataPort, v);
  }
  EXPECT_EQ(s.dac[254], (Rgb6{1, 2, 3}));
  EXPECT_EQ(s.dac[255], (Rgb6{4, 5, 6}));
  EXPECT_EQ(s.dac[0], (Rgb6{7, 8, 63}));  // 255 wrapped to 0; 6 bits kept
  EXPECT_EQ(s.dac_write_index, 1);
  // A new index restarts at red; other ports are ignored.
  display::dac_port_write(s, display::kDacDataPort, 9);
  // The 9 above was the red of register 1, whose green and blue never follow. Choosing register 5
  // drops it, so 10 lands in red again and register 1 keeps its default.
  display::dac_port_write(s, display::kDacWriteIndexPort, 5);
  display::dac_port_write(s, 0x3C7, 1);
  display::dac_port_write(s, display::kDacDataPort, 10);
  display::dac_port_write(s, display::kDacDataPort, 11);
  display::dac_port_write(s, display::kDacDataPort, 12);
  EXPECT_EQ(s.dac[5], (Rgb6{10, 11, 12}));
  EXPECT_EQ(s.dac[1], display::default_dac()[1]);
}

TEST(VgaScreen, AColourShowsWhatItsAttributeRegisterHolds) {
  display::VgaScreen s;
  display::reset(s);
  // The lookup has two stages: colour 6 names register 20 by default, and that register holds the
  // brown shown here.
  EXPECT_EQ(display::shown_colour(s, 6), (Rgb6{42, 21, 0}));
  // Writing register 6 does not change colour 6, which uses register 20.
  display::dac_port_write(s, display::kDacWriteIndexPort, 6);
  for (int k = 0; k < 3; ++k) {
    display::dac_port_write(s, display::kDacDataPort, 24);
  }
  EXPECT_EQ(display::shown_colour(s, 6), (Rgb6{42, 21, 0}));
  display::dac_port_write(s, display::kDacWriteIndexPort, 20);
  for (int k = 0; k < 3; ++k) {
    display::dac_port_write(s, display::kDacDataPort, 24);
  }
  EXPECT_EQ(display::shown_colour(s, 6), (Rgb6{24, 24, 24}));
}

TEST(ConsoleFont, PrintableAsciiGlyphsAreDistinctAndSpaceIsBlank) {
  std::set<std::string> glyphs;
  for (int c = 0x20; c < 0x7F; ++c) {
    // A glyph is 16 bytes, one for each row. The length is given because blank rows are zero
    // bytes, which would otherwise end the string early.
    glyphs.insert(std::string(reinterpret_cast<const char*>(display::kConsoleFont[c]), 16));
  }
  EXPECT_EQ(glyphs.size(), 95u);
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(display::kConsoleFont[static_cast<unsigned char>(' ')][r], 0);
    EXPECT_EQ(display::kConsoleFont[static_cast<unsigned char>('\n')][r], 0);
  }
  // A vertical bar: the same pixels in the rows where it is drawn.
  int bar_rows = 0;
  for (int r = 0; r < 16; ++r) {
    bar_rows += display::kConsoleFont[static_cast<unsigned char>('|')][r] != 0 ? 1 : 0;
  }
  EXPECT_GE(bar_rows, 10);
}

// Starts each test with the graphics screen open. `screen` is built from `console` and `window`,
// so it must stay declared after them: members are initialised in that order.
struct Graphics : ::testing::Test {
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen{console, window};
  void SetUp() override {
    int driver = 0;
    int mode = 0;
    screen.initgraph(&driver, &mode, "");
    ASSERT_EQ(screen.graphresult(), display::kGraphicsOk);
  }
  int px(int x, int y) const { return screen.getpixel(x, y); }
};

TEST(Display, StartUpFailureKeepsTextModeAndExplainsTheCode) {
  display::MemoryConsole console;
  // The code given here is what the start-up reports, so the failure path runs without real
  // hardware.
  display::MemoryWindow window(display::kGraphicsNotDetected);
  display::Display screen(console, window);
  int driver = 0;
  int mode = 0;
  screen.initgraph(&driver, &mode, "");
  EXPECT_EQ(screen.graphresult(), display::kGraphicsNotDetected);
  EXPECT_EQ(screen.graphresult(), display::kGraphicsOk);  // reading resets it
  EXPECT_FALSE(screen.in_graphics_mode());
  EXPECT_STREQ(screen.grapherrormsg(-2), "Graphics hardware not detected");
  // Graphics never started, so the text goes to the console instead of being drawn as glyphs.
  screen.printf("x=%d", 5);
  EXPECT_EQ(console.text(), "x=5");
}

TEST_F(Graphics, ReportsTheVgaScreenAndIsOpen) {
  EXPECT_TRUE(window.is_open());
  EXPECT_EQ(screen.getmaxx(), 639);
  EXPECT_EQ(screen.getmaxy(), 479);
  EXPECT_EQ(screen.getmaxcolor(), 15);
  screen.closegraph();
  EXPECT_FALSE(window.is_open());
  EXPECT_FALSE(screen.in_graphics_mode());
}

TEST_F(Graphics, LineIncludesBothEndsAndClips) {
  screen.line(-5, 19, 700, 19);
  for (int x = 0; x < 640; ++x) {
    ASSERT_EQ(px(x, 19), 15) << x;
  }
  EXPECT_EQ(px(0, 18), 0);
  EXPECT_EQ(px(0, 20), 0);
  screen.line(10, 30, 13, 33);  // a diagonal: both ends and between
  for (int k = 0; k <= 3; ++k) {
    EXPECT_EQ(px(10 + k, 30 + k), 15);
  }
  // The point just past the end stays blank, so the diagonal does not overrun.
  EXPECT_EQ(px(14, 34), 0);
}

TEST_F(Graphics, BarFillsEdgesIncludedEmptyPatternWithColourZero) {
  screen.setfillstyle(1, 9);
  screen.bar(5, 6, 7, 8);
  int filled = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      filled += px(x, y) == 9 ? 1 : 0;
    }
  }
  // Columns 5 to 7 by rows 6 to 8, both edges included, make 3 * 3 pixels.
  EXPECT_EQ(filled, 9);
  EXPECT_EQ(px(5, 6), 9);
  EXPECT_EQ(px(7, 8), 9);
  // Pattern 0 paints colour 0 whatever colour is set, so the 9 given here must not show up, and
  // the earlier bar is wiped as well.
  screen.setfillstyle(0, 9);
  screen.bar(0, 0, 639, 479);
  for (std::uint8_t p : screen.screen().pixels) {
    ASSERT_EQ(p, 0);
  }
}

TEST_F(Graphics, PutpixelIgnoresPointsOffTheScreenAndKeepsFourBits) {
  screen.putpixel(-1, 0, 5);
  screen.putpixel(640, 0, 5);
  screen.putpixel(0, 480, 5);
  // 0x1C is 28, and its low four bits are 12.
  screen.putpixel(639, 479, 0x1C);
  // Stops one short of the last pixel, the one just written. A write at column 640 that ran on
  // into the next row would show up here at index 640.
  for (std::size_t k = 0; k + 1 < screen.screen().pixels.size(); ++k) {
    ASSERT_EQ(screen.screen().pixels[k], 0);
  }
  EXPECT_EQ(px(639, 479), 12);
  EXPECT_EQ(px(-1, -1), 0);
}

TEST_F(Graphics, PrintfDrawsGlyphsAtTheTextCursor) {
  screen.setfillstyle(1, 7);
  // A background of 7 separates cells that text has drawn, which hold just 0 and 15, from cells
  // left alone.
  screen.bar(0, 0, 639, 479);
  screen.gotoxy(3, 2);
  screen.printf("A%d", 7);
  EXPECT_EQ(console.text(), "");
  for (int r = 0; r < 16; ++r) {
    for (int b = 0; b < 8; ++b) {
      // Bit 7 is the leftmost pixel of a row: a set bit must show as 15 and a clear one as 0. Text
      // positions count from 1 in cells of 8 x 16, so column 3, row 2 begins at pixel (16, 16).
      const int want_a =
          ((display::kConsoleFont[static_cast<unsigned char>('A')][r] >> (7 - b)) & 1) * 15;
      const int want_7 =
          ((display::kConsoleFont[static_cast<unsigned char>('7')][r] >> (7 - b)) & 1) * 15;
      ASSERT_EQ(px(16 + b, 16 + r), want_a);
      ASSERT_EQ(px(24 + b, 16 + r), want_7);
    }
  }
  EXPECT_EQ(px(15, 16), 7);  // the cells around are untouched
  EXPECT_EQ(px(32, 16), 7);
  EXPECT_EQ(screen.cursor_col(), 5);
  // Cells filled with colour 7 are expected back as \x01. The literal is split because \x takes in
  // the hex digits after it, and both A and 7 are hex digits.
  EXPECT_EQ(viewer_test::text_row(screen.screen(), 2).substr(0, 5), std::string("\x01\x01"
                                                                                "A7\x01"));
}

TEST_F(Graphics, TextWrapsAfterColumnEightyAndLineEndsStartTheNextRow) {
  // 'a' and 'b' take columns 79 and 80, 'c' wraps to column 1 of row 2, and the cursor is left at
  // column 2.
  screen.gotoxy(79, 1);
  screen.printf("abc");
  EXPECT_EQ(viewer_test::text_row(screen.screen(), 1).substr(78), "ab");
  EXPECT_EQ(viewer_test::text_row(screen.screen(), 2)[0], 'c');
  EXPECT_EQ(screen.cursor_col(), 2);
  EXPECT_EQ(screen.cursor_row(), 2);
  screen.printf("\nz");
  EXPECT_EQ(viewer_test::text_row(screen.screen(), 3)[0], 'z');
  // Out-of-range positions are ignored; text below row 30 is dropped.
  screen.gotoxy(81, 1);
  screen.gotoxy(1, 31);
  EXPECT_EQ(screen.cursor_row(), 3);
  screen.gotoxy(1, 30);
  // The line end moves the cursor to row 31, below the screen. The 'q' is then dropped: nothing
  // scrolls, and row 30 stays blank.
  screen.printf("\nq");
  EXPECT_EQ(screen.cursor_row(), 31);
  EXPECT_EQ(viewer_test::text_row(screen.screen(), 30)[0], ' ');
}

TEST_F(Graphics, ClrscrClearsTheGraphicsScreen) {
  screen.line(0, 5, 639, 5);
  screen.gotoxy(10, 10);
  screen.clrscr();
  EXPECT_EQ(px(100, 5), 0);
  EXPECT_EQ(screen.cursor_col(), 1);
  // In graphics mode the clear must not reach the text console.
  EXPECT_TRUE(console.clear_offsets().empty());
}

TEST_F(Graphics, KeysComeFromTheWindowWhileGraphicsAreShown) {
  window.keys().key('a', 0);
  console.keys().key('b', 0);
  EXPECT_EQ(screen.kbhit(), 1);
  EXPECT_EQ(screen.getch(), 'a');
  screen.closegraph();
  EXPECT_EQ(screen.getch(), 'b');
}

TEST_F(Graphics, AClosedWindowMakesEveryReadTheQuitKey) {
  // 'a' comes after two empty polls, so the third kbhit sees it. The stop follows at once, and the
  // 'b' behind it is never taken, which leaves one step in the script.
  window.keys().key('a', 2).stop(0).key('b');
  EXPECT_EQ(screen.kbhit(), 0);
  EXPECT_EQ(screen.kbhit(), 0);
  EXPECT_EQ(screen.kbhit(), 1);
  EXPECT_FALSE(screen.quit_requested());
  EXPECT_EQ(screen.getch(), 'a');
  // A stop counts as a waiting key, so a loop that polls before reading gets out and then reads
  // the quit key.
  EXPECT_EQ(screen.kbhit(), 1);  // the stop arrives at once
  EXPECT_TRUE(screen.quit_requested());
  EXPECT_EQ(screen.getch(), display::kQuitKey);
  EXPECT_EQ(screen.getch(), display::kQuitKey);
  EXPECT_EQ(window.keys().steps_left(), 1u);
}

TEST(Display, AnInterruptedConsoleAlsoRequestsQuit) {
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  console.keys().stop();
  EXPECT_EQ(screen.getch(), display::kQuitKey);
  EXPECT_TRUE(screen.quit_requested());
  EXPECT_EQ(screen.kbhit(), 1);
}

TEST(KeyScript, KeysArriveWhenTheReaderWaitsOrAfterTheirPolls) {
  display::KeyScript keys;
  // Without a poll count a key holds back until the reader has polled kWaitPolls times, as a
  // program waiting for input would. The extended key delivers 0 and then 72.
  keys.key('a').extended(72, 3).key('b');
  // 'a' waits for a wait: a long run of empty polls.
  for (long k = 1; k < display::KeyScript::kWaitPolls; ++k) {
    ASSERT_FALSE(keys.poll());
  }
  EXPECT_TRUE(keys.poll());
  EXPECT_EQ(keys.read(), 'a');
  // The arrow comes after three empty polls, both codes together.
  EXPECT_FALSE(keys.poll());
  EXPECT_FALSE(keys.poll());
  EXPECT_FALSE(keys.poll());
  EXPECT_TRUE(keys.poll());
  EXPECT_EQ(keys.pending().size(), 2u);
  EXPECT_EQ(keys.read(), 0);
  EXPECT_EQ(keys.read(), 72);
  // A read with nothing pending waits for the next step.
  EXPECT_EQ(keys.read(), 'b');
  EXPECT_FALSE(keys.ran_out());
  // Past its last step the script answers with the quit key, so a program that reads too much ends
  // instead of hanging. ran_out() lets a test tell that this happened.
  EXPECT_EQ(keys.read(), display::kQuitKey);
  EXPECT_TRUE(keys.ran_out());
  EXPECT_TRUE(keys.stopped());
}

}  // namespace
