// morvik-fits --watch DIR at a camera, against floors measured in the same
// run on the same X server (an Xvfb of the benchmark's own):
//   - BM_NewFrameOnScreen/0 and /1: from a writer's close() of a 6248 x 4176
//     BITPIX 16 frame written in place in the watched folder (/0), or from
//     its rename() into it (/1), to the complete new frame on the window,
//     against making that frame's view alone (in this process, through the
//     same code, on every core) plus minimal_window answering a key with a
//     new frame; goal: at most 1.2 times, and under about 18 ms;
//   - BM_PeakMemoryOverArrivals: the window's peak resident memory (VmHWM)
//     and open descriptors after 500 frames have arrived against after 10;
//     goal: at most 1.05 times, and the same descriptors.
// Frames are seen from outside, as the X server gets them (see
// tests/support/window_probe.h): the window's last pixel, drawn last, shows
// in turn the highest and the middle grey, so that each new frame's
// arrival is seen once it is complete.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/timing.h"
#include "bench/support/x_session.h"
#include "fits/display_range.h"
#include "fits/fits_image.h"
#include "fits/view.h"
#include "fits/view_maker.h"
#include "fits/watched_run.h"
#include "tests/support/fits_writer.h"
#include "tests/support/window_probe.h"

namespace {

using bench_support::median;
using bench_support::ms_since;

using Clock = std::chrono::steady_clock;

constexpr long kWidth = 6248;
constexpr long kHeight = 4176;
constexpr int kLastPixelX = 638;  // the image area's last pixel, drawn last
constexpr int kLastPixelY = 478;
constexpr std::uint32_t kHighestGrey = 0xF3F3F3;  // colour 15
constexpr std::uint32_t kMiddleGrey = 0x828282;   // colour 8: DAC grey 32 -> 130
constexpr auto kFrameDeadline = std::chrono::seconds(30);
// A camera's frames come seconds apart; a pause lets the window settle
// (its frame before let go of) before the next one, as between exposures.
constexpr auto kBetweenFrames = std::chrono::milliseconds(150);
constexpr int kArrivals = 12;  // each iteration, after the first frame

std::string g_display;
std::string g_dir;

// Two frames of a sky of a sawtooth 0..98, even and whole in each 4 x 4
// block of the view, under --minmax of the first (0 .. 4095: min 0, exp
// 12); where the window's last pixel falls (view sample 638, 458 in blocks
// of 4: FITS x 2553..2556, y 2341..2344), a patch of 4095 (the highest
// grey) in one and 2048 (the middle grey) in the other.
struct Frames {
  std::string bright = g_dir + "/bright.fits";
  std::string middle = g_dir + "/middle.fits";
  std::string bright_bytes;
  std::string middle_bytes;
  bool written = write();
  ~Frames() {
    std::remove(bright.c_str());
    std::remove(middle.c_str());
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool write() {
    for (const auto& [path, patch] : {std::pair{&bright, 4095.0}, std::pair{&middle, 2048.0}}) {
      fits_test::ImageSpec spec;
      spec.width = kWidth;
      spec.height = kHeight;
      spec.stored = [patch = patch](long x, long y) {
        const bool in_patch = x >= 2544 && x < 2564 && y >= 2332 && y < 2352;
        return in_patch ? patch : static_cast<double>((x / 4 + y / 4) % 50 * 2);
      };
      fits_test::write_fits(*path, spec);
    }
    bright_bytes = read(bright);
    middle_bytes = read(middle);
    return !bright_bytes.empty() && bright_bytes.size() == middle_bytes.size();
  }
};

// The floor's first part: the frame's view alone, as the window makes a
// watched frame (the range kept from the first frame), on every core.
double view_alone_ms(const std::string& path) {
  const auto began = Clock::now();
  auto image = fits::FitsImage::open(path);
  if (!image) {
    return -1;
  }
  (*image)->use_values(fits::Values::kStored);
  const fits::ViewShape shape{kWidth, kHeight, fits::smallest_block(kWidth, kHeight), 1};
  const common::Result<fits::View> view =
      fits::make_view(**image, shape, true, fits::Range{0, 4095});
  if (!view) {
    return -1;
  }
  benchmark::DoNotOptimize(view->bytes.data());
  return ms_since(began);
}

// The floor's second part: minimal_window's key to its new frame.
std::optional<double> minimal_window_ms(window_probe::WindowProbe& probe) {
  const pid_t pid = x_session::spawn(g_display, {MINIMAL_WINDOW_PATH});
  std::vector<double> answered;
  if (x_session::first_frame(probe, pid, {kLastPixelX, kLastPixelY, kHighestGrey},
                             kFrameDeadline) != 0) {
    for (int k = 0; k < kArrivals; ++k) {
      std::this_thread::sleep_for(kBetweenFrames);
      const window_probe::KeyAnswer answer = probe.answer_to_key(
          k % 2 == 0 ? "x" : "z", kLastPixelX, kLastPixelY, k % 2 == 0 ? kMiddleGrey : kHighestGrey,
          std::chrono::duration_cast<std::chrono::milliseconds>(kFrameDeadline));
      if (!answer.complete) {
        break;
      }
      answered.push_back(answer.frames_ms.back());
    }
  }
  x_session::stop(pid);
  if (answered.size() != static_cast<std::size_t>(kArrivals)) {
    return std::nullopt;
  }
  return median(answered);
}

// A watched folder, made afresh, holding the bright frame, and
// morvik-fits --minmax --watch on it, its first frame on screen.
struct WatchedWindow {
  std::string folder;
  std::string stage;  // beside the folder, on the same file system
  pid_t pid = -1;
  WatchedWindow(window_probe::WindowProbe& probe, const Frames& frames, const std::string& name)
      : folder(g_dir + "/" + name), stage(g_dir + "/" + name + "-stage") {
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(stage);
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(stage);
    std::filesystem::copy_file(frames.bright, folder + "/frame0000.fits");
    pid = x_session::spawn(g_display, {MORVIK_FITS_PATH, "--minmax", "--watch", folder});
    if (x_session::first_frame(probe, pid, {kLastPixelX, kLastPixelY, kHighestGrey},
                               kFrameDeadline) == 0) {
      x_session::stop(pid);
      pid = -1;
    }
  }
  ~WatchedWindow() {
    x_session::stop(pid);
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(stage);
  }
  WatchedWindow(const WatchedWindow&) = delete;
  WatchedWindow& operator=(const WatchedWindow&) = delete;
  bool up() const { return pid > 0; }
  static std::string name(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%04d.fits", k);
    return name;
  }
  std::string in_folder(int k) const { return folder + "/" + name(k); }
  std::string staged(int k) const { return stage + "/" + name(k); }
};

// Frame k (from 1) of a run: the middle grey for odd k, the bright for even.
std::uint32_t grey_of(int k) {
  return k % 2 == 1 ? kMiddleGrey : kHighestGrey;
}

bool write_file(const std::string& path, const std::string& bytes, int* fd_out) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  *fd_out = fd;
  return true;
}

void BM_NewFrameOnScreen(benchmark::State& state) {
  const bool renamed = state.range(0) == 1;
  Frames frames;
  window_probe::WindowProbe probe(g_display);
  if (!frames.written || !probe.ok()) {
    state.SkipWithError("no frames, or no X server with XTest and DAMAGE");
    return;
  }
  std::vector<double> arrival_ms;
  std::vector<double> view_ms;
  std::vector<double> window_ms;
  for (auto _ : state) {
    const std::optional<double> floor_window = minimal_window_ms(probe);
    if (!floor_window) {
      state.SkipWithError("minimal_window gave no complete frame in time");
      return;
    }
    window_ms.push_back(*floor_window);
    for (int k = 0; k < kArrivals; ++k) {
      view_ms.push_back(view_alone_ms(k % 2 == 0 ? frames.middle : frames.bright));
    }
    WatchedWindow watched(probe, frames, renamed ? "renamed" : "closed");
    if (!watched.up()) {
      state.SkipWithError("morvik-fits --watch gave no first frame in time");
      return;
    }
    std::vector<double> answered;
    for (int k = 1; k <= kArrivals; ++k) {
      std::this_thread::sleep_for(kBetweenFrames);
      const std::string& bytes = k % 2 == 1 ? frames.middle_bytes : frames.bright_bytes;
      int fd = -1;
      if (!write_file(renamed ? watched.staged(k) : watched.in_folder(k), bytes, &fd)) {
        state.SkipWithError("the frame could not be written");
        return;
      }
      if (renamed) {
        ::close(fd);
      }
      const window_probe::KeyAnswer answer = probe.answer_to(
          [&] {
            if (renamed) {
              std::filesystem::rename(watched.staged(k), watched.in_folder(k));
            } else {
              ::close(fd);
            }
          },
          kLastPixelX, kLastPixelY, grey_of(k),
          std::chrono::duration_cast<std::chrono::milliseconds>(kFrameDeadline));
      if (!answer.complete) {
        state.SkipWithError("a new frame did not come complete in time");
        return;
      }
      answered.push_back(answer.frames_ms.back());
      // Only the last few frames are kept on the disk.
      if (k > 2) {
        std::filesystem::remove(watched.in_folder(k - 2));
      }
    }
    arrival_ms.push_back(median(answered));
    state.SetIterationTime(arrival_ms.back() / 1000.0);
  }
  const double floor = median(view_ms) + median(window_ms);
  state.counters["morvik_fits_ms"] = median(arrival_ms);
  state.counters["floor_ms"] = floor;
  state.counters["ratio"] = median(arrival_ms) / floor;  // goal: at most 1.2
  state.counters["floor_view_ms"] = median(view_ms);
  state.counters["floor_window_ms"] = median(window_ms);
  state.counters["watch_poll_ms"] = fits::kWatchPoll_ms;
}

// What /proc tells of a process: its peak and present resident memory in
// KiB, and its open descriptors.
struct ProcessState {
  long peak_kib = -1;
  long resident_kib = -1;
  long descriptors = -1;
};

ProcessState state_of(pid_t pid) {
  ProcessState s;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      s.peak_kib = std::stol(line.substr(6));
    } else if (line.rfind("VmRSS:", 0) == 0) {
      s.resident_kib = std::stol(line.substr(6));
    }
  }
  std::error_code error;
  std::filesystem::directory_iterator entries(proc + "/fd", error);
  if (!error) {
    s.descriptors =
        static_cast<long>(std::distance(entries, std::filesystem::directory_iterator{}));
  }
  return s;
}

