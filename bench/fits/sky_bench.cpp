// Where on the sky, timed against floors in the same run:
// - A pointer move's sky position (Sky::at on a solved frame, TAN and
//   TAN-SIP) against the bare TAN equations on the same pixels: the linear
//   transformation, the projection and the spherical rotation written out
//   in a few lines. Goals: at most 2 us a position, at most 3x the floor.
// - --header on a header of 50 000 HISTORY cards: its bytes taken from the
//   open frame, made into text and written to a pipe, against reading the
//   same bytes from the file and writing them to a pipe as they are. Goal:
//   at most 2x the floor. Opening the frame, which every run does, is
//   timed too, for comparison.
// Each iteration times the work and its floor one after the other, taking
// turns at going first, so that the ratio compares runs under the same load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/timing.h"
#include "fits/fits_image.h"
#include "fits/header_text.h"
#include "fits/sky.h"
#include "fits/sky_text.h"
#include "tests/support/fits_writer.h"

namespace {

using bench_support::seconds_since;

std::string card(const std::string& text) {
  std::string c = text;
  c.resize(80, ' ');
  return c;
}

constexpr double kCrpix1 = 2000.5;
constexpr double kCrpix2 = 1500.5;
constexpr double kCrval1 = 150.1;
constexpr double kCrval2 = 2.2;
constexpr double kCd[2][2] = {{-1.0e-4, 1.2e-6}, {-1.1e-6, -1.0e-4}};

std::string tan_header(bool sip) {
  char text[100];
  std::string h;
  h += card(sip ? "CTYPE1  = 'RA---TAN-SIP'" : "CTYPE1  = 'RA---TAN'");
  h += card(sip ? "CTYPE2  = 'DEC--TAN-SIP'" : "CTYPE2  = 'DEC--TAN'");
  const std::pair<const char*, double> numbers[] = {
      {"CRPIX1", kCrpix1},  {"CRPIX2", kCrpix2},  {"CRVAL1", kCrval1},  {"CRVAL2", kCrval2},
      {"CD1_1", kCd[0][0]}, {"CD1_2", kCd[0][1]}, {"CD2_1", kCd[1][0]}, {"CD2_2", kCd[1][1]},
  };
  for (const auto& [keyword, value] : numbers) {
    std::snprintf(text, sizeof text, "%-8s= %.17G", keyword, value);
    h += card(text);
  }
  if (sip) {
    h += card("A_ORDER =                    3");
    h += card("B_ORDER =                    3");
    h += card("A_2_0   =               1.4E-6");
    h += card("A_1_1   =              -3.2E-6");
    h += card("A_0_2   =               2.1E-6");
    h += card("A_3_0   =             -1.7E-10");
    h += card("A_0_3   =              1.1E-10");
    h += card("B_2_0   =              -2.9E-6");
    h += card("B_1_1   =               2.5E-6");
    h += card("B_0_2   =              -1.6E-6");
    h += card("B_2_1   =             -1.3E-10");
    h += card("B_1_2   =              2.2E-10");
  }
  h += card("RADESYS = 'ICRS'");
  return h + card("END");
}

constexpr double kD2R = 3.14159265358979323846 / 180.0;

// The floor: CD, TAN and the rotation for a zenithal projection (LONPOLE
// 180), with nothing around them.
std::pair<double, double> bare_tan(double px, double py) {
  const double u = px - kCrpix1;
  const double v = py - kCrpix2;
  const double x = (kCd[0][0] * u + kCd[0][1] * v) * kD2R;
  const double y = (kCd[1][0] * u + kCd[1][1] * v) * kD2R;
  const double r = std::hypot(x, y);
  const double phi = std::atan2(x, -y);
  const double theta = std::atan2(1.0, r);
  const double dphi = phi - 3.14159265358979323846;
  const double d0 = kCrval2 * kD2R;
  const double a = std::sin(theta) * std::cos(d0) - std::cos(theta) * std::sin(d0) * std::cos(dphi);
  const double b = -std::cos(theta) * std::sin(dphi);
  const double c = std::sin(theta) * std::sin(d0) + std::cos(theta) * std::cos(d0) * std::cos(dphi);
  return {kCrval1 + std::atan2(b, a) / kD2R, std::atan2(c, std::hypot(a, b)) / kD2R};
}

// A pointer's path across the frame, a pixel centre at each step.
std::vector<std::pair<double, double>> pointer_path() {
  std::vector<std::pair<double, double>> path;
  path.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    path.emplace_back(1.0 + (i * 37) % 4000, 1.0 + (i * 53) % 3000);
  }
  return path;
}

