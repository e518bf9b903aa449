// Arbitrary command lines, image files and key sequences through the whole
// viewer on the in-memory screen and keyboard.
//
// Input layout:
//   argument text   up to the first NUL byte; one argument per line. The
//                   argument "@" names the image file, "@d" a folder and
//                   "@n" a file that does not exist.
//   flags           one byte; bit 0: the graphics screen cannot start.
//   key count       one byte, at most kMaxKeys keys are taken.
//   keys            one byte each: 0 is an extended key whose scan code is
//                   the next byte; 0xFF makes the next key arrive after the
//                   number of key-pending polls in the byte after it (so it
//                   can cut a drawing short); anything else is that key.
//   image           the rest, at most kMaxImageBytes, written to the file.
// The key script ends in a stop, so every run ends.
//
// What must hold: status 0, or 1 only when graphics could not start; every
// pixel a colour 0..15; once the image has been shown, the status row stays
// in text row 1 (pixel rows 16..18 stay clear), the separator at row 19 is
// whole, column 639 and row 479 stay clear, and the window holds, row by
// row, either exactly the samples of the file at the final position
// through the ramp or (below where a key cut the drawing short) nothing;
// where the file has no sample for a pixel, the pixel is clear.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "viewer/command_line.h"
#include "viewer/display/display.h"
#include "viewer/display/memory_driver.h"
#include "viewer/morvik.h"

namespace {

constexpr std::size_t kMaxArgs = 12;
constexpr std::size_t kMaxArgChars = 24;
constexpr int kMaxKeys = 24;
constexpr std::size_t kMaxImageBytes = 64 * 1024;
constexpr int kWidthPx = display::kScreenWidthPx;
constexpr int kHeightPx = display::kScreenHeightPx;
constexpr int kTop = 20;  // first pixel row of the image window

struct Input {
  std::vector<std::string> args;
  bool graphics_fail = false;
  std::vector<std::uint8_t> keys;
  const std::uint8_t* image = nullptr;
  std::size_t image_size = 0;
};

Input split(const std::uint8_t* data, std::size_t size) {
  Input in;
  std::size_t p = 0;
  std::string arg;
  bool any = false;
  for (; p < size && data[p] != 0; ++p) {
    if (data[p] == '\n') {
      in.args.push_back(arg);
      arg.clear();
    } else if (arg.size() < kMaxArgChars) {
      arg.push_back(static_cast<char>(data[p]));
    }
    any = true;
  }
  if (any) {
    in.args.push_back(arg);
  }
  if (in.args.size() > kMaxArgs) {
    in.args.resize(kMaxArgs);
  }
  ++p;  // the NUL
  if (p < size) {
    in.graphics_fail = (data[p++] & 1) != 0;
  }
  int count = 0;
  if (p < size) {
    count = data[p++] % (kMaxKeys + 1);
  }
  for (int k = 0; k < count && p < size; ++k) {
    in.keys.push_back(data[p++]);
    // A two-byte key takes its second byte along.
    if ((in.keys.back() == 0 || in.keys.back() == 0xFF) && p < size) {
      in.keys.push_back(data[p++]);
    }
  }
  if (p < size) {
    in.image = data + p;
    in.image_size = size - p < kMaxImageBytes ? size - p : kMaxImageBytes;
  }
  return in;
}

void script_keys(display::KeyScript& script, const std::vector<std::uint8_t>& keys) {
  long after = -1;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int code = keys[i];
    if (code == 0xFF && i + 1 < keys.size()) {
      after = keys[++i];
      continue;
    }
    if (code == 0 && i + 1 < keys.size()) {
      const int scan = keys[++i];
      after < 0 ? script.extended(scan) : script.extended(scan, after);
    } else {
      after < 0 ? script.key(code) : script.key(code, after);
    }
    after = -1;
  }
  script.stop();
}

// The colour the ramp gives a sample: the forward ramp maps min .. min +
// 2^m - 1 onto 16 steps of 2^(m - 4); the reversed ramp runs the other way.
int expected_colour(int sample, int min, int exp) {
  const bool reversed = exp <= 0;
  const int m = reversed ? -exp : exp;
  const std::int32_t upper = static_cast<std::int32_t>(min) + (std::int32_t{1} << m);
  if (sample < min) {
    return reversed ? 15 : 0;
  }
  if (sample >= upper) {
    return reversed ? 0 : 15;
  }
  const int step = (sample - min) >> (m - 4);
  return reversed ? 15 - step : step;
}

