// Frames of any size, in two benchmarks whose floors are measured in the
// same run:
//   - BM_PeakMemory: morvik-fits --print --view run as a user runs it, its
//     peak resident memory (the median of several runs) on
//       a RICE-compressed 6248 x 4176 16-bit frame against its plain twin
//       (goal: at most 1.2 times), and
//       a 1048576 x 1024 float frame (a sparse file of 4 GB) against a
//       6248 x 4176 one plus 1.5 times the difference of their views' bytes
//       (goal: at most 1; the wide frame's view is the smaller, so the
//       floor is below the camera frame's own peak);
//   - BM_OneThreadAgainstEveryCore: the range and view of the 6248 x 4176
//     float frame and of the RICE frame made on one thread and on every
//     core (the speed-up), and on every core against the floor of reading
//     the float frame's bytes once on every core (a parallel sum over the
//     mapped file).
// The frames are written by child processes and morvik-fits started from
// this one while it is still small: a child's peak memory counts what its
// parent held when it forked.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/float_sky.h"
#include "bench/support/parallel_read.h"
#include "bench/support/sixteen_bit_sky.h"
#include "bench/support/timing.h"
#include "fits/fits_image.h"
#include "fits/frame_range.h"
#include "fits/view.h"
#include "fits/view_maker.h"
#include "tests/support/fits_writer.h"

namespace {

using bench_support::median;

constexpr long kWidth = 6248;
constexpr long kHeight = 4176;
constexpr long kWideWidth = 1048576;
constexpr long kWideHeight = 1024;

std::string temporary(const std::string& name) {
  const char* tmpdir = std::getenv("TMPDIR");
  return std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
         "/bench_fits_frames." + std::to_string(::getpid()) + "." + name;
}

// Runs `work` in a child process, so that its memory stays there.
void apart(const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::abort();
  }
}

struct Frames {
  std::string float_frame = temporary("float.fits");
  std::string plain16 = temporary("plain16.fits");
  std::string rice16 = temporary("rice16.fits.fz");
  std::string wide = temporary("wide.fits");
  std::string view = temporary("view.raw");
  Frames() {
    apart([this] {
      fits_test::ImageSpec spec;
      spec.bitpix = -32;
      spec.width = kWidth;
      spec.height = kHeight;
      spec.stored = bench_support::float_sky;
      fits_test::write_fits(float_frame, spec);
    });
    for (const bool compressed : {false, true}) {
      apart([this, compressed] {
        fits_test::ImageSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.bzero = 32768;
        spec.stored = bench_support::sixteen_bit_sky;
        spec.tile_compressed = compressed;
        fits_test::write_fits(compressed ? rice16 : plain16, spec);
      });
    }
    // The wide frame's pixels a hole in the file: zeros that take no disk.
    std::string header;
    const auto card = [&header](const std::string& key, const std::string& value) {
      std::string c = key;
      c.resize(8, ' ');
      if (!value.empty()) {
        c += "= " + std::string(20 - value.size(), ' ') + value;
      }
      c.resize(80, ' ');
      header += c;
    };
    card("SIMPLE", "T");
    card("BITPIX", "-32");
    card("NAXIS", "2");
    card("NAXIS1", std::to_string(kWideWidth));
    card("NAXIS2", std::to_string(kWideHeight));
    card("END", "");
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::FILE* out = std::fopen(wide.c_str(), "wb");
    if (out == nullptr || std::fwrite(header.data(), 1, header.size(), out) != header.size()) {
      std::abort();
    }
    std::fclose(out);
    const long long data = (4LL * kWideWidth * kWideHeight + 2879) / 2880 * 2880;
    if (::truncate(wide.c_str(), static_cast<off_t>(header.size() + data)) != 0) {
      std::abort();
    }
  }
  ~Frames() {
    for (const std::string* p : {&float_frame, &plain16, &rice16, &wide, &view}) {
      std::remove(p->c_str());
    }
  }
};

Frames& frames() {
  static Frames f;
  return f;
}

// morvik-fits with these arguments, its peak resident memory in MiB.
double peak_mib(const std::vector<std::string>& args) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv{const_cast<char*>(MORVIK_FITS_PATH)};
    for (const std::string& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "morvik-fits failed on %s\n", args.back().c_str());
    std::abort();
  }
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double view_mib(long width, long height) {
  const int block = fits::smallest_block(width, height);
  return 2.0 * fits::blocked(width, block) * fits::blocked(height, block) / (1024.0 * 1024.0);
}

