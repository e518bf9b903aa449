// Zooming and panning a morvik-fits window on a 6248 x 4176 BITPIX -32
// frame, against floors measured in the same run on the same X server (an
// Xvfb of the benchmark's own):
//   - a zoom step (o: blocks of 4 to blocks of 5, i back, in turn), key to
//     the final frame, against making that view alone (in this process,
//     through the same code) plus the least SDL program's (minimal_window)
//     key to its new frame; goal: at most 1.3 times. The first step of a
//     run, which finds the program's memory cold, is counted apart too;
//   - a motion of a drag with the left button, to the frame that shows the
//     picture moved, against minimal_window's key to its new frame; goal:
//     at most 1.3 times.
// Frames are seen from outside, as the X server gets them (see
// tests/support/window_probe.h): the window's last drawn pixel, (638, 478),
// tells the final frame by its grey.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/timing.h"
#include "bench/support/x_session.h"
#include "fits/fits_image.h"
#include "fits/view.h"
#include "fits/view_maker.h"
#include "tests/support/fits_writer.h"
#include "tests/support/window_probe.h"

namespace {

using bench_support::median;
using bench_support::ms_since;

using Clock = std::chrono::steady_clock;
using x_session::stop;

constexpr long kWidth = 6248;
constexpr long kHeight = 4176;
constexpr int kLastPixelX = 638;
constexpr int kLastPixelY = 478;
constexpr std::uint32_t kHighestGrey = 0xF3F3F3;  // colour 15
constexpr std::uint32_t kMiddleGrey = 0x828282;   // colour 8
constexpr auto kFrameDeadline = std::chrono::seconds(30);
// Longer than anything the window does once its frame is up.
constexpr auto kSettle = std::chrono::milliseconds(400);

// Values under --minmax: 0 in the corner (a whole block of it at blocks of 4
// and 5) to 10000, so that a view sample maps v x 4095 / 10000: 10000 shows
// colour 15, 5100 colour 8 (2088 >> 8).
constexpr double kBright = 10000.0;
constexpr double kMiddle = 5100.0;

std::string g_display;
std::string g_dir;

bool in_corner(long x, long y) {
  return x < 20 && y < 20;
}

// The zoom's frame: colour 8 but for bright patches where the screen's last
// pixel falls in blocks of 4. First the window is at (0, 0): view sample
// (638, 458) is FITS x 2553..2556, y 2341..2344. o shows blocks of 5 from
// the same corner (the centre's point would put it left of the frame),
// where that pixel is FITS x 3191..3195, y 1886..1890, colour 8. i then
// keeps the centre's point, (1597.5, 1143.5) from the top-left, in blocks
// of 4 at the window (80, 56): the last pixel is view sample (718, 514),
// FITS x 2873..2876, y 2117..2120; o from there is blocks of 5 at (0, 0)
// again, and so on.
double zoom_value(long x, long y) {
  if (in_corner(x, y)) {
    return 0.0;
  }
  const bool first = x >= 2544 && x < 2564 && y >= 2332 && y < 2352;
  const bool after_in = x >= 2864 && x < 2884 && y >= 2108 && y < 2128;
  return first || after_in ? kBright : kMiddle;
}

// The drag's frame: stripes 160 pixels wide (40 view samples in blocks of
// 4), colour 8 and 15 in turn, the first colour 15: a move of 40 view
// samples changes the last pixel's colour. At the start it shows view
// column 638, stripe 15: colour 8.
double drag_value(long x, long y) {
  if (in_corner(x, y)) {
    return 0.0;
  }
  return (x / 160) % 2 == 0 ? kBright : kMiddle;
}

std::string write_frame(const std::string& name, double (*value)(long, long)) {
  std::string path = g_dir + "/" + name;
  fits_test::ImageSpec spec;
  spec.bitpix = -32;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.stored = value;
  fits_test::write_fits(path, spec);
  return path;
}

// minimal_window's keys to their frames: the median, or nothing when a key
// got no complete frame in time.
std::optional<double> floor_key_ms(window_probe::WindowProbe& probe, int keys) {
  const pid_t pid = x_session::spawn(g_display, {MINIMAL_WINDOW_PATH});
  std::vector<double> ms;
  if (x_session::first_frame(probe, pid, {kLastPixelX, kLastPixelY, kHighestGrey},
                             kFrameDeadline) != 0) {
    for (int k = 0; k < keys; ++k) {
      std::this_thread::sleep_for(kSettle);
      const window_probe::KeyAnswer answer = probe.answer_to_key(
          k % 2 == 0 ? "x" : "z", kLastPixelX, kLastPixelY, k % 2 == 0 ? kMiddleGrey : kHighestGrey,
          std::chrono::duration_cast<std::chrono::milliseconds>(kFrameDeadline));
      if (!answer.complete) {
        break;
      }
      ms.push_back(answer.frames_ms.back());
    }
  }
  stop(pid);
  if (static_cast<int>(ms.size()) != keys) {
    return std::nullopt;
  }
  return median(ms);
}

void BM_ZoomStepAgainstViewAndWindow(benchmark::State& state) {
  const std::string path = write_frame("zoom.fits", zoom_value);
  window_probe::WindowProbe probe(g_display);
  if (!probe.ok()) {
    state.SkipWithError("no X server with XTest and DAMAGE");
    return;
  }
  constexpr int kSteps = 6;  // o, i, o, ...
  std::vector<double> view_ms;
  std::vector<double> window_ms;
  std::vector<double> zoom_ms;
  std::vector<double> first_ms;
  for (auto _ : state) {
    // The floor: the views in blocks of 5 and 4, in the range --minmax
    // finds.
    auto image = fits::FitsImage::open(path);
    if (!image) {
      state.SkipWithError(image.error().why.c_str());
      return;
    }
    (*image)->use_values(fits::Values::kPhysical);
    for (int step = 0; step < kSteps; ++step) {
      const auto began = Clock::now();
      const common::Result<fits::View> view =
          fits::make_view(**image, fits::ViewShape{kWidth, kHeight, step % 2 == 0 ? 5 : 4, 1},
                          false, fits::Range{0.0, kBright});
      view_ms.push_back(ms_since(began));
      if (!view) {
        state.SkipWithError(view.error().why.c_str());
        return;
      }
    }
    const std::optional<double> window = floor_key_ms(probe, 4);
    const pid_t pid = x_session::spawn(g_display, {MORVIK_FITS_PATH, "--minmax", path});
    std::vector<double> steps;
    if (x_session::first_frame(probe, pid, {kLastPixelX, kLastPixelY, kHighestGrey},
                               kFrameDeadline) != 0) {
      for (int step = 0; step < kSteps; ++step) {
        std::this_thread::sleep_for(kSettle);
        const bool out = step % 2 == 0;
        const window_probe::KeyAnswer answer = probe.answer_to_key(
            out ? "o" : "i", kLastPixelX, kLastPixelY, out ? kMiddleGrey : kHighestGrey,
            std::chrono::duration_cast<std::chrono::milliseconds>(kFrameDeadline));
        if (!answer.complete) {
          break;
        }
        steps.push_back(answer.frames_ms.back());
      }
    }
    stop(pid);
    if (!window || static_cast<int>(steps.size()) != kSteps) {
      state.SkipWithError("a key got no complete frame in time");
      return;
    }
    window_ms.push_back(*window);
    first_ms.push_back(steps.front());
    zoom_ms.insert(zoom_ms.end(), steps.begin(), steps.end());
    state.SetIterationTime(median(steps) / 1000.0);
  }
  std::remove(path.c_str());
  const double floor = median(view_ms) + median(window_ms);
  state.counters["zoom_ms"] = median(zoom_ms);
  state.counters["floor_ms"] = floor;
  state.counters["ratio"] = median(zoom_ms) / floor;  // goal: at most 1.3
  state.counters["first_step_ms"] = median(first_ms);
  state.counters["first_step_ratio"] = median(first_ms) / floor;
  state.counters["floor_view_ms"] = median(view_ms);
  state.counters["floor_window_ms"] = median(window_ms);
}

void BM_DragMotionAgainstWindowKey(benchmark::State& state) {
  const std::string path = write_frame("drag.fits", drag_value);
  window_probe::WindowProbe probe(g_display);
  if (!probe.ok()) {
    state.SkipWithError("no X server with XTest and DAMAGE");
    return;
  }
  constexpr int kMotions = 10;  // 40 samples each, from (600, 300) left
  std::vector<double> window_ms;
  std::vector<double> motion_ms;
  for (auto _ : state) {
    const std::optional<double> window = floor_key_ms(probe, kMotions);
    const pid_t pid = x_session::spawn(g_display, {MORVIK_FITS_PATH, "--minmax", path});
    std::vector<double> ms;
    if (x_session::first_frame(probe, pid, {kLastPixelX, kLastPixelY, kMiddleGrey},
                               kFrameDeadline) != 0) {
      probe.move_pointer(600, 300);
      std::this_thread::sleep_for(kSettle);
      probe.button(1, true);
      for (int k = 1; k <= kMotions; ++k) {
        std::this_thread::sleep_for(kSettle);
        // The window at 40 k: the last pixel shows stripe 15 + k.
        const window_probe::KeyAnswer answer =
            probe.answer_to([&] { probe.move_pointer(600 - 40 * k, 300); }, kLastPixelX,
                            kLastPixelY, (15 + k) % 2 == 0 ? kHighestGrey : kMiddleGrey,
                            std::chrono::duration_cast<std::chrono::milliseconds>(kFrameDeadline));
        if (!answer.complete) {
          break;
        }
        ms.push_back(answer.frames_ms.back());
      }
      probe.button(1, false);
    }
    stop(pid);
    if (!window || static_cast<int>(ms.size()) != kMotions) {
      state.SkipWithError("a key or a motion got no complete frame in time");
      return;
    }
    window_ms.push_back(*window);
    motion_ms.push_back(median(ms));
    state.SetIterationTime(median(ms) / 1000.0);
  }
  std::remove(path.c_str());
  state.counters["motion_ms"] = median(motion_ms);
  state.counters["floor_ms"] = median(window_ms);
  state.counters["ratio"] = median(motion_ms) / median(window_ms);  // goal: at most 1.3
}

BENCHMARK(BM_ZoomStepAgainstViewAndWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DragMotionAgainstWindowKey)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return x_session::run_benchmarks(argc, argv, "bench-fits-zoom", g_dir, g_display);
}
