// One full redraw of the 639 x 459 image window from a 1024-wide file that
// sits in the page cache, on the in-memory screen. The drawing seeks once
// and reads on, so a 14000-row file draws as fast as a 512-row one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/display/display.h"
#include "viewer/grey_map.h"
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

constexpr int kWidth = 1024;

std::string image_path(int rows) {
  return (std::filesystem::temp_directory_path() /
          ("bench_viewer_redraw_" + std::to_string(::getpid()) + "_" + std::to_string(rows) +
           ".raw"))
      .string();
}

void write_image(const std::string& path, int rows) {
  std::vector<std::uint8_t> row(2 * kWidth);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < kWidth; ++i) {
      const unsigned v = static_cast<unsigned>(i * 7 + j * 13) & 0x0FFF;
      row[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      row[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

// Redraws the window at row `y` of a file of `rows` rows.
void BM_Redraw(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string path = image_path(rows);
  write_image(path, rows);
  QuietConsole console;
  QuietWindow window;
  display::Display screen(console, window);
  int driver = 0;
  int mode = 0;
  screen.initgraph(&driver, &mode, "");
  viewer::palette_setup(screen);
  screen.setfillstyle(0, 0);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  viewer::Settings settings;
  settings.width = kWidth;
  settings.height = rows;
  settings.file = path.c_str();
  settings.exp = 12;
  // The last full window of the file, so the reads are far from its start.
  settings.y = rows - 459;
  const viewer::Ramp ramp = viewer::ramp_setup(0, 12, 15);
  viewer::Pager pager =
      viewer::make_pager(screen, file, settings, ramp, screen.getmaxx(), screen.getmaxy());
  viewer::draw_window(pager);  // warms the page cache
  for (auto _ : state) {
    viewer::draw_window(pager);
    benchmark::DoNotOptimize(screen.screen().pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 639 * 459);
  std::fclose(file);
  std::filesystem::remove(path);
}

BENCHMARK(BM_Redraw)
    ->Arg(512)
    ->Arg(14000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
