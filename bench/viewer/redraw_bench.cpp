// One full redraw of the 639 x 459 image window on the in-memory screen,
// from files in the page cache, against its floor timed in the same loop:
// a bare loop that decodes the same window from a mapping of the same file
// into a 640 x 480 byte buffer. The floor's loop is built as the viewer's
// row decode is, one clone per instruction set, and the one that runs is
// the one the viewer's decode runs (the label says which). Each line gives
// the redraw's time, the floor's and their ratio. Widths 640 and 2048 show
// that a drawing reads only the window's samples of each row; 1024 x 14000
// that it seeks once and reads on, so a long file draws as fast as a short
// one. BM_RedrawWholeRows is the stream reads that FIFOs and pipes get, on
// the same files. BM_RedrawAfterPageMove draws the last two screens of the
// tall file in turn, as paging up and down does: the viewer maps a window
// of the file anew for each, where the floor keeps the whole file mapped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_pager.h"
#include "tests/support/scratch_folder.h"
#include "viewer/display/display.h"
#include "viewer/grey_map.h"
#include "viewer/image_file.h"
#include "viewer/pager.h"
#include "viewer/platform/instruction_set.h"
#include "viewer/screen_layout.h"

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

constexpr int kWindowCols = viewer::kImageColumns;
constexpr int kWindowRows = viewer::kImageRows;

// An Intel-order image file of `width` x `rows`, removed when done.
class ImageOnDisk {
 public:
  ImageOnDisk(int width, int rows)
      : path_(folder_.file(std::to_string(width) + "x" + std::to_string(rows) + ".raw")) {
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
  const std::string& path() const { return path_; }

 private:
  test_support::ScratchFolder folder_{"bench_viewer_redraw"};
  std::string path_;
};

// The floor's decode: the window's samples of each row, from the mapping
// into the frame, and nothing else; cloned as the viewer's decode is.
const char* clone_label() {
  switch (viewer::clone_that_runs()) {
    case viewer::InstructionSet::kAvx2:
      return "floor and decode: avx2 clone";
    case viewer::InstructionSet::kX86Baseline:
      return "floor and decode: default (x86-64) clone";
    default:
      return "floor and decode: one build";
  }
}

MORVIK_VECTOR_CLONES __attribute__((noinline)) void floor_decode(const std::uint8_t* file,
                                                                 int width, int first_row,
                                                                 std::uint16_t biased_min,
                                                                 std::uint8_t* frame) {
  constexpr int kShift = 8;  // exp 12
  for (int r = 0; r < kWindowRows; ++r) {
    const std::uint8_t* in = file + 2 * (static_cast<std::size_t>(first_row + r) * width);
    std::uint8_t* out =
        frame + static_cast<std::size_t>(viewer::kImageTop_px + r) * display::kScreenWidth_px;
    for (int i = 0; i < kWindowCols; ++i) {
      const auto biased = static_cast<std::uint16_t>((in[2L * i] | in[2L * i + 1] << 8) ^ 0x8000);
      auto c = static_cast<std::uint16_t>(biased >= biased_min ? biased - biased_min : 0);
      c = static_cast<std::uint16_t>(c >> kShift);
      out[i] = static_cast<std::uint8_t>(c < 15 ? c : 15);
    }
  }
}

// A mapping of the whole file, for the floor.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path, std::size_t bytes) : bytes_(bytes) {
    fd_ = ::open(path.c_str(), O_RDONLY);
    void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd_, 0);
    data_ = map == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(map);
  }
  ~MappedFile() {
    if (data_ != nullptr) {
      ::munmap(const_cast<std::uint8_t*>(data_), bytes_);
    }
    ::close(fd_);
  }
  const std::uint8_t* data() const { return data_; }

 private:
  int fd_ = -1;
  std::size_t bytes_ = 0;
  const std::uint8_t* data_ = nullptr;
};

using Clock = std::chrono::steady_clock;

double us_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// Redraws the last full window of a width x rows file, so that the reads
// are far from its start (or, with `page_moves`, the last two in turn), and
// in turn with each redraw the floor decodes the same window: both see the
// same load.
void redraw(benchmark::State& state, viewer::RowReads reads, bool page_moves = false) {
  const int width = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const ImageOnDisk image(width, rows);
  const MappedFile floor_map(image.path(), 2 * static_cast<std::size_t>(width) * rows);
  if (floor_map.data() == nullptr) {
    state.SkipWithError("mmap failed");
    return;
  }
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
  file_pager::FilePager paged = file_pager::make_pager(screen, *opened.file, settings, ramp,
                                                       screen.getmaxx(), screen.getmaxy());
  viewer::Pager& pager = paged.pager;
  std::vector<std::uint8_t> frame(std::size_t{640} * 480);
  // The ramp's min (moved up by 32768, as the samples are), kept from the
  // compiler so that it cannot fold it.
  std::uint16_t biased_min = 32768;
  benchmark::DoNotOptimize(biased_min);
  viewer::draw_window(pager);  // warms the page cache and the mapping
  floor_decode(floor_map.data(), width, rows - kWindowRows, biased_min, frame.data());
  double redraw_us = 0;
  double floor_us = 0;
  long moves = 0;
  for (auto _ : state) {
    if (page_moves) {
      pager.settings.y = static_cast<int>(rows - kWindowRows * (1 + moves++ % 2));
    }
    const Clock::time_point start = Clock::now();
    viewer::draw_window(pager);
    benchmark::DoNotOptimize(screen.screen().pixels.data());
    const Clock::time_point drawn = Clock::now();
    floor_decode(floor_map.data(), width, pager.settings.y, biased_min, frame.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
    const Clock::time_point floored = Clock::now();
    redraw_us += us_between(start, drawn);
    floor_us += us_between(drawn, floored);
    state.SetIterationTime(us_between(start, drawn) / 1e6);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["redraw_us"] = redraw_us / n;
  state.counters["floor_us"] = floor_us / n;
  state.counters["ratio_to_floor"] = redraw_us / floor_us;
  state.SetLabel(clone_label());
  state.SetItemsProcessed(state.iterations() * kWindowCols * kWindowRows);
}

void BM_Redraw(benchmark::State& state) {
  redraw(state, viewer::RowReads::kAuto);
}
void BM_RedrawWholeRows(benchmark::State& state) {
  redraw(state, viewer::RowReads::kWholeRows);
}
void BM_RedrawAfterPageMove(benchmark::State& state) {
  redraw(state, viewer::RowReads::kAuto, true);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 512})
      ->Args({1024, 14000})
      ->Args({2048, 512})
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(10)
      ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Redraw)->Apply(sizes);
BENCHMARK(BM_RedrawWholeRows)->Apply(sizes);
BENCHMARK(BM_RedrawAfterPageMove)
    ->Args({1024, 14000})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
