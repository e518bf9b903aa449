// The busy-wait calibration of kaldrone: the bursts that measure a port
// write with and without a busy-wait, and the arithmetic that turns the
// camera's timings into busy-wait counts. Touches only the tick source, the
// burst timer and the progress lines it is given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "camera/platform/tick_counter.h"
#include "camera/port_timing.h"

namespace camera {

// Loops for a burst of about 5 seconds, given the ticks a 1000-loop burst
// took: 5.0 / (ticks / 18.2) * 1000.0, at most 65535.
std::uint16_t loops_for_5_seconds(std::uint32_t ticks);

// What the calibration measured: microseconds per write with no busy-wait
// (r0) and with a busy-wait of 50 (r50), and the microseconds one busy-wait
// iteration adds (per_count).
struct Calibration {
  double r0 = 0.0;
  double r50 = 0.0;
  double per_count = 0.0;
};

// (r50 - r0) / 50.0, the difference rounded to double first.
double per_count_of(double r0, double r50);

// The busy-wait count that lasts `time_us` beside one write:
// truncate((time_us - r0) / per_count) + 1, kept within 0 to 65535. No value
// when the quotient is not finite.
std::optional<std::uint16_t> delay_count_for(double time_us, double r0, double per_count);

// Whether a measurement means something: the count-time burst took longer
// per write than the loop-time burst (so at least one tick). A burst that
// falls within one tick is no fault by itself: a 1000-loop pass then sizes
// its burst at the most loops there are, and a loop-time burst of no tick
// (r0 = 0, which a fast machine sees nearly every time) still leaves
// (r50 - r0) / 50 to count with.
bool calibration_meaningful(const Calibration& calibration);

// How often a meaningless measurement is taken before the calibration
// gives up.
inline constexpr int kCalibrationAttempts = 20;

// Runs the two calibration passes, printing their progress on `out`, and
// runs them again, silently, while the result is not meaningful, up to
// kCalibrationAttempts in all. Returns the last measurement.
Calibration calibrate(TickSource& ticks, BurstTimer& timer, std::FILE* out);

}  // namespace camera
