// An Xvfb of a benchmark's own, and starting, framing and stopping the programs it runs there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/window_probe.h"

namespace x_session {

struct XServer {
  pid_t pid = -1;       // Xvfb, once forked; stop it even when `display` is empty
  std::string display;  // ":N", or empty if Xvfb gave no display number in time
};

// Starts Xvfb (1024 x 768 x 24, no TCP) on a display it picks itself and
// waits up to `limit` for it to tell the number.
XServer start_xvfb(std::chrono::milliseconds limit);

// Starts `argv` (argv[0] a path) on `display` with nothing on its standard
// streams, without a Wayland display, a session bus or a chosen SDL video
// driver; the variables named in `also_unset` are dropped too.
pid_t spawn(const std::string& display, const std::vector<std::string>& argv,
            const std::vector<std::string>& also_unset = {});

// Stops a process started here (SIGTERM, then SIGKILL after 5 s) and reaps
// it: its peak resident memory in KiB, or 0 for no process.
long stop(pid_t pid);

// Waits for a process started here to end by itself: its peak resident
// memory in KiB.
long peak_at_exit(pid_t pid);

// What tells a complete first frame: the pixel drawn last, at (x, y) of the
// 640 x 480 window, showing `rgb`.
struct LastPixel {
  int x = 0;
  int y = 0;
  std::uint32_t rgb = 0;
};

// Polls until process `pid` has a window whose last drawn pixel shows its
// colour; the window, or 0 if the process died or `limit` ran out.
unsigned long first_frame(window_probe::WindowProbe& probe, pid_t pid, const LastPixel& last,
                          std::chrono::milliseconds limit);

// The main of a window benchmark: a scratch folder /tmp/NAME-XXXXXX put in
// `dir` and an Xvfb's display put in `display`, the benchmarks the command
// line names run, then both taken down. Status 1 when Xvfb did not start.
int run_benchmarks(int argc, char** argv, const char* name, std::string& dir, std::string& display);

}  // namespace x_session
