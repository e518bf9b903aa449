/*
 * Builds the input files, runs the viewer in memory and turns its framebuffer into values a test
 * can compare. A typical test writes samples with a known colour, runs the viewer with its
 * arguments, then passes the window's pixels to the checkers. The hashed sample and hashed colour
 * functions are a pair: one goes into the file, the other is what the screen must show. The
 * checkers return strings, so a failed comparison says what was on the screen.
 */
#include "viewer_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "viewer/display/font/font.h"
#include "viewer/morvik.h"

namespace viewer_test {

namespace {

// "morvik_test_<suite>_<test>".
std::string scratch_prefix() {
  // Null while no test is running; the name is then the bare prefix.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "morvik_test";
  if (info != nullptr) {
    name += std::string("_") + info->test_suite_name() + "_" + info->name();
  }
  return name;
}

}  // namespace

// The name is taken here, so an object built inside a test carries that test's name.
TempDir::TempDir() : scratch_(scratch_prefix()) {}

// The ASSERT macros need a void function, and they leave only this one: a caller goes on after a
// failed write unless it checks for the failure.
void write_image(const std::string& path, int width, int rows,
                 const std::function<int(int, int)>& sample, bool motorola, int header_bytes,
                 int extra_samples) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(header_bytes), 0xA5);
  auto put = [&](int value) {
    // Negative samples wrap to two's complement: -2 becomes 0xFFFE, written FF FE in Motorola
    // order.
    const auto raw = static_cast<std::uint16_t>(value);
    const auto lo = static_cast<std::uint8_t>(raw & 0xFF);
    const auto hi = static_cast<std::uint8_t>(raw >> 8);
    bytes.push_back(motorola ? hi : lo);
    bytes.push_back(motorola ? lo : hi);
  };
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < width; ++i) {
      put(sample(i, j));
    }
  }
  for (int i = 0; i < extra_samples; ++i) {
    put(sample(i, rows));
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// `storage` is complete before pointers into it are taken, since a later insertion could move the
// strings. The closing null is not counted in argc.
int ViewerRun::operator()(const std::vector<std::string>& args) {
  std::vector<std::string> storage{"Morvik"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& s : storage) {
    argv.push_back(s.data());
  }
  argv.push_back(nullptr);
  status = viewer::morvik_main(static_cast<int>(storage.size()), argv.data(), screen, reads);
  return status;
}

// Tries the printable characters in code order and keeps the first whose 128 pixels all match. A
// single pixel of a colour other than 0 or 15 rules out every glyph.
std::string text_row(const std::uint8_t* pixels, int row) {
  std::string text;
  const int top = (row - 1) * display::kGlyphHeight_px;
  for (int col = 0; col < display::kTextColumns; ++col) {
    const int left = col * display::kGlyphWidth_px;
    char found = '\x01';
    for (int c = 0x20; c < 0x7F && found == '\x01'; ++c) {
      bool same = true;
      for (int r = 0; r < display::kGlyphHeight_px && same; ++r) {
        for (int b = 0; b < display::kGlyphWidth_px && same; ++b) {
          // The leftmost pixel of a glyph row is its highest bit.
          const bool on = ((display::kConsoleFont[c][r] >> (7 - b)) & 1) != 0;
          const std::uint8_t px =
              pixels[static_cast<std::size_t>(top + r) * display::kScreenWidth_px + left + b];
          same = px == (on ? 15 : 0);
        }
      }
      if (same) {
        found = static_cast<char>(c);
      }
    }
    text.push_back(found);
  }
  return text;
}

// Screen row 20 shows image row y, so with y = 100 screen row 25 is checked against image row 105.
// `drawn_rows` counts from the top of the window, not of the image.
std::string check_window(const std::uint8_t* pixels, int x, int y, int width, int height,
                         const std::function<int(int, int)>& colour, int drawn_rows) {
  for (int sy = 19; sy < display::kScreenHeight_px; ++sy) {
    for (int sx = 0; sx < display::kScreenWidth_px; ++sx) {
      int want = 0;
      const int i = x + sx;
      const int j = y + sy - 20;
      if (sy == 19) {
        want = 15;
      } else if (sx < 639 && sy < 479 && i < width && j < height && sy - 20 < drawn_rows) {
        want = colour(i, j);
      }
      const int got = pixels[static_cast<std::size_t>(sy) * display::kScreenWidth_px + sx];
      if (got != want) {
        std::ostringstream out;
        out << "pixel (" << sx << ", " << sy << ") image (" << i << ", " << j << "): colour " << got
            << ", expected " << want;
        return out.str();
      }
    }
  }
  return "";
}

// Unsigned arithmetic, so the overflowing products wrap the same way everywhere; the low four bits
// give 0 to 15.
int hashed_colour(int i, int j) {
  std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u ^
                    (static_cast<std::uint32_t>(j) + 0x9E3779B9u) * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return static_cast<int>(h & 15);
}

// The low byte varies without reaching the next colour: colour 5 at (2, 3) gives 1280 + 65 = 1345,
// still 5 after division by 256. The largest sample is 4095.
int hashed_sample(int i, int j) {
  return hashed_colour(i, j) * 256 + ((i * 31 + j) & 0xFF);
}

}  // namespace viewer_test
