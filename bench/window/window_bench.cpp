// The viewer in a window against the least an SDL program does for the same
// (minimal_window: a 640 x 480 window without OpenGL, one frame, a new frame
// for each key), both run here on the same X server, one after the other in
// each round, so that every figure is a ratio against a floor measured
// alongside it:
//   - start to the first complete frame: the viewer on a 1024 x 512 and on a
//     1024 x 14000 image, against the floor's first frame, in rounds until
//     the spread of the tall-to-short ratio is known (median and spread);
//   - a key to the final new frame of a page move, and the frames each page
//     move shows, against the floor answering a key with a new frame, in
//     rounds (the median of the rounds' ratios, and its quartiles);
//   - peak resident memory (VmHWM) after paging from the first screen to the
//     last of a 1024 x 14000 image and of a 2 GiB file, against the floor
//     given as many keys.
// Each benchmark's line gives its figures, their floors and the ratios.
//
// The benchmark starts its own X server (Xvfb on a display it picks itself),
// so it runs where no display exists, and stops it at the end. Frames are
// seen from outside, as the X server gets them (see tests/support/window_probe.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
using window_probe::WindowProbe;
using x_session::stop;

constexpr int kImageWidth = 1024;
constexpr int kPageRows = 459;                    // rows the viewer shows at once
constexpr int kLastPixelX = 638;                  // the image area's last column and row,
constexpr int kLastPixelY = 478;                  // drawn last
constexpr std::uint32_t kHighestGrey = 0xF3F3F3;  // colour 15: DAC grey 60 -> 243
constexpr std::uint32_t kMiddleGrey = 0x828282;   // colour 8: DAC grey 32 -> 130
constexpr auto kFrameDeadline = std::chrono::seconds(30);
constexpr int kPageMoves = 80;
constexpr auto kPauseBetweenKeys = std::chrono::milliseconds(40);
constexpr int kTallestImage = 32767;  // the most rows the viewer pages through
constexpr off_t kBigFile_bytes = off_t{2} << 30;

std::string g_display;  // ":N" of our X server
std::string g_dir;

