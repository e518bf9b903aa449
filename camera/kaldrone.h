// kaldrone, the camera set-up program: asks for the site and the camera's
// timings, calibrates the busy-wait loop against the tick counter, and
// writes the results to ccd_info.cfg, which it reads back and shows. Touches
// only the streams, tick source, burst timer and file name in its context.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "camera/calibration.h"
#include "camera/ccd_config.h"
#include "camera/config_report.h"
#include "camera/platform/tick_counter.h"
#include "camera/port_timing.h"
#include "common/error.h"

namespace camera {

// Asks "<prompt> (lo < x < hi) -> " until a line gives a number with
// lo <= x <= hi. An error ("Error: end of input") when the input ends first.
common::Result<double> ask_value(const char* prompt, double lo, double hi, std::FILE* in,
                                 std::FILE* out);

struct KaldroneContext {
  std::FILE* in;
  std::FILE* out;
  TickSource& ticks;
  BurstTimer& timer;
  std::string port_text;                      // which port the bursts drive
  const char* config_name = kConfigFileName;  // the file written and read back
  std::FILE* err = stderr;                    // where a long wait for the lock is said
};

// The whole program; returns its exit status (0, or 255 on failure).
int run_kaldrone(KaldroneContext& context);

}  // namespace camera
