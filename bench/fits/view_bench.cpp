// The view of a 6248 x 4176 BITPIX -32 frame (blocks of 4, zscale range)
// against the floor: the same frame's pixels read through CFITSIO alone, in
// their own type (float) and unchecked, several rows a call in the pieces
// the view reads them in (a fifth faster than a row a call, which is timed
// too for comparison), into one buffer: the cheapest read CFITSIO offers.
// Each iteration times both, one after the other, so that
// the ratio compares runs under the same machine load; the process's peak resident memory is
// reported too (the goal: under 32 MB).
#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/float_sky.h"
#include "bench/support/sixteen_bit_sky.h"
#include "bench/support/timing.h"
#include "fits/fits_image.h"
#include "fits/frame_range.h"
#include "fits/platform/view_file.h"
#include "fits/view.h"
#include "fits/view_maker.h"
#include "tests/support/fits_writer.h"
#include "tests/support/scratch_folder.h"

namespace {

using bench_support::seconds_since;

constexpr long kWidth = 6248;
constexpr long kHeight = 4176;
// The floor's reads: rows enough for 64 Ki pixels a call, at least one.
constexpr long kFloorRows = std::max(1L, 64L * 1024 / kWidth);

// The benchmarks' frames, made once and removed when the run ends.
const test_support::ScratchFolder& frames_folder() {
  static const test_support::ScratchFolder folder("bench_fits_view");
  return folder;
}

std::string frame_path() {
  static const std::string path = [] {
    std::string p = frames_folder().file("frame.fits");
    fits_test::ImageSpec spec;
    spec.bitpix = -32;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.stored = bench_support::float_sky;
    fits_test::write_fits(p, spec);
    return p;
  }();
  return path;
}

// `rows` rows a call into one buffer.
void read_through_cfitsio(const std::string& path, long rows) {
  fitsfile* file = nullptr;
  int status = 0;
  fits_open_image(&file, path.c_str(), READONLY, &status);
  std::vector<float> pixels(static_cast<std::size_t>(rows * kWidth));
  int any_blank = 0;
  for (long y = 0; y < kHeight; y += rows) {
    long first[2] = {1, y + 1};
    fits_read_pix(file, TFLOAT, first, std::min(rows, kHeight - y) * kWidth, nullptr, pixels.data(),
                  &any_blank, &status);
    benchmark::DoNotOptimize(pixels.data());
  }
  fits_close_file(file, &status);
  if (status != 0) {
    std::abort();
  }
}

// The value, or its error said and the benchmark ended.
template <typename T>
T or_abort(common::Result<T> result) {
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().why.c_str());
    std::abort();
  }
  return std::move(*result);
}

// The view of `path`, made as morvik-fits makes it; `stored` as it is for a
// 16-bit frame.
fits::View view_of(const std::string& path, bool stored) {
  std::unique_ptr<fits::FitsImage> image = or_abort(fits::FitsImage::open(path));
  image->use_values(stored ? fits::Values::kStored : fits::Values::kPhysical);
  const fits::ViewShape shape{kWidth, kHeight, fits::smallest_block(kWidth, kHeight), 1};
  const fits::Range range = or_abort(fits::find_range(*image, shape, false, stored));
  return or_abort(fits::make_view(*image, shape, stored, range));
}

void make_view(const std::string& path, const std::string& view) {
  if (const std::optional<common::Error> failed =
          fits::write_view_file(view_of(path, false).bytes, view)) {
    std::fprintf(stderr, "%s\n", failed->why.c_str());
    std::abort();
  }
}

void BM_ViewAgainstCfitsioRead(benchmark::State& state) {
  const std::string path = frame_path();
  const std::string view = path + ".view";
  double floor_s = 0.0;
  double row_floor_s = 0.0;
  double view_s = 0.0;
  bool view_first = false;
  for (auto _ : state) {
    const auto time_floors = [&] {
      auto start = std::chrono::steady_clock::now();
      read_through_cfitsio(path, 1);
      row_floor_s += seconds_since(start);
      start = std::chrono::steady_clock::now();
      read_through_cfitsio(path, kFloorRows);
      floor_s += seconds_since(start);
    };
    const auto time_view = [&] {
      const auto start = std::chrono::steady_clock::now();
      make_view(path, view);
      view_s += seconds_since(start);
    };
    // Whatever runs first after a pause runs on a processor still waking
    // up; taking turns shares that out.
    if (view_first) {
      time_view();
      time_floors();
    } else {
      time_floors();
      time_view();
    }
    view_first = !view_first;
    // A new view each time, as morvik-fits makes one, and its removal
    // untimed, as morvik-fits removes it after Morvik has shown it.
    state.PauseTiming();
    std::remove(view.c_str());
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = 1000.0 * floor_s / n;
  state.counters["view_ms"] = 1000.0 * view_s / n;
  state.counters["ratio"] = view_s / floor_s;  // goal: at most 1.5
  // For comparison only: a row a call, which CFITSIO reads more slowly.
  state.counters["row_floor_ms"] = 1000.0 * row_floor_s / n;
  state.counters["ratio_to_row_floor"] = view_s / row_floor_s;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::remove(view.c_str());
}
BENCHMARK(BM_ViewAgainstCfitsioRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A 16-bit frame of the same size, plain and RICE-compressed (the tiles one
// row each, as fpack makes them).
std::string sixteen_bit_path(bool compressed) {
  std::string p = frames_folder().file(compressed ? "frame16.fits.fz" : "frame16.fits");
  fits_test::ImageSpec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.bzero = 32768;
  spec.stored = bench_support::sixteen_bit_sky;
  spec.tile_compressed = compressed;
  fits_test::write_fits(p, spec);
  return p;
}

double view_seconds(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const fits::View pixels = view_of(path, true);
  benchmark::DoNotOptimize(pixels.bytes.data());
  return seconds_since(start);
}

// The view of the RICE-compressed frame against its uncompressed twin's
// (goal: at most 1.5 times), the two taking turns at going first.
void BM_RiceViewAgainstPlainView(benchmark::State& state) {
  const std::string plain = sixteen_bit_path(false);
  const std::string rice = sixteen_bit_path(true);
  double plain_s = 0.0;
  double rice_s = 0.0;
  bool rice_first = false;
  for (auto _ : state) {
    if (rice_first) {
      rice_s += view_seconds(rice);
      plain_s += view_seconds(plain);
    } else {
      plain_s += view_seconds(plain);
      rice_s += view_seconds(rice);
    }
    rice_first = !rice_first;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rice_view_ms"] = 1000.0 * rice_s / n;
  state.counters["floor_plain_view_ms"] = 1000.0 * plain_s / n;
  state.counters["ratio"] = rice_s / plain_s;  // goal: at most 1.5
  std::remove(plain.c_str());
  std::remove(rice.c_str());
}
BENCHMARK(BM_RiceViewAgainstPlainView)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(frame_path().c_str());
  return 0;
}
