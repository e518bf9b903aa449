// morvik-fits on a 24000 x 24000 BITPIX -32 frame (2.3 GB, in the page
// cache) in a window, against floors measured in the same run on the same
// X server (an Xvfb of the benchmark's own):
//   - start to the first picture (the window's last image pixel showing the
//     first picture's grey), against the first frame of the least an SDL
//     program does (minimal_window) + 100 ms; goal: at most 1.3 times;
//   - start to the refined picture (that pixel showing the exact view's
//     grey and the status row no longer saying how far the reading is),
//     against reading the frame's bytes once on all cores (a parallel sum
//     over the mapped file) + the minimal window's first frame; goal: at
//     most 1.3 times.
// The frame is written whole (no holes) in the benchmark's scratch folder
// and removed after; where that folder's disk lacks 2.5 GB the benchmark is
// skipped, saying so.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/timing.h"
#include "bench/support/x_session.h"
#include "tests/support/window_probe.h"

namespace {

using bench_support::median;
using bench_support::ms_since;

using Clock = std::chrono::steady_clock;
using x_session::stop;

constexpr long kSide = 24000;  // blocks of 12: a view of 2000 x 2000
constexpr int kBlock = 12;
constexpr long long kFreeNeeded_bytes = 2500LL * 1000 * 1000;
constexpr int kLastPixelX = 638;  // the image area's last pixel, drawn last
constexpr int kLastPixelY = 478;
constexpr std::uint32_t kHighestGrey = 0xF3F3F3;
constexpr std::uint32_t kBlack = 0;
// The status row's cells 15 to 40 (from x 112), where "reading N %" is
// while the frame is being read, and only blanks once it is whole.
constexpr int kReadingX = 112;
constexpr int kReadingWidth = 208;
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr int kRounds = 5;

std::string g_display;
std::string g_dir;

// Rows of a sawtooth across, one step a block column (0..99), and the
// middle row of each block row 1200 higher: the exact view's samples span
// 100..199 and its range with them, the first picture's are far above it
// and show in the highest grey; the last pixel of the first screen (view
// column 638) shows a middle grey once exact.
void fill_row(std::vector<float>& row, bool middle) {
  for (long x = 0; x < kSide; ++x) {
    const float v = static_cast<float>((x / kBlock) % 100) + (middle ? 1200.0F : 0.0F);
    row[static_cast<std::size_t>(x)] = std::bit_cast<float>(
        __builtin_bswap32(std::bit_cast<std::uint32_t>(v)));  // FITS is big-endian
  }
}

std::string card(const std::string& key, const std::string& value) {
  char text[81];
  std::snprintf(text, sizeof text, "%-8s= %20s", key.c_str(), value.c_str());
  std::string c = text;
  c.resize(80, ' ');
  return c;
}

struct Frame {
  std::string path = g_dir + "/mosaic.fits";
  std::string why;
  long long bytes = 0;
  bool written = write();
  ~Frame() { std::remove(path.c_str()); }
  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  bool write() {
    struct statvfs disk {};
    if (statvfs(g_dir.c_str(), &disk) != 0 ||
        static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize) <
            kFreeNeeded_bytes) {
      why = "the scratch folder's disk has less than 2.5 GB free";
      return false;
    }
    std::string header = card("SIMPLE", "T") + card("BITPIX", "-32") + card("NAXIS", "2") +
                         card("NAXIS1", std::to_string(kSide)) +
                         card("NAXIS2", std::to_string(kSide));
    header += std::string("END").append(77, ' ');
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      why = "cannot write " + path;
      return false;
    }
    std::vector<float> plain(static_cast<std::size_t>(kSide));
    std::vector<float> middle(static_cast<std::size_t>(kSide));
    fill_row(plain, false);
    fill_row(middle, true);
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    for (long y = 0; y < kSide && ok; ++y) {
      const std::vector<float>& row = y % kBlock == kBlock / 2 ? middle : plain;
      ok = std::fwrite(row.data(), sizeof(float), row.size(), f) == row.size();
    }
    const long long data = static_cast<long long>(kSide) * kSide * 4;
    const std::vector<char> pad(static_cast<std::size_t>((2880 - data % 2880) % 2880), 0);
    ok = ok && std::fwrite(pad.data(), 1, pad.size(), f) == pad.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
      why = "writing " + path + " failed";
      return false;
    }
    bytes = static_cast<long long>(header.size()) + data + static_cast<long long>(pad.size());
    return true;
  }
};

