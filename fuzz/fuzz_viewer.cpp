// Arbitrary command lines, image files and key sequences through the whole
// viewer on the in-memory screen and keyboard.
//
// Input layout:
//   argument text   up to the first NUL byte; one argument per line. The
//                   argument "@" names the image file, "@d" a folder and
//                   "@n" a file that does not exist.
//   flags           one byte; bit 0: the graphics screen cannot start;
//                   bit 1: run a second time reading whole rows as a
//                   stream, which must show and print exactly the same.
//   key count       one byte, at most kMaxKeys keys are taken.
//   keys            one byte each: 0 is an extended key whose scan code is
//                   the next byte; 0xFF makes the next key arrive after the
//                   number of key-pending polls in the byte after it (so it
//                   can cut a drawing short); anything else is that key.
//   image           the rest, at most kMaxImage_bytes, written to the file
//                   (a file in memory, so that the runs stay off the disk).
// The key script ends in a stop, so every run ends.
//
// What must hold: status 0, 1 only when graphics could not start, or 130
// only when the help's key wait was interrupted; every pixel a colour 0..15;
// once the image has been shown, the status row stays in text row 1 (pixel
// rows 16..18 stay clear), the separator at row 19 is whole, column 639 and
// row 479 stay clear, and the window holds, row by row, either exactly the
// samples of the file at the final position through the ramp or (below where
// a key cut the drawing short) nothing; where the file has no sample for a
// pixel, the pixel is clear.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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
#include "viewer/screen_layout.h"

namespace {

constexpr std::size_t kMaxArgs = 12;
constexpr std::size_t kMaxArgChars = 24;
constexpr int kMaxKeys = 24;
constexpr std::size_t kMaxImage_bytes = std::size_t{64} * 1024;
constexpr int kWidth_px = display::kScreenWidth_px;
constexpr int kHeight_px = display::kScreenHeight_px;
constexpr int kTop = viewer::kImageTop_px;  // first pixel row of the image window

struct Input {
  std::vector<std::string> args;
  bool graphics_fail = false;
  bool both_reads = false;
  std::vector<std::uint8_t> keys;
  const std::uint8_t* image = nullptr;
  std::size_t image_bytes = 0;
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
    in.graphics_fail = (data[p] & 1) != 0;
    in.both_reads = (data[p] & 2) != 0;
    ++p;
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
    in.image_bytes = size - p < kMaxImage_bytes ? size - p : kMaxImage_bytes;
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

// True when the `count` pixels from `pixels` are all colour 0 (or all 15).
// One memcmp each, which the address sanitizer checks once, not per pixel.
bool all(const std::uint8_t* pixels, int count, std::uint8_t colour) {
  static const std::array<std::uint8_t, kWidth_px> clear{};
  static const std::array<std::uint8_t, kWidth_px> white = [] {
    std::array<std::uint8_t, kWidth_px> row{};
    row.fill(15);
    return row;
  }();
  return count <= 0 || std::memcmp(pixels, (colour == 0 ? clear : white).data(),
                                   static_cast<std::size_t>(count)) == 0;
}

void check_window(const Input& in, const viewer::Settings& s, long size_bytes, int x, int y,
                  const display::VgaScreen& screen) {
  const auto line = [&](int sy) {
    return screen.pixels.data() + static_cast<std::ptrdiff_t>(sy) * kWidth_px;
  };
  for (int sy = 16; sy <= 18; ++sy) {
    FUZZ_CHECK(all(line(sy), kWidth_px, 0));
  }
  FUZZ_CHECK(all(line(19), kWidth_px, 15));
  FUZZ_CHECK(all(line(kHeight_px - 1), kWidth_px, 0));
  const bool motorola = s.mode == viewer::ByteOrder::kMotorola;
  bool cut_short = false;
  for (int sy = kTop; sy < kHeight_px - 1; ++sy) {
    const std::uint8_t* pixels = line(sy);
    FUZZ_CHECK(pixels[kWidth_px - 1] == 0);
    // The samples the file has for this row of the window, from column x.
    const int j = y + (sy - kTop);
    int samples = 0;
    const long long row_offset =
        static_cast<long long>(s.header_bytes) + 2LL * j * static_cast<long long>(s.width);
    if (j < s.height && row_offset < size_bytes) {
      long long end = (size_bytes - row_offset) / 2;
      end = end < s.width ? end : s.width;
      end = end < x + kWidth_px - 1 ? end : x + kWidth_px - 1;
      samples = end > x ? static_cast<int>(end - x) : 0;
    }
    bool drawn = !cut_short;
    for (int sx = 0; drawn && sx < samples; ++sx) {
      const std::uint8_t* b = in.image + row_offset + 2LL * (x + sx);
      const unsigned raw = motorola ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]);
      const int sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
      drawn = pixels[sx] == expected_colour(sample, s.min, s.exp);
    }
    drawn = drawn && all(pixels + samples, kWidth_px - 1 - samples, 0);
    // Below the first row that is not the file's, nothing may be drawn.
    FUZZ_CHECK(drawn || all(pixels, kWidth_px - 1, 0));
    cut_short = !drawn;
  }
}

