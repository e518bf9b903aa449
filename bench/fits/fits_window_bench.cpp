// morvik-fits in a window, against floors measured in the same run on the
// same X server (an Xvfb of the benchmark's own):
//   - start to the first complete frame of a 6248 x 4176 BITPIX -32 frame
//     (a view in blocks of 4), against making the view alone (in this
//     process, through the same code) plus the first frame of the least an
//     SDL program does (minimal_window); goal: at most 1.3 times;
//   - peak resident memory with the window up, against Morvik's own with a
//     window on the same view written to a file, plus 1.5 times the view's
//     bytes; goal: at most 1. Beside it, what the libraries that CFITSIO
//     brings (libcurl and the TLS and Kerberos libraries under it) cost
//     resident at start: morvik-fits --help against Morvik refusing a width
//     before its graphics start, and the ratio without that;
//   - a step to a neighbouring frame made ahead while the window waited
//     (n and p through six 4000 x 3000 BITPIX 16 frames, viewed in blocks of
//     2), key to the final frame, against minimal_window answering a key
//     with a new frame; goal: at most 1.3 times.
// Frames are seen from outside, as the X server gets them (see
// tests/support/window_probe.h): the last pixel drawn, bright in this frame, tells
// a complete first frame.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <optional>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/timing.h"
#include "bench/support/x_session.h"
#include "fits/fits_image.h"
#include "fits/frame_range.h"
#include "fits/platform/view_file.h"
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
constexpr int kLastPixelX = 638;  // the image area's last pixel, drawn last
constexpr int kLastPixelY = 478;
constexpr std::uint32_t kHighestGrey = 0xF3F3F3;
constexpr auto kFrameDeadline = std::chrono::seconds(30);

std::string g_display;
std::string g_dir;

pid_t spawn(const std::vector<std::string>& argv) {
  return x_session::spawn(g_display, argv);
}

bool first_frame(window_probe::WindowProbe& probe, pid_t pid) {
  return x_session::first_frame(probe, pid, {kLastPixelX, kLastPixelY, kHighestGrey},
                                kFrameDeadline) != 0;
}

// A sky of a sawtooth 0..99 and, where the first screen's last pixel falls
// (view sample 638, 458 in blocks of 4: FITS x 2553..2556, y 2341..2344),
// a bright patch that shows in the highest grey.
struct Frame {
  std::string path = g_dir + "/frame.fits";
  std::string view = g_dir + "/frame.view";
  std::string why;  // before `written`, which write() sets it for
  bool written = write();
  ~Frame() {
    std::remove(path.c_str());
    std::remove(view.c_str());
  }
  bool write() {
    fits_test::ImageSpec spec;
    spec.bitpix = -32;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.stored = [](long x, long y) {
      const bool patch = x >= 2544 && x < 2564 && y >= 2332 && y < 2352;
      return patch ? 10000.0 : static_cast<double>((x + y) % 100);
    };
    fits_test::write_fits(path, spec);
    fits::View pixels;
    if (!make(&pixels)) {
      return false;
    }
    const std::optional<common::Error> failed = fits::write_view_file(pixels.bytes, view);
    why = failed ? failed->why : "";
    return !failed;
  }
  // The view alone, as morvik-fits makes it.
  bool make(fits::View* pixels) {
    auto image = fits::FitsImage::open(path);
    if (!image) {
      why = image.error().why;
      return false;
    }
    (*image)->use_values(fits::Values::kPhysical);
    const fits::ViewShape shape{kWidth, kHeight, fits::smallest_block(kWidth, kHeight), 1};
    const common::Result<fits::Range> range = fits::find_range(**image, shape, false, false);
    if (!range) {
      why = range.error().why;
      return false;
    }
    common::Result<fits::View> made = fits::make_view(**image, shape, false, *range);
    if (!made) {
      why = made.error().why;
      return false;
    }
    *pixels = std::move(*made);
    return true;
  }
};