// The sample of the file at image (i, j), if the file has it.
std::optional<int> file_sample(const Input& in, const viewer::Settings& s, long size_bytes, int i,
                               int j) {
  if (i >= s.width || j >= s.height) {
    return std::nullopt;
  }
  const long long offset =
      static_cast<long long>(s.header_bytes) + 2LL * (static_cast<long long>(j) * s.width + i);
  if (offset + 2 > size_bytes) {
    return std::nullopt;
  }
  const unsigned b0 = in.image[offset];
  const unsigned b1 = in.image[offset + 1];
  const unsigned raw = s.mode == viewer::kMotorolaOrder ? (b0 << 8 | b1) : (b1 << 8 | b0);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
}

void check_window(const Input& in, const viewer::Settings& s, long size_bytes, int x, int y,
                  const display::VgaScreen& screen) {
  const auto px = [&](int X, int Y) { return display::pixel_at(screen, X, Y); };
  for (int Y = 16; Y <= 18; ++Y) {
    for (int X = 0; X < kWidthPx; ++X) {
      FUZZ_CHECK(px(X, Y) == 0);
    }
  }
  for (int X = 0; X < kWidthPx; ++X) {
    FUZZ_CHECK(px(X, 19) == 15);
    FUZZ_CHECK(px(X, kHeightPx - 1) == 0);
  }
  bool cut_short = false;
  for (int Y = kTop; Y < kHeightPx - 1; ++Y) {
    FUZZ_CHECK(px(kWidthPx - 1, Y) == 0);
    bool drawn = !cut_short;
    bool blank = true;
    for (int X = 0; X < kWidthPx - 1; ++X) {
      const int c = px(X, Y);
      blank = blank && c == 0;
      if (drawn) {
        const std::optional<int> sample = file_sample(in, s, size_bytes, x + X, y + (Y - kTop));
        drawn = c == (sample ? expected_colour(*sample, s.min, s.exp) : 0);
      }
    }
    // Below the first row that is not the file's, nothing may be drawn.
    FUZZ_CHECK(drawn || blank);
    cut_short = !drawn;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string image_path = fuzz::scratch_dir() + "/image.raw";
  static const std::string folder_path = [] {
    const std::string p = fuzz::scratch_dir() + "/folder";
    ::mkdir(p.c_str(), 0755);
    return p;
  }();
  static const std::string missing_path = fuzz::scratch_dir() + "/missing.raw";

  const Input in = split(data, size);
  fuzz::write_file(image_path, in.image, in.image_size);

  std::vector<std::string> storage{"Morvik"};
  long file_bytes = static_cast<long>(in.image_size);
  for (const std::string& a : in.args) {
    if (a == "@") {
      storage.push_back(image_path);
    } else if (a == "@d") {
      storage.push_back(folder_path);
    } else if (a == "@n") {
      storage.push_back(missing_path);
    } else {
      storage.push_back(a);
    }
  }
  std::vector<char*> argv;
  for (std::string& a : storage) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  display::MemoryConsole console;
  display::MemoryWindow window(in.graphics_fail ? display::kGraphicsNotDetected
                                                : display::kGraphicsOk);
  script_keys(console.keys(), in.keys);
  script_keys(window.keys(), in.keys);
  display::Display screen(console, window);
  const int status = viewer::morvik_main(argc, argv.data(), screen);

  FUZZ_CHECK(status == 0 || (status == 1 && in.graphics_fail));
  FUZZ_CHECK(!screen.in_graphics_mode());
  for (const std::uint8_t c : screen.screen().pixels) {
    FUZZ_CHECK(c <= 15);
  }

  const std::string& text = console.text();
  const std::optional<viewer::Settings> settings = viewer::parse_command_line(argc, argv.data());
  if (!settings) {
    FUZZ_CHECK(text.rfind("\nError: parameters (argc=", 0) == 0);
    return 0;
  }
  const std::size_t report = text.find("\nVersion of 1992/04/29.\n");
  if (report == std::string::npos) {
    // Stopped before the image was shown: with a message, and graphics
    // never left open.
    FUZZ_CHECK(text.find("rror") != std::string::npos);
    return 0;
  }
  FUZZ_CHECK(status == 0 && window.open_count() == 1);
  const std::size_t at = text.rfind("\nx=", report);
  FUZZ_CHECK(at != std::string::npos);
  int x = -1;
  int y = -1;
  FUZZ_CHECK(std::sscanf(text.c_str() + at, "\nx=%d, y=%d\n", &x, &y) == 2);
  FUZZ_CHECK(x >= 0 && x < settings->width && y >= 0);
  if (storage[4] != image_path) {
    file_bytes = 0;
  }
  check_window(in, *settings, file_bytes, x, y, screen.screen());
  return 0;
}
