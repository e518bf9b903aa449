// sorvante, the port timing test: one timed burst of printer-port writes
// with the busy-wait count and loop count given on the command line. Touches
// only the streams, tick source and burst timer in its context.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "camera/platform/tick_counter.h"
#include "camera/port_timing.h"

namespace camera {

struct SorvanteContext {
  std::vector<const char*> args;  // the arguments after the program name
  std::FILE* in;
  std::FILE* out;
  TickSource& ticks;
  BurstTimer& timer;
  std::string port_text;  // which port the burst drives
};

// The whole program; returns its exit status (0, or 255 after a usage error).
int run_sorvante(SorvanteContext& context);

}  // namespace camera