void BM_FirstFrameAgainstViewAndWindow(benchmark::State& state) {
  Frame frame;
  window_probe::WindowProbe probe(g_display);
  if (!frame.written || !probe.ok()) {
    state.SkipWithError(("no frame (" + frame.why + "), or no X server with DAMAGE").c_str());
    return;
  }
  std::vector<double> view_ms;
  std::vector<double> window_ms;
  std::vector<double> fits_ms;
  for (auto _ : state) {
    auto began = Clock::now();
    fits::View pixels;
    if (!frame.make(&pixels)) {
      state.SkipWithError("the view could not be made");
      return;
    }
    view_ms.push_back(ms_since(began));
    for (const auto& [argv, into] :
         {std::pair{std::vector<std::string>{MINIMAL_WINDOW_PATH}, &window_ms},
          std::pair{std::vector<std::string>{MORVIK_FITS_PATH, frame.path}, &fits_ms}}) {
      began = Clock::now();
      const pid_t pid = spawn(argv);
      const bool framed = first_frame(probe, pid);
      into->push_back(ms_since(began));
      stop(pid);
      if (!framed) {
        state.SkipWithError("no complete first frame in time");
        return;
      }
    }
    state.SetIterationTime(fits_ms.back() / 1000.0);
  }
  const double floor = median(view_ms) + median(window_ms);
  state.counters["morvik_fits_ms"] = median(fits_ms);
  state.counters["floor_ms"] = floor;
  state.counters["ratio"] = median(fits_ms) / floor;  // goal: at most 1.3
  state.counters["floor_view_ms"] = median(view_ms);
  state.counters["floor_window_ms"] = median(window_ms);
}

void BM_PeakMemoryAgainstMorvik(benchmark::State& state) {
  Frame frame;
  window_probe::WindowProbe probe(g_display);
  if (!frame.written || !probe.ok()) {
    state.SkipWithError(("no frame (" + frame.why + "), or no X server with DAMAGE").c_str());
    return;
  }
  const long view_width = fits::blocked(kWidth, 4);
  const long view_height = fits::blocked(kHeight, 4);
  const double view_kib = 2.0 * view_width * view_height / 1024.0;
  std::vector<double> fits_kib;
  std::vector<double> morvik_kib;
  for (auto _ : state) {
    const auto began = Clock::now();
    for (const auto& [argv, into] :
         {std::pair{std::vector<std::string>{MORVIK_PATH, "M", std::to_string(view_width),
                                             std::to_string(view_height), frame.view, "0", "12"},
                    &morvik_kib},
          std::pair{std::vector<std::string>{MORVIK_FITS_PATH, frame.path}, &fits_kib}}) {
      const pid_t pid = spawn(argv);
      const bool framed = first_frame(probe, pid);
      into->push_back(static_cast<double>(stop(pid)));
      if (!framed) {
        state.SkipWithError("no complete first frame in time");
        return;
      }
    }
    state.SetIterationTime(ms_since(began) / 1000.0);
  }
  // Both programs started and ended at once, nothing but their libraries.
  const auto start_only = [](const std::vector<std::string>& argv) {
    return static_cast<double>(x_session::peak_at_exit(spawn(argv)));
  };
  const double libraries_kib = start_only({MORVIK_FITS_PATH, "--help"}) -
                               start_only({MORVIK_PATH, "M", "5000", "1", frame.view, "0", "12"});
  const double floor = median(morvik_kib) + 1.5 * view_kib;
  state.counters["morvik_fits_peak_MiB"] = median(fits_kib) / 1024.0;
  state.counters["floor_MiB"] = floor / 1024.0;
  state.counters["ratio"] = median(fits_kib) / floor;  // goal: at most 1
  state.counters["floor_morvik_peak_MiB"] = median(morvik_kib) / 1024.0;
  state.counters["cfitsio_libraries_MiB"] = libraries_kib / 1024.0;
  state.counters["ratio_without_libraries"] = (median(fits_kib) - libraries_kib) / floor;
}

