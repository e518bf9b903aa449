// kaldrone, the camera set-up program: asks for the site and the camera's
// timings, calibrates the busy-wait loop against the tick counter, and
// writes the results to ccd_info.cfg, which it reads back and shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "camera/ccd_config.h"
#include "camera/config_report.h"
#include "camera/platform/tick_counter.h"
#include "camera/port_timing.h"

namespace camera {

// A real typed by the operator: leading blanks, an optional sign, digits with
// an optional point and exponent, or INF / NAN; the rest of the text is
// ignored. Text without a number gives 0.0.
double parse_real(const char* text);

// A port address typed by the operator, read as hexadecimal: leading
// blanks, an optional sign, an optional 0x, hexadecimal digits (wrapping at
// 32 bits). No value when there is neither a digit nor a leading 0.
std::optional<std::int32_t> parse_port_address(const char* text);

// Asks "<prompt> (lo < x < hi) -> " until a line gives a number with
// lo <= x <= hi. No value when the input ends first.
std::optional<double> ask_value(const char* prompt, double lo, double hi, std::FILE* in,
                                std::FILE* out);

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

// Runs the two calibration passes, printing their progress on `out`.
Calibration calibrate(TickSource& ticks, BurstTimer& timer, std::FILE* out);

struct KaldroneContext {
  std::FILE* in;
  std::FILE* out;
  TickSource& ticks;
  BurstTimer& timer;
  std::string port_text;                      // which port the bursts drive
  const char* config_name = kConfigFileName;  // the file written and read back
};

// The whole program; returns its exit status (0, or 255 on failure).
int run_kaldrone(KaldroneContext& context);

}  // namespace camera
