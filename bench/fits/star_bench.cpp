// One star measurement on a 6248 x 4176 16-bit camera frame (BZERO 32768,
// a sky of about 1000 with stars of sigma 2.5 pixels): the star's box read
// from the open frame and measured, against the floor of reading the same
// box's pixels from the frame alone, a row a call as the measurement reads
// them. Each iteration times both, taking turns at going first, so that
// the ratio compares runs under the same machine load. The goals: at most
// 1 ms, and at most 3 times the floor.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/timing.h"
#include "fits/fits_image.h"
#include "fits/star.h"
#include "fits/star_box.h"
#include "tests/support/fits_writer.h"

namespace {

using bench_support::seconds_since;

constexpr long kWidth = 6248;
constexpr long kHeight = 4176;
constexpr long kSpacing = 200;  // a star every 200 pixels each way
constexpr long kHalfSpacing = 100;
constexpr double kSigma = 2.5;
constexpr double kFlux = 50000.0;

// The centre of the star nearest 0-based pixel (x, y), in 0-based pixels.
double star_centre(long n) {
  const long first = n - n % kSpacing;
  return static_cast<double>(first + kHalfSpacing) + 0.3;
}

double pixel_share(long n, double centre) {
  const double s = kSigma * std::sqrt(2.0);
  return 0.5 * (std::erf((n + 0.5 - centre) / s) - std::erf((n - 0.5 - centre) / s));
}

std::string frame_path() {
  static const std::string path = [] {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string p = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                    "/bench_fits_star." + std::to_string(::getpid()) + ".fits";
    fits_test::ImageSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.bzero = 32768;
    spec.stored = [](long x, long y) {
      double value = 1000.0 + static_cast<double>((x * 7919 + y * 104729) % 61 - 30);
      const double cx = star_centre(x);
      const double cy = star_centre(y);
      if (std::abs(x - cx) < 20 && std::abs(y - cy) < 20) {
        value += kFlux * pixel_share(x, cx) * pixel_share(y, cy);
      }
      return std::round(value) - 32768.0;
    };
    fits_test::write_fits(p, spec);
    return p;
  }();
  return path;
}

void BM_StarAgainstReadingItsBox(benchmark::State& state) {
  auto opened = fits::FitsImage::open(frame_path());
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().why.c_str());
    std::abort();
  }
  const std::unique_ptr<fits::FitsImage> image = std::move(*opened);
  image->use_values(fits::Values::kPhysical);
  const fits::ReadFrameRow read_row = [&](long x, long y, long count,
                                          double* out) -> std::optional<common::Error> {
    std::string failed;
    if (!image->read(x, y, count, true, out, &failed)) {
      return common::Error{failed};
    }
    return std::nullopt;
  };
  const fits::StarFrame frame{fits::stored_type_ceiling(16, 1.0, 32768.0), 1.0};
  std::vector<double> floor_box(static_cast<std::size_t>(2 * fits::kStarBoxHalf_px + 1) *
                                (2 * fits::kStarBoxHalf_px + 1));
  double floor_s = 0.0;
  double star_s = 0.0;
  double measure_s = 0.0;
  bool star_first = false;
  long which = 0;
  for (auto _ : state) {
    // A different star each time, the pointer a little off it (FITS pixels).
    const long sx = (which * 7) % (kWidth / kSpacing);
    const long sy = (which * 3) % (kHeight / kSpacing);
    ++which;
    const double x = star_centre(sx * kSpacing) + 1.0 + 2.0;
    const double y = star_centre(sy * kSpacing) + 1.0 - 1.0;
    const fits::FrameBox box = fits::star_box(x, y, kWidth, kHeight);
    const auto time_floor = [&] {
      const auto start = std::chrono::steady_clock::now();
      for (long row = 0; row < box.height; ++row) {
        if (read_row(box.first_x - 1, box.first_y - 1 + row, box.width,
                     floor_box.data() + row * box.width)) {
          std::abort();
        }
      }
      benchmark::DoNotOptimize(floor_box.data());
      floor_s += seconds_since(start);
    };
    const auto time_star = [&] {
      const auto start = std::chrono::steady_clock::now();
      auto samples = fits::read_star_box(box, read_row);
      const auto read_end = std::chrono::steady_clock::now();
      if (!samples) {
        std::abort();
      }
      auto star = fits::measure_star(samples->view(), x, y, frame);
      if (!star) {
        std::abort();
      }
      benchmark::DoNotOptimize(star);
      star_s += seconds_since(start);
      measure_s += seconds_since(read_end);
    };
    // Whatever runs first after a pause runs on a processor still waking
    // up; taking turns shares that out.
    if (star_first) {
      time_star();
      time_floor();
    } else {
      time_floor();
      time_star();
    }
    star_first = !star_first;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_us"] = 1e6 * floor_s / n;
  state.counters["star_us"] = 1e6 * star_s / n;  // goal: at most 1000
  state.counters["measure_only_us"] = 1e6 * measure_s / n;
  state.counters["ratio"] = star_s / floor_s;  // goal: at most 3
}
BENCHMARK(BM_StarAgainstReadingItsBox)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(frame_path().c_str());
  return 0;
}