void BM_PeakMemory(benchmark::State& state) {
  Frames& f = frames();
  std::vector<double> base;
  std::vector<double> plain;
  std::vector<double> rice;
  std::vector<double> camera;
  std::vector<double> wide;
  for (auto _ : state) {
    for (int run = 0; run < 5; ++run) {
      base.push_back(peak_mib({"--help"}));
      for (const auto& [path, into] :
           {std::pair{&f.plain16, &plain}, std::pair{&f.rice16, &rice},
            std::pair{&f.float_frame, &camera}, std::pair{&f.wide, &wide}}) {
        into->push_back(peak_mib({"--print", "--view", f.view, *path}));
      }
    }
  }
  state.counters["base_help_MiB"] = median(base);
  state.counters["plain16_MiB"] = median(plain);
  state.counters["rice16_MiB"] = median(rice);
  state.counters["rice_ratio"] = median(rice) / median(plain);  // goal: at most 1.2
  const double views = view_mib(kWideWidth, kWideHeight) - view_mib(kWidth, kHeight);
  const double floor = median(camera) + 1.5 * views;
  state.counters["camera_MiB"] = median(camera);
  state.counters["wide_MiB"] = median(wide);
  state.counters["wide_floor_MiB"] = floor;
  state.counters["wide_ratio"] = median(wide) / floor;  // goal: at most 1
  state.counters["wide_over_camera"] = median(wide) / median(camera);
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The range and view of a frame made as morvik-fits makes them, on
// `threads` threads (0: every core); seconds.
double view_seconds(const std::string& path, bool stored, unsigned threads) {
  const auto start = std::chrono::steady_clock::now();
  auto image = fits::FitsImage::open(path);
  if (!image) {
    std::abort();
  }
  (*image)->use_values(stored ? fits::Values::kStored : fits::Values::kPhysical);
  const fits::ViewShape shape{kWidth, kHeight, fits::smallest_block(kWidth, kHeight), 1};
  const common::Result<fits::Range> range =
      fits::find_range(**image, shape, false, stored, threads);
  fits::ViewMaking making;
  making.threads = threads;
  const common::Result<fits::View> view =
      range ? fits::make_view(**image, shape, stored, *range, &making)
            : common::Result<fits::View>(range.error());
  if (!view) {
    std::abort();
  }
  benchmark::DoNotOptimize(view->bytes.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OneThreadAgainstEveryCore(benchmark::State& state) {
  const Frames& f = frames();
  std::vector<double> one;
  std::vector<double> every;
  std::vector<double> rice_one;
  std::vector<double> rice_every;
  std::vector<double> floor;
  bool one_first = false;
  for (auto _ : state) {
    // Taking turns at going first shares out a processor still waking up.
    const auto time_one = [&] {
      one.push_back(view_seconds(f.float_frame, false, 1));
      rice_one.push_back(view_seconds(f.rice16, true, 1));
    };
    const auto time_every = [&] {
      every.push_back(view_seconds(f.float_frame, false, 0));
      rice_every.push_back(view_seconds(f.rice16, true, 0));
      floor.push_back(bench_support::parallel_read_seconds(f.float_frame));
    };
    if (one_first) {
      time_one();
      time_every();
    } else {
      time_every();
      time_one();
    }
    one_first = !one_first;
  }
  state.counters["threads"] = std::max(1U, std::thread::hardware_concurrency());
  state.counters["float_one_thread_ms"] = 1000.0 * median(one);
  state.counters["float_every_core_ms"] = 1000.0 * median(every);
  state.counters["float_speed_up"] = median(one) / median(every);
  state.counters["rice_one_thread_ms"] = 1000.0 * median(rice_one);
  state.counters["rice_every_core_ms"] = 1000.0 * median(rice_every);
  state.counters["rice_speed_up"] = median(rice_one) / median(rice_every);
  state.counters["floor_parallel_read_ms"] = 1000.0 * median(floor);
  state.counters["float_ratio_to_floor"] = median(every) / median(floor);
}
BENCHMARK(BM_OneThreadAgainstEveryCore)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  frames();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