// Six frames whose last drawn pixel is in turn the highest and the middle
// grey, under --minmax of the first (0 .. 4095: min 0, exp 12); the rest a
// sawtooth 0..98, even and whole in each 2 x 2 block, so that the least
// view sample is 0. View sample (638, 458) in blocks of 2 is FITS x 1277..1278,
// y 2083..2084 (0-based 1276..1277, 2082..2083).
struct Frames {
  static constexpr long kFrameWidth = 4000;
  static constexpr long kFrameHeight = 3000;
  static constexpr int kCount = 6;
  std::vector<std::string> paths;
  bool written = write();
  ~Frames() {
    for (const std::string& path : paths) {
      std::remove(path.c_str());
    }
  }
  bool write() {
    for (int k = 0; k < kCount; ++k) {
      paths.push_back(g_dir + "/frame" + std::to_string(k) + ".fits");
      fits_test::ImageSpec spec;
      spec.width = kFrameWidth;
      spec.height = kFrameHeight;
      const double patch_value = k % 2 == 0 ? 4095.0 : 2048.0;
      spec.stored = [patch_value](long x, long y) {
        const bool patch = x >= 1270 && x < 1284 && y >= 2076 && y < 2090;
        return patch ? patch_value : static_cast<double>((x / 2 + y / 2) % 50 * 2);
      };
      fits_test::write_fits(paths.back(), spec);
    }
    return true;
  }
};

// Longer than the making of a frame ahead, so that each step finds its
// neighbour made, as a user looking at each frame for a moment would.
constexpr auto kLookAtFrame = std::chrono::milliseconds(600);
constexpr std::uint32_t kMiddleGrey = 0x828282;  // colour 8: DAC grey 32 -> 130
constexpr int kStepPasses = 2;                   // n to the last frame and p back, each pass

// Keys answered: the median and the greatest key-to-final-frame time, or
// nothing when a key got no complete frame in time.
std::optional<std::pair<double, double>> answer_steps(window_probe::WindowProbe& probe, pid_t pid,
                                                      bool frames) {
  if (!first_frame(probe, pid)) {
    return std::nullopt;
  }
  std::vector<double> final_ms;
  for (int pass = 0; pass < kStepPasses; ++pass) {
    for (int move = 0; move < 2 * (Frames::kCount - 1); ++move) {
      std::this_thread::sleep_for(kLookAtFrame);
      const bool forward = move < Frames::kCount - 1;
      const std::string key = frames ? (forward ? "n" : "p") : (move % 2 == 0 ? "x" : "z");
      const window_probe::KeyAnswer answer = probe.answer_to_key(
          key, kLastPixelX, kLastPixelY, move % 2 == 0 ? kMiddleGrey : kHighestGrey,
          std::chrono::duration_cast<std::chrono::milliseconds>(kFrameDeadline));
      if (!answer.complete) {
        return std::nullopt;
      }
      final_ms.push_back(answer.frames_ms.back());
    }
  }
  return std::pair{median(final_ms), *std::max_element(final_ms.begin(), final_ms.end())};
}

void BM_StepToFrameMadeAhead(benchmark::State& state) {
  Frames frames;
  window_probe::WindowProbe probe(g_display);
  if (!frames.written || !probe.ok()) {
    state.SkipWithError("no frames, or no X server with XTest and DAMAGE");
    return;
  }
  std::vector<double> floor_ms;
  std::vector<double> fits_ms;
  std::vector<double> fits_max_ms;
  std::vector<double> ratios;
  for (auto _ : state) {
    std::vector<std::string> argv = {MORVIK_FITS_PATH, "--minmax"};
    argv.insert(argv.end(), frames.paths.begin(), frames.paths.end());
    const pid_t floor_pid = spawn({MINIMAL_WINDOW_PATH});
    const auto floor = answer_steps(probe, floor_pid, false);
    stop(floor_pid);
    const pid_t fits_pid = spawn(argv);
    const auto stepped = answer_steps(probe, fits_pid, true);
    stop(fits_pid);
    if (!floor || !stepped) {
      state.SkipWithError("a key got no complete frame in time");
      return;
    }
    floor_ms.push_back(floor->first);
    fits_ms.push_back(stepped->first);
    fits_max_ms.push_back(stepped->second);
    ratios.push_back(stepped->first / floor->first);
    state.SetIterationTime(stepped->first / 1000.0);
  }
  state.counters["floor_median_ms"] = median(floor_ms);
  state.counters["morvik_fits_median_ms"] = median(fits_ms);
  state.counters["morvik_fits_max_ms"] = *std::max_element(fits_max_ms.begin(), fits_max_ms.end());
  state.counters["ratio"] = median(ratios);  // goal: at most 1.3
}

BENCHMARK(BM_FirstFrameAgainstViewAndWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
BENCHMARK(BM_PeakMemoryAgainstMorvik)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_StepToFrameMadeAhead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return x_session::run_benchmarks(argc, argv, "bench-fits-window", g_dir, g_display);
}
