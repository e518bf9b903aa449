#include "camera/calibration.h"

#include <cmath>

namespace camera {

std::uint16_t loops_for_5_seconds(std::uint32_t ticks) {
  const long double seconds = static_cast<long double>(ticks) / kTicksPerSecond;
  // No tick at all gives an infinite count, which the limit below catches.
  double loops = static_cast<double>(5.0L / seconds * 1000.0L);
  if (loops > 65535.0) {
    loops = 65535.0;
  }
  return static_cast<std::uint16_t>(loops);
}

double per_count_of(double r0, double r50) {
  // Formed in extended precision and stored, as a double, before dividing.
  const double difference = static_cast<double>(static_cast<long double>(r50) - r0);
  return static_cast<double>(static_cast<long double>(difference) / 50.0L);
}

std::optional<std::uint16_t> delay_count_for(double time_us, double r0, double per_count) {
  const long double quotient =
      (static_cast<long double>(time_us) - r0) / static_cast<long double>(per_count);
  if (!std::isfinite(quotient)) {
    return std::nullopt;
  }
  const long double count = std::trunc(quotient) + 1.0L;
  if (count < 0.0L) {
    return 0;
  }
  if (count > 65535.0L) {
    return 65535;
  }
  return static_cast<std::uint16_t>(count);
}

namespace {

// One measurement: the two passes and the two timed bursts. The progress
// lines go to `out` when it is given.
Calibration measure(TickSource& ticks, BurstTimer& timer, std::FILE* out) {
  const auto progress = [out](const char* line) {
    if (out != nullptr) {
      std::fputs(line, out);
      std::fflush(out);
    }
  };
  Calibration result;
  progress("Determining system speed pass 1...\n\n");
  std::uint32_t t0 = ticks.read_ticks();
  timer.port_loop_time(0, 1000);
  std::uint32_t t1 = ticks.read_ticks();
  const std::uint16_t loops1 = loops_for_5_seconds(t1 - t0);

  progress("Determining loop time...\n\n");
  result.r0 = timer.port_loop_time(0, loops1);

  progress("Determining system speed pass 2...\n\n");
  t0 = ticks.read_ticks();
  timer.port_loop_time(50, 1000);
  t1 = ticks.read_ticks();
  progress("Determining count time...\n\n");
  const std::uint16_t loops2 = loops_for_5_seconds(t1 - t0);

  result.r50 = timer.port_loop_time(50, loops2);
  result.per_count = per_count_of(result.r0, result.r50);
  return result;
}

}  // namespace

bool calibration_meaningful(const Calibration& calibration) {
  return calibration.r50 > calibration.r0;
}

Calibration calibrate(TickSource& ticks, BurstTimer& timer, std::FILE* out) {
  Calibration result = measure(ticks, timer, out);
  // A measurement disturbed by chance (a burst that fell within one tick,
  // the process stopped or pre-empted during the loop-time burst) is taken
  // again, without its progress lines.
  for (int attempt = 1; attempt < kCalibrationAttempts && !calibration_meaningful(result);
       ++attempt) {
    result = measure(ticks, timer, nullptr);
  }
  return result;
}

}  // namespace camera
