// One full redraw of the 639 x 459 image window on the in-memory screen,
// from files in the page cache, beside the floor for it: a bare loop that
// decodes the same window from a mapping of the same file into a 640 x 480
// byte buffer. Widths 640 and 2048 show that a drawing reads only the
// window's samples of each row; 1024 x 14000 that it seeks once and reads
// on, so a long file draws as fast as a short one. BM_RedrawWholeRows is the
// stream reads that FIFOs and pipes get, on the same files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/display/display.h"
#include "viewer/grey_map.h"
#include "viewer/image_file.h"
#include "viewer/pager.h"

namespace {

// Drivers with nothing to say: no key ever arrives.
class QuietConsole final : public display::Console {
 public:
  void write(std::string_view) override {}
  void clear() override {}
  bool key_pending() override { return false; }
  int read_key() override { return display::kQuitKey; }
};

class QuietWindow final : public display::GraphicsWindow {
 public:
  int open(const display::VgaScreen&) override { return display::kGraphicsOk; }
  void close() override {}
  bool key_pending() override { return false; }
  int read_key() override { return display::kQuitKey; }
  bool closed() const override { return false; }
};

constexpr int kWindowCols = 639;
constexpr int kWindowRows = 459;

// An Intel-order image file of `width` x `rows`, removed when done.
class ImageOnDisk {
 public:
  ImageOnDisk(int width, int rows)
      : path_((std::filesystem::temp_directory_path() /
               ("bench_viewer_redraw_" + std::to_string(::getpid()) + "_" + std::to_string(width) +
                "x" + std::to_string(rows) + ".raw"))
                  .string()) {
    std::vector<std::uint8_t> row(2 * static_cast<std::size_t>(width));
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < width; ++i) {
        const unsigned v = static_cast<unsigned>(i * 7 + j * 13) & 0x0FFF;
        row[2L * i] = static_cast<std::uint8_t>(v & 0xFF);
        row[2L * i + 1] = static_cast<std::uint8_t>(v >> 8);
      }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
  }
  ~ImageOnDisk() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Redraws the last full window of a width x rows file, so that the reads
// are far from its start.
void redraw(benchmark::State& state, viewer::RowReads reads) {
  const int width = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const ImageOnDisk image(width, rows);
  QuietConsole console;
  QuietWindow window;
  display::Display screen(console, window);
  int driver = 0;
  int mode = 0;
  screen.initgraph(&driver, &mode, "");
  viewer::palette_setup(screen);
  screen.setfillstyle(0, 0);
  viewer::OpenedImage opened = viewer::open_image(image.path().c_str(), reads, [] { return true; });
  viewer::Settings settings;
  settings.width = width;
  settings.height = rows;
  settings.file = image.path().c_str();
  settings.exp = 12;
  settings.y = rows - kWindowRows;
  const viewer::Ramp ramp = viewer::ramp_setup(0, 12, 15);
  viewer::Pager pager =
      viewer::make_pager(screen, *opened.file, settings, ramp, screen.getmaxx(), screen.getmaxy());
  viewer::draw_window(pager);  // warms the page cache and the mapping
  for (auto _ : state) {
    viewer::draw_window(pager);
    benchmark::DoNotOptimize(screen.screen().pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kWindowCols * kWindowRows);
}

void BM_Redraw(benchmark::State& state) {
  redraw(state, viewer::RowReads::kAuto);
}
void BM_RedrawWholeRows(benchmark::State& state) {
  redraw(state, viewer::RowReads::kWholeRows);
}

// The floor: the window's samples decoded from a mapping of the file into a
// 640 x 480 byte buffer, in a loop the compiler vectorises, and nothing else.
void BM_FloorMappedDecode(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const ImageOnDisk image(width, rows);
  const int fd = ::open(image.path().c_str(), O_RDONLY);
  const std::size_t bytes = 2 * static_cast<std::size_t>(width) * rows;
  void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    state.SkipWithError("mmap failed");
    ::close(fd);
    return;
  }
  const auto* file = static_cast<const std::uint8_t*>(map);
  std::vector<std::uint8_t> frame(std::size_t{640} * 480);
  // The ramp's min (moved up by 32768, as the samples are), kept from the
  // compiler so that it cannot fold it, and its shift for exp 12.
  std::uint16_t biased_min = 32768;
  benchmark::DoNotOptimize(biased_min);
  constexpr int kShift = 8;
  const int first_row = rows - kWindowRows;
  for (auto _ : state) {
    for (int r = 0; r < kWindowRows; ++r) {
      const std::uint8_t* in = file + 2 * (static_cast<std::size_t>(first_row + r) * width);
      std::uint8_t* out = frame.data() + static_cast<std::size_t>(20 + r) * 640;
      for (int i = 0; i < kWindowCols; ++i) {
        const auto biased = static_cast<std::uint16_t>((in[2L * i] | in[2L * i + 1] << 8) ^ 0x8000);
        auto c = static_cast<std::uint16_t>(biased >= biased_min ? biased - biased_min : 0);
        c = static_cast<std::uint16_t>(c >> kShift);
        out[i] = static_cast<std::uint8_t>(c < 15 ? c : 15);
      }
    }
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWindowCols * kWindowRows);
  ::munmap(map, bytes);
  ::close(fd);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 512})
      ->Args({2048, 512})
      ->Args({1024, 14000})
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(10)
      ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_FloorMappedDecode)->Apply(sizes);
BENCHMARK(BM_Redraw)->Apply(sizes);
BENCHMARK(BM_RedrawWholeRows)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