// Every pixel a colour 0..15, eight at a time.
bool colours_in_range(const display::VgaScreen& screen) {
  std::uint64_t high = 0;
  for (std::size_t k = 0; k < screen.pixels.size(); k += 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, screen.pixels.data() + k, 8);
    high |= eight;
  }
  return (high & 0xF0F0F0F0F0F0F0F0u) == 0;
}

// A file in memory, opened by the viewer through its /proc/self/fd name:
// a regular file, so the viewer maps it.
struct MemoryFile {
  int fd = -1;
  std::string path;
};

const MemoryFile& image_file() {
  static const MemoryFile file = [] {
    MemoryFile f;
    f.fd = ::memfd_create("morvik_fuzz_image", MFD_CLOEXEC);
    if (f.fd < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    f.path = "/proc/self/fd/" + std::to_string(f.fd);
    return f;
  }();
  return file;
}

void fill(const MemoryFile& file, const std::uint8_t* data, std::size_t size) {
  if (::ftruncate(file.fd, 0) != 0 ||
      (size > 0 && ::pwrite(file.fd, data, size, 0) != static_cast<ssize_t>(size))) {
    std::perror("memfd");
    std::abort();
  }
}

// One run of the viewer on the memory drivers. The runs of a process reuse
// one place for it, so that its screen is not a fresh allocation each time.
struct Run {
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen{console, window};
  int status = -1;
  explicit Run(bool graphics_fail)
      : window(graphics_fail ? display::kGraphicsNotDetected : display::kGraphicsOk) {}
};

const Run& run_viewer(std::optional<Run>& place, const Input& in, int argc, char** argv,
                      viewer::RowReads reads) {
  Run& run = place.emplace(in.graphics_fail);
  script_keys(run.console.keys(), in.keys);
  script_keys(run.window.keys(), in.keys);
  run.status = viewer::morvik_main(argc, argv, run.screen, reads);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile& image = image_file();
  static const std::string folder_path = [] {
    std::string p = fuzz::scratch_dir() + "/folder";
    ::mkdir(p.c_str(), 0755);
    return p;
  }();
  static const std::string missing_path = fuzz::scratch_dir() + "/missing.raw";

  const Input in = split(data, size);
  fill(image, in.image, in.image_bytes);

  std::vector<std::string> storage{"Morvik"};
  long file_bytes = static_cast<long>(in.image_bytes);
  for (const std::string& a : in.args) {
    if (a == "@") {
      storage.push_back(image.path);
    } else if (a == "@d") {
      storage.push_back(folder_path);
    } else if (a == "@n") {
      storage.push_back(missing_path);
    } else {
      storage.push_back(a);
    }
  }
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& a : storage) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  // Emptied again before returning: what a run allocates is freed within
  // the run, as libFuzzer's leak check expects.
  static std::optional<Run> mapped_place;
  static std::optional<Run> streamed_place;
  struct Empty {
    ~Empty() {
      mapped_place.reset();
      streamed_place.reset();
    }
  } empty_on_return;
  const Run& run = run_viewer(mapped_place, in, argc, argv.data(), viewer::RowReads::kAuto);
  const int status = run.status;
  const std::optional<viewer::Settings> settings = viewer::parse_command_line(argc, argv.data());
  // 130 is an interrupt at the help's key wait: the script ran out there.
  const bool help_interrupted = !settings && run.console.keys().stopped();
  FUZZ_CHECK(status == 0 || (status == 1 && in.graphics_fail) ||
             (status == 130 && help_interrupted));
  FUZZ_CHECK(!run.screen.in_graphics_mode());
  FUZZ_CHECK(colours_in_range(run.screen.screen()));
  if (in.both_reads) {
    const Run& streamed =
        run_viewer(streamed_place, in, argc, argv.data(), viewer::RowReads::kWholeRows);
    FUZZ_CHECK(streamed.status == status);
    FUZZ_CHECK(streamed.console.text() == run.console.text());
    FUZZ_CHECK(streamed.screen.screen().pixels == run.screen.screen().pixels);
  }

  const std::string& text = run.console.text();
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
  FUZZ_CHECK(status == 0 && run.window.open_count() == 1);
  const std::size_t at = text.rfind("\nx=", report);
  FUZZ_CHECK(at != std::string::npos);
  int x = -1;
  int y = -1;
  FUZZ_CHECK(std::sscanf(text.c_str() + at, "\nx=%d, y=%d\n", &x, &y) == 2);
  FUZZ_CHECK(x >= 0 && x < settings->width && y >= 0);
  if (storage[4] != image.path) {
    file_bytes = 0;
  }
  check_window(in, *settings, file_bytes, x, y, run.screen.screen());
  return 0;
}