void pointer_move(benchmark::State& state, bool sip, bool with_text) {
  auto sky = fits::Sky::from_header(tan_header(sip));
  if (!sky.ok() || !sky->has_value()) {
    state.SkipWithError("no sky made of the header");
    return;
  }
  const fits::Sky& s = **sky;
  const auto path = pointer_path();
  double sky_s = 0.0;
  double floor_s = 0.0;
  bool sky_first = false;
  std::size_t text_bytes = 0;
  for (auto _ : state) {
    const auto time_sky = [&] {
      const auto start = std::chrono::steady_clock::now();
      for (const auto& [x, y] : path) {
        auto position = s.at(x, y);
        benchmark::DoNotOptimize(position);
        if (with_text && position) {
          const std::string text = fits::sky_text(s.system(), *position);
          text_bytes += text.size();
          benchmark::DoNotOptimize(text.data());
        }
      }
      sky_s += seconds_since(start);
    };
    const auto time_floor = [&] {
      const auto start = std::chrono::steady_clock::now();
      for (const auto& [x, y] : path) {
        auto position = bare_tan(x, y);
        benchmark::DoNotOptimize(position);
      }
      floor_s += seconds_since(start);
    };
    if (sky_first) {
      time_sky();
      time_floor();
    } else {
      time_floor();
      time_sky();
    }
    sky_first = !sky_first;
  }
  benchmark::DoNotOptimize(text_bytes);
  const double positions = static_cast<double>(state.iterations() * path.size());
  state.counters["sky_us"] = 1e6 * sky_s / positions;  // goal: at most 2
  state.counters["floor_tan_us"] = 1e6 * floor_s / positions;
  state.counters["ratio"] = sky_s / floor_s;  // goal: at most 3
}

void BM_PointerMoveTan(benchmark::State& state) {
  pointer_move(state, false, false);
}
void BM_PointerMoveTanSip(benchmark::State& state) {
  pointer_move(state, true, false);
}
// For comparison: the title's sky text made too.
void BM_PointerMoveTanSipWithText(benchmark::State& state) {
  pointer_move(state, true, true);
}
BENCHMARK(BM_PointerMoveTan)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_PointerMoveTanSip)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_PointerMoveTanSipWithText)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

constexpr int kHistoryCards = 50000;

std::string history_path() {
  static const std::string path = [] {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string p = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                    "/bench_fits_sky." + std::to_string(::getpid()) + ".fits";
    fits_test::ImageSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.stored = [](long x, long y) { return static_cast<double>(x + y); };
    for (int i = 0; i < kHistoryCards; ++i) {
      spec.cards.push_back(card("HISTORY step " + std::to_string(i) + " of the reduction"));
    }
    fits_test::write_fits(p, spec);
    return p;
  }();
  return path;
}

// A pipe whose far end a thread empties, as a pager or a terminal would.
class DrainedPipe {
 public:
  DrainedPipe() {
    if (::pipe(ends_) != 0) {
      std::abort();
    }
    reader_ = std::thread([fd = ends_[0]] {
      std::vector<char> buffer(1 << 16);
      while (::read(fd, buffer.data(), buffer.size()) > 0) {
      }
    });
  }
  ~DrainedPipe() {
    ::close(ends_[1]);
    reader_.join();
    ::close(ends_[0]);
  }
  DrainedPipe(const DrainedPipe&) = delete;
  DrainedPipe& operator=(const DrainedPipe&) = delete;
  void write_all(const char* data, std::size_t bytes) const {
    while (bytes > 0) {
      const ssize_t n = ::write(ends_[1], data, bytes);
      if (n <= 0) {
        std::abort();
      }
      data += n;
      bytes -= static_cast<std::size_t>(n);
    }
  }

 private:
  int ends_[2] = {-1, -1};
  std::thread reader_;
};

void BM_HeaderOf50000HistoryCards(benchmark::State& state) {
  const std::string path = history_path();
  auto opened = fits::FitsImage::open(path);
  if (!opened.ok()) {
    state.SkipWithError(opened.error().why.c_str());
    return;
  }
  const std::unique_ptr<fits::FitsImage>& image = *opened;
  const long long start = image->facts().header_offset_bytes;
  const auto bytes = static_cast<std::size_t>(image->facts().data_offset_bytes - start);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  DrainedPipe pipe;
  std::string raw(bytes, ' ');
  double print_s = 0.0;
  double floor_s = 0.0;
  double open_s = 0.0;
  bool print_first = false;
  for (auto _ : state) {
    const auto time_print = [&] {
      const auto t = std::chrono::steady_clock::now();
      auto header = image->header();
      if (!header.ok()) {
        std::abort();
      }
      fits::write_header_text(*header, [&pipe](std::string_view piece) {
        pipe.write_all(piece.data(), piece.size());
        return true;
      });
      print_s += seconds_since(t);
    };
    const auto time_floor = [&] {
      const auto t = std::chrono::steady_clock::now();
      if (::pread(fd, raw.data(), bytes, static_cast<off_t>(start)) !=
          static_cast<ssize_t>(bytes)) {
        std::abort();
      }
      pipe.write_all(raw.data(), raw.size());
      floor_s += seconds_since(t);
    };
    if (print_first) {
      time_print();
      time_floor();
    } else {
      time_floor();
      time_print();
    }
    print_first = !print_first;
    const auto t = std::chrono::steady_clock::now();
    auto again = fits::FitsImage::open(path);
    benchmark::DoNotOptimize(again.ok());
    open_s += seconds_since(t);
  }
  ::close(fd);
  const double n = static_cast<double>(state.iterations());
  state.counters["print_ms"] = 1000.0 * print_s / n;
  state.counters["floor_ms"] = 1000.0 * floor_s / n;
  state.counters["ratio"] = print_s / floor_s;      // goal: at most 2
  state.counters["open_ms"] = 1000.0 * open_s / n;  // for comparison
}
BENCHMARK(BM_HeaderOf50000HistoryCards)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(history_path().c_str());
  return 0;
}