// `pages` pages of `kPageRows` rows each, the first in the highest grey and
// the next in the middle grey, and so on; `height` rows in all.
bool write_image(const std::string& path, int height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  // Motorola order; for min 0, exp 12 sample 4095 is grey 15 and 2048 grey 8.
  std::vector<unsigned char> rows[2] = {std::vector<unsigned char>(std::size_t{2} * kImageWidth),
                                        std::vector<unsigned char>(std::size_t{2} * kImageWidth)};
  for (int i = 0; i < kImageWidth; ++i) {
    rows[0][2L * i] = 0x0F;
    rows[0][2L * i + 1] = 0xFF;
    rows[1][2L * i] = 0x08;
    rows[1][2L * i + 1] = 0x00;
  }
  bool ok = true;
  for (int j = 0; j < height; ++j) {
    const std::vector<unsigned char>& row = rows[(j / kPageRows) % 2];
    ok = ok && std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  return std::fclose(f) == 0 && ok;
}

// Starts `argv` on our display. SDL_FRAMEBUFFER_ACCELERATION is dropped
// too, so that both programs draw the way they would by default.
pid_t spawn(const std::vector<std::string>& argv) {
  return x_session::spawn(g_display, argv, {"SDL_FRAMEBUFFER_ACCELERATION"});
}

pid_t start_viewer(const std::string& image, int height) {
  return spawn(
      {MORVIK_PATH, "M", std::to_string(kImageWidth), std::to_string(height), image, "0", "12"});
}

pid_t start_floor() {
  return spawn({MINIMAL_WINDOW_PATH});
}

// The window of process `pid` once its last drawn pixel shows `rgb`, or 0.
unsigned long first_frame(WindowProbe& probe, pid_t pid, std::uint32_t rgb) {
  return x_session::first_frame(probe, pid, {kLastPixelX, kLastPixelY, rgb}, kFrameDeadline);
}

// The value below which a fraction `p` of `values` lie (nearest rank).
double quantile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, so this is the nearest rank
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

struct Images {
  std::string short_one = g_dir + "/pages512.raw";
  std::string tall_one = g_dir + "/pages14000.raw";
  bool written = write_image(short_one, 512) && write_image(tall_one, 14000);
  ~Images() {
    std::remove(short_one.c_str());
    std::remove(tall_one.c_str());
  }
};

// The first-frame rounds: at least kMinRounds, then kMoreRounds at a time
// until the spread of the tall-to-short ratio (its interquartile range)
// moves by less than a tenth of itself, or 0.005, from one batch to the
// next; at most kMostRounds.
constexpr int kMinRounds = 15;
constexpr int kMoreRounds = 5;
constexpr int kMostRounds = 60;

void BM_FirstFrame(benchmark::State& state) {
  Images images;
  WindowProbe probe(g_display);
  if (!images.written || !probe.ok()) {
    state.SkipWithError("no images, or no X server with XTest and DAMAGE");
    return;
  }
  std::vector<double> floor_ms;
  std::vector<double> short_ms;
  std::vector<double> tall_ms;
  std::vector<double> tall_to_short;  // each round's own
  std::vector<double> short_to_floor;
  for (auto _ : state) {
    double last_spread = -1;
    for (int round = 1; round <= kMostRounds; ++round) {
      // cppcheck-suppress syntaxError ; it cannot parse the unary + on a lambda
      for (const auto& [start, into] :
           {std::pair{+[](const Images&) { return start_floor(); }, &floor_ms},
            std::pair{+[](const Images& i) { return start_viewer(i.short_one, 512); }, &short_ms},
            std::pair{+[](const Images& i) { return start_viewer(i.tall_one, 14000); },
                      &tall_ms}}) {
        const auto began = Clock::now();
        const pid_t pid = start(images);
        const bool framed = first_frame(probe, pid, kHighestGrey) != 0;
        const double elapsed_ms = ms_since(began);
        stop(pid);
        if (!framed) {
          state.SkipWithError("no complete first frame in time");
          return;
        }
        into->push_back(elapsed_ms);
      }
      tall_to_short.push_back(tall_ms.back() / short_ms.back());
      short_to_floor.push_back(short_ms.back() / floor_ms.back());
      if (round >= kMinRounds && (round - kMinRounds) % kMoreRounds == 0) {
        const double spread = quantile(tall_to_short, 0.75) - quantile(tall_to_short, 0.25);
        if (last_spread >= 0 && std::abs(spread - last_spread) <= std::max(0.1 * spread, 0.005)) {
          break;
        }
        last_spread = spread;
      }
    }
    state.SetIterationTime(median(short_ms) / 1000.0);
  }
  state.counters["rounds"] = static_cast<double>(tall_to_short.size());
  state.counters["floor_ms"] = median(floor_ms);
  state.counters["morvik_512_ms"] = median(short_ms);
  state.counters["morvik_14000_ms"] = median(tall_ms);
  state.counters["ratio_512_to_floor"] = median(short_to_floor);
  state.counters["ratio_14000_to_512"] = median(tall_to_short);
  state.counters["ratio_14000_to_512_q1"] = quantile(tall_to_short, 0.25);
  state.counters["ratio_14000_to_512_q3"] = quantile(tall_to_short, 0.75);
  state.counters["ratio_14000_to_512_spread"] =
      quantile(tall_to_short, 0.75) - quantile(tall_to_short, 0.25);
}

// Presses page down and page up in turn (any key, for the floor) and times
// each key to the final new frame; counts the frames of each move.
struct KeyFigures {
  double median_ms = 0;
  double max_ms = 0;
  double frames_per_move = 0;
  bool ok = false;
};

KeyFigures answer_keys(WindowProbe& probe, pid_t pid, std::uint32_t first_rgb) {
  KeyFigures figures;
  if (first_frame(probe, pid, first_rgb) == 0) {
    return figures;
  }
  std::vector<double> final_ms;
  std::size_t frames = 0;
  for (int move = 0; move < kPageMoves; ++move) {
    // As a user pages, with a pause between keys: longer than the viewer's
    // present interval, so that a frame shown at the start of a drawing
    // would be caught.
    std::this_thread::sleep_for(kPauseBetweenKeys);
    const bool down = move % 2 == 0;
    const window_probe::KeyAnswer answer = probe.answer_to_key(
        down ? "x" : "z", kLastPixelX, kLastPixelY, down ? kMiddleGrey : kHighestGrey,
        std::chrono::duration_cast<std::chrono::milliseconds>(kFrameDeadline));
    if (!answer.complete) {
      return figures;
    }
    final_ms.push_back(answer.frames_ms.back());
    frames += answer.frames_ms.size();
  }
  figures.median_ms = median(final_ms);
  figures.max_ms = *std::max_element(final_ms.begin(), final_ms.end());
  figures.frames_per_move = static_cast<double>(frames) / kPageMoves;
  figures.ok = true;
  return figures;
}

// The key rounds: the floor and the viewer each answer kPageMoves keys per
// round, in turn, the one that goes first changing every round so that a
// machine growing busier or quieter weighs on both alike; the ratio is each
// round's own, and its median is the figure.
constexpr int kKeyRounds = 5;

void BM_KeyToFinalFrame(benchmark::State& state) {
  Images images;
  WindowProbe probe(g_display);
  if (!images.written || !probe.ok()) {
    state.SkipWithError("no images, or no X server with XTest and DAMAGE");
    return;
  }
  std::vector<double> floor_ms;
  std::vector<double> viewer_ms;
  std::vector<double> viewer_max_ms;
  std::vector<double> ratios;
  KeyFigures floor;
  KeyFigures viewer;
  for (auto _ : state) {
    for (int round = 0; round < kKeyRounds; ++round) {
      for (int turn = 0; turn < 2; ++turn) {
        if ((round + turn) % 2 == 0) {
          const pid_t floor_pid = start_floor();
          floor = answer_keys(probe, floor_pid, kHighestGrey);
          stop(floor_pid);
        } else {
          const pid_t viewer_pid = start_viewer(images.tall_one, 14000);
          viewer = answer_keys(probe, viewer_pid, kHighestGrey);
          stop(viewer_pid);
        }
      }
      if (!floor.ok || !viewer.ok) {
        state.SkipWithError("a key got no complete frame in time");
        return;
      }
      floor_ms.push_back(floor.median_ms);
      viewer_ms.push_back(viewer.median_ms);
      viewer_max_ms.push_back(viewer.max_ms);
      ratios.push_back(viewer.median_ms / floor.median_ms);
    }
    state.SetIterationTime(median(viewer_ms) / 1000.0);
  }
  state.counters["rounds"] = static_cast<double>(ratios.size());
  state.counters["floor_median_ms"] = median(floor_ms);
  state.counters["morvik_median_ms"] = median(viewer_ms);
  state.counters["morvik_max_ms"] = *std::max_element(viewer_max_ms.begin(), viewer_max_ms.end());
  state.counters["ratio_median_to_floor"] = median(ratios);
  state.counters["ratio_q1"] = quantile(ratios, 0.25);
  state.counters["ratio_q3"] = quantile(ratios, 0.75);
  state.counters["floor_frames_per_key"] = floor.frames_per_move;
  state.counters["morvik_frames_per_move"] = viewer.frames_per_move;
}

// Pages down from the first screen of a `height`-row image to its last and
// then stops the process: its peak resident memory in KiB, or 0 when a page
// did not show in time. Page k shows the grey of page k's rows; the pixel
// probed is the last one drawn, at the bottom of the rows the page has. The
// floor, given the same keys, answers each with the next grey.
long peak_after_paging(WindowProbe& probe, pid_t pid, int height) {
  const bool framed = first_frame(probe, pid, kHighestGrey) != 0;
  const int pages = (height + kPageRows - 1) / kPageRows;
  bool paged = framed;
  for (int k = 1; k < pages && paged; ++k) {
    std::this_thread::sleep_for(kPauseBetweenKeys);
    const int rows_shown = std::min(kPageRows, height - k * kPageRows);
    const window_probe::KeyAnswer answer =
        probe.answer_to_key("x", kLastPixelX, kLastPixelY - (kPageRows - rows_shown),
                            k % 2 == 1 ? kMiddleGrey : kHighestGrey,
                            std::chrono::duration_cast<std::chrono::milliseconds>(kFrameDeadline));
    paged = answer.complete;
  }
  const long peak = stop(pid);
  return paged ? peak : 0;
}

// The floor and the viewer paged through the 1024 x 14000 image and a 2 GiB
// file (its first 32767 rows the pages of the image, the rest a hole, since
// the viewer can reach no further), in turn, each round.
void BM_PeakMemory(benchmark::State& state) {
  Images images;
  WindowProbe probe(g_display);
  const std::string big = g_dir + "/big.raw";
  const bool big_written =
      write_image(big, kTallestImage) && ::truncate(big.c_str(), kBigFile_bytes) == 0;
  if (!images.written || !big_written || !probe.ok()) {
    std::remove(big.c_str());
    state.SkipWithError("no images, or no X server with XTest and DAMAGE");
    return;
  }
  std::vector<double> floor_kib;
  std::vector<double> tall_kib;
  std::vector<double> big_kib;
  for (auto _ : state) {
    const auto began = Clock::now();
    const long floor_peak = peak_after_paging(probe, start_floor(), 14000);
    const long tall_peak = peak_after_paging(probe, start_viewer(images.tall_one, 14000), 14000);
    const long big_peak = peak_after_paging(probe, start_viewer(big, kTallestImage), kTallestImage);
    if (floor_peak == 0 || tall_peak == 0 || big_peak == 0) {
      std::remove(big.c_str());
      state.SkipWithError("a page did not show in time");
      return;
    }
    floor_kib.push_back(static_cast<double>(floor_peak));
    tall_kib.push_back(static_cast<double>(tall_peak));
    big_kib.push_back(static_cast<double>(big_peak));
    state.SetIterationTime(ms_since(began) / 1000.0);
  }
  std::remove(big.c_str());
  state.counters["floor_peak_MiB"] = median(floor_kib) / 1024.0;
  state.counters["morvik_14000_peak_MiB"] = median(tall_kib) / 1024.0;
  state.counters["morvik_2GiB_peak_MiB"] = median(big_kib) / 1024.0;
  state.counters["ratio_14000_to_floor"] = median(tall_kib) / median(floor_kib);
  state.counters["ratio_2GiB_to_floor"] = median(big_kib) / median(floor_kib);
  state.counters["ratio_2GiB_to_14000"] = median(big_kib) / median(tall_kib);
}

BENCHMARK(BM_FirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KeyToFinalFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return x_session::run_benchmarks(argc, argv, "bench-window", g_dir, g_display);
}
