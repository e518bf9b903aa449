// The display layer: BGI-style graphics on the emulated VGA screen, and a
// conio-style console that writes to the text screen or, while graphics are
// shown, draws its text into the framebuffer with the console font.
#include "viewer/display/display.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viewer/display/font/font.h"

namespace display {

namespace {

// The driver and mode numbers that detection reports for a VGA adapter in
// its 640 x 480, 16-colour mode.
constexpr int kVgaDriver = 9;
constexpr int kVgaHighMode = 2;

constexpr int kEmptyFill = 0;
constexpr int kBackgroundColour = 0;
constexpr int kTextColour = 15;

// The 8 pixels of each glyph row pattern, leftmost pixel in the top bit.
using GlyphRow = std::array<std::uint8_t, kGlyphWidth_px>;
constexpr std::array<GlyphRow, 256> glyph_row_pixels() {
  std::array<GlyphRow, 256> rows{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (int b = 0; b < kGlyphWidth_px; ++b) {
      rows[bits][static_cast<std::size_t>(b)] =
          ((bits >> (7 - b)) & 1u) != 0 ? kTextColour : kBackgroundColour;
    }
  }
  return rows;
}
constexpr std::array<GlyphRow, 256> kGlyphRowPixels = glyph_row_pixels();

}  // namespace

Display::Display(Console& console, GraphicsWindow& window) : console_(console), window_(window) {
  reset(screen_);
}

void Display::initgraph(int* graphdriver, int* graphmode, const char* /*path*/) {
  // The driver is built in, so the path that would name its file is unused.
  reset(screen_);
  const int result = window_.open(screen_);
  result_ = result;
  if (result != kGraphicsOk) {
    if (graphdriver != nullptr) {
      *graphdriver = result;
    }
    return;
  }
  graphics_mode_ = true;
  if (graphdriver != nullptr) {
    *graphdriver = kVgaDriver;
  }
  if (graphmode != nullptr) {
    *graphmode = kVgaHighMode;
  }
  draw_colour_ = kColourCount - 1;
  fill_pattern_ = 1;
  fill_colour_ = kColourCount - 1;
  cursor_col_ = 1;
  cursor_row_ = 1;
}

int Display::graphresult() {
  const int result = result_;
  result_ = kGraphicsOk;
  return result;
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): asked of the display
const char* Display::grapherrormsg(int code) const {
  switch (code) {
    case kGraphicsOk:
      return "No error";
    case kGraphicsNotDetected:
      return "Graphics hardware not detected";
    default:
      return "Graphics could not start";
  }
}

void Display::line(int x1, int y1, int x2, int y2) {
  // Bresenham's walk; both end points are drawn and putpixel clips.
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  int x = x1;
  int y = y1;
  for (;;) {
    putpixel(x, y, draw_colour_);
    if (x == x2 && y == y2) {
      break;
    }
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void Display::setfillstyle(int pattern, int color) {
  fill_pattern_ = pattern;
  fill_colour_ = color & 0x0F;
}

void Display::bar(int left, int top, int right, int bottom) {
  // The empty pattern fills with the background colour; every other pattern
  // is drawn solid in the fill colour.
  const int colour = fill_pattern_ == kEmptyFill ? kBackgroundColour : fill_colour_;
  const int x0 = std::max(std::min(left, right), 0);
  const int x1 = std::min(std::max(left, right), kScreenWidth_px - 1);
  const int y0 = std::max(std::min(top, bottom), 0);
  const int y1 = std::min(std::max(top, bottom), kScreenHeight_px - 1);
  if (x0 > x1 || y0 > y1) {
    return;
  }
  std::uint8_t* const pixels = screen_.pixels.data();
  const int width_px = x1 - x0 + 1;
  const auto width = static_cast<std::size_t>(width_px);
  if (width == kScreenWidth_px) {
    // Whole rows lie one after another: one fill for all of them.
    std::memset(pixels + static_cast<std::size_t>(y0) * kScreenWidth_px, colour,
                width * static_cast<std::size_t>(y1 - y0 + 1));
    return;
  }
  for (int y = y0; y <= y1; ++y) {
    std::memset(pixels + static_cast<std::size_t>(y) * kScreenWidth_px + x0, colour, width);
  }
}

void Display::closegraph() {
  if (graphics_mode_) {
    window_.close();
  }
  graphics_mode_ = false;
}

void Display::outportb(std::uint16_t port, std::uint8_t value) {
  dac_port_write(screen_, port, value);
}

void Display::gotoxy(int col, int row) {
  // As on the console, a position outside the text screen is ignored.
  if (col < 1 || col > kTextColumns || row < 1 || row > kTextRows) {
    return;
  }
  cursor_col_ = col;
  cursor_row_ = row;
}

int Display::printf(const char* format, ...) {
  // Texts up to a screen row or two are formatted on the stack; a longer
  // one is formatted again into a buffer of its length.
  std::array<char, 256> small;
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small.data(), small.size(), format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  std::string large;
  const char* text = small.data();
  if (static_cast<std::size_t>(length) >= small.size()) {
    large.assign(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    text = large.data();
  }
  va_end(again);
  const std::string_view written(text, static_cast<std::size_t>(length));

  if (!graphics_mode_) {
    console_.write(written);
    return length;
  }
  for (const char c : written) {
    draw_char(static_cast<unsigned char>(c));
  }
  return length;
}

void Display::draw_char(unsigned char c) {
  if (c == '\n') {
    cursor_col_ = 1;
    ++cursor_row_;
    return;
  }
  if (c == '\r') {
    cursor_col_ = 1;
    return;
  }
  // The graphics screen does not scroll (that would move the picture): text
  // that falls below the last row is dropped.
  if (cursor_row_ <= kTextRows) {
    const int left = (cursor_col_ - 1) * kGlyphWidth_px;
    const int top = (cursor_row_ - 1) * kGlyphHeight_px;
    for (int r = 0; r < kGlyphHeight_px; ++r) {
      std::uint8_t* row =
          &screen_.pixels[static_cast<std::size_t>(top + r) * kScreenWidth_px + left];
      std::memcpy(row, kGlyphRowPixels[kConsoleFont[c][r]].data(), kGlyphWidth_px);
    }
  }
  // After column 80 the cursor wraps to the start of the next row.
  if (++cursor_col_ > kTextColumns) {
    cursor_col_ = 1;
    ++cursor_row_;
  }
}

void Display::clrscr() {
  if (!graphics_mode_) {
    console_.clear();
    return;
  }
  screen_.pixels.fill(kBackgroundColour);
  cursor_col_ = 1;
  cursor_row_ = 1;
}

int Display::kbhit() {
  if (quit_requested()) {
    return 1;
  }
  const bool pending = graphics_mode_ ? window_.key_pending() : console_.key_pending();
  return (pending || quit_requested()) ? 1 : 0;
}

int Display::getch() {
  if (quit_requested()) {
    return kQuitKey;
  }
  const int key = graphics_mode_ ? window_.read_key() : console_.read_key();
  return quit_requested() ? kQuitKey : key;
}

bool Display::quit_requested() const {
  return window_.closed() || console_.interrupted();
}

}  // namespace display