// The floor of reading the frame: a sum of its 64-bit words over the mapped
// file, a share of it on each core. Milliseconds, or a negative number.
double parallel_sum_ms(const Frame& frame) {
  const auto start = Clock::now();
  const int fd = open(frame.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  const auto size = static_cast<std::size_t>(frame.bytes);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) {
    return -1;
  }
  const auto* words = static_cast<const std::uint64_t*>(mapped);
  const std::size_t count = size / sizeof(std::uint64_t);
  const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::uint64_t> sums(threads, 0);
  std::vector<std::thread> running;
  for (unsigned t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      const std::size_t first = count * t / threads;
      const std::size_t last = count * (t + 1) / threads;
      std::uint64_t sum = 0;
      for (std::size_t i = first; i < last; ++i) {
        sum += words[i];
      }
      sums[t] = sum;
    });
  }
  for (std::thread& t : running) {
    t.join();
  }
  munmap(mapped, size);
  std::uint64_t all = 0;
  for (const std::uint64_t s : sums) {
    all += s;
  }
  benchmark::DoNotOptimize(all);
  return ms_since(start);
}

// Start to the first picture and to the refined one, as the X server shows
// them; false when either did not come in time.
bool picture_times(window_probe::WindowProbe& probe, const Frame& frame, double* first_ms,
                   double* refined_ms) {
  const auto start = Clock::now();
  const pid_t pid = x_session::spawn(g_display, {MORVIK_FITS_PATH, frame.path});
  bool first = false;
  bool refined = false;
  while (!refined && Clock::now() - start < kDeadline) {
    const unsigned long window = probe.window_of(pid, 640, 480);
    if (window == 0 || !probe.watch(window)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    const std::optional<std::uint32_t> last = probe.pixel(kLastPixelX, kLastPixelY);
    if (!first && last == kHighestGrey) {
      *first_ms = ms_since(start);
      first = true;
    }
    if (first && last && *last != kHighestGrey && *last != kBlack &&
        probe.all_of(kReadingX, 0, kReadingWidth, 16, kBlack) == true) {
      *refined_ms = ms_since(start);
      refined = true;
    }
  }
  stop(pid);
  return first && refined;
}

void BM_BigFrameFirstAndRefinedPicture(benchmark::State& state) {
  const Frame frame;
  window_probe::WindowProbe probe(g_display);
  if (!frame.written) {
    state.SkipWithError(("skipped: " + frame.why).c_str());
    return;
  }
  if (!probe.ok()) {
    state.SkipWithError("no X server with DAMAGE and XTest");
    return;
  }
  parallel_sum_ms(frame);  // into the page cache
  std::vector<double> window_ms;
  std::vector<double> sum_ms;
  std::vector<double> first_ms;
  std::vector<double> refined_ms;
  for (auto _ : state) {
    sum_ms.push_back(parallel_sum_ms(frame));
    auto began = Clock::now();
    const pid_t floor = x_session::spawn(g_display, {MINIMAL_WINDOW_PATH});
    const bool framed = x_session::first_frame(
                            probe, floor, {kLastPixelX, kLastPixelY, kHighestGrey}, kDeadline) != 0;
    window_ms.push_back(ms_since(began));
    stop(floor);
    double first = 0;
    double refined = 0;
    if (!framed || sum_ms.back() < 0 || !picture_times(probe, frame, &first, &refined)) {
      state.SkipWithError("a window or a picture did not come in time, or the frame not mapped");
      return;
    }
    first_ms.push_back(first);
    refined_ms.push_back(refined);
    state.SetIterationTime(refined / 1000.0);
  }
  const double first_floor = median(window_ms) + 100.0;
  const double refined_floor = median(sum_ms) + median(window_ms);
  state.counters["first_picture_ms"] = median(first_ms);
  state.counters["first_floor_ms"] = first_floor;
  state.counters["first_ratio"] = median(first_ms) / first_floor;  // goal: at most 1.3
  state.counters["refined_ms"] = median(refined_ms);
  state.counters["refined_floor_ms"] = refined_floor;
  state.counters["refined_ratio"] = median(refined_ms) / refined_floor;  // goal: at most 1.3
  state.counters["floor_window_ms"] = median(window_ms);
  state.counters["floor_sum_ms"] = median(sum_ms);
}

BENCHMARK(BM_BigFrameFirstAndRefinedPicture)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);

}  // namespace

int main(int argc, char** argv) {
  return x_session::run_benchmarks(argc, argv, "bench-fits-big-frame", g_dir, g_display);
}