// 500 frames renamed into the folder one after another, each once the one
// before is on screen: the two frames' files taken in turns from beside the
// folder and put back once the next has come, so that nothing is copied.
void BM_PeakMemoryOverArrivals(benchmark::State& state) {
  Frames frames;
  window_probe::WindowProbe probe(g_display);
  if (!frames.written || !probe.ok()) {
    state.SkipWithError("no frames, or no X server with XTest and DAMAGE");
    return;
  }
  constexpr int kFirstRead = 10;
  constexpr int kLastRead = 500;
  std::vector<double> peak_ratios;
  ProcessState at_first;
  ProcessState at_last;
  for (auto _ : state) {
    const auto began = Clock::now();
    WatchedWindow watched(probe, frames, "many");
    if (!watched.up()) {
      state.SkipWithError("morvik-fits --watch gave no first frame in time");
      return;
    }
    // The two files to take turns: odd frames the middle grey.
    const std::string spare[2] = {watched.stage + "/bright", watched.stage + "/middle"};
    std::filesystem::copy_file(frames.bright, spare[0]);
    std::filesystem::copy_file(frames.middle, spare[1]);
    for (int k = 1; k <= kLastRead; ++k) {
      const std::string& from = spare[k % 2];
      const window_probe::KeyAnswer answer = probe.answer_to(
          [&] { std::filesystem::rename(from, watched.in_folder(k)); }, kLastPixelX, kLastPixelY,
          grey_of(k), std::chrono::duration_cast<std::chrono::milliseconds>(kFrameDeadline));
      if (!answer.complete) {
        state.SkipWithError("a new frame did not come complete in time");
        return;
      }
      if (k > 1) {
        std::filesystem::rename(watched.in_folder(k - 1), spare[(k - 1) % 2]);
      }
      if (k == kFirstRead) {
        at_first = state_of(watched.pid);
      }
    }
    at_last = state_of(watched.pid);
    peak_ratios.push_back(static_cast<double>(at_last.peak_kib) /
                          static_cast<double>(at_first.peak_kib));
    state.SetIterationTime(ms_since(began) / 1000.0);
  }
  state.counters["peak_after_10_MiB"] = static_cast<double>(at_first.peak_kib) / 1024.0;
  state.counters["peak_after_500_MiB"] = static_cast<double>(at_last.peak_kib) / 1024.0;
  state.counters["ratio"] = median(peak_ratios);  // goal: at most 1.05
  state.counters["resident_after_10_MiB"] = static_cast<double>(at_first.resident_kib) / 1024.0;
  state.counters["resident_after_500_MiB"] = static_cast<double>(at_last.resident_kib) / 1024.0;
  state.counters["fds_after_10"] = static_cast<double>(at_first.descriptors);
  state.counters["fds_after_500"] = static_cast<double>(at_last.descriptors);
}

BENCHMARK(BM_NewFrameOnScreen)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PeakMemoryOverArrivals)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return x_session::run_benchmarks(argc, argv, "bench-fits-watch", g_dir, g_display);
}
