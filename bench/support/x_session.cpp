/*
 * Runs a benchmark's programs as child processes on an X server of its own, tells when their first
 * frame is up and reads their peak memory as they end. run_benchmarks starts the server and fills
 * the caller's folder and display strings before the benchmarks run; these can then spawn a
 * program, wait in first_frame and end it with stop. The peak comes from wait4, which gives it
 * only as it reaps the child.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <benchmark/benchmark.h>

#include "tests/support/scratch_folder.h"

namespace x_session {

namespace {

using Clock = std::chrono::steady_clock;

void null_standard_streams() {
  const int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
}

// wait4 with WNOHANG returns 0 while the child still runs, so it is asked again every 2 ms. On
// true the child is reaped and `usage` filled; on false it is still to be waited for.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit, rusage* usage) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    if (wait4(pid, &status, WNOHANG, usage) == pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace

XServer start_xvfb(std::chrono::milliseconds limit) {
  XServer server;
  int fds[2];
  if (pipe(fds) != 0) {
    return server;
  }
  const pid_t parent = getpid();
  server.pid = fork();
  if (server.pid == 0) {
    // The server ends with the benchmark, however the benchmark ends: one
    // killed or crashed leaves no server behind.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) {
      // The parent check covers a benchmark that died between fork and prctl, for which no death
      // signal would come any more.
      _exit(127);
    }
    null_standard_streams();
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // -noreset: each program run is the server's only client, and one that
    // connects while the server resets after the last has gone is dropped.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this write end closed, a server that exits early gives end of file on the pipe, and the
  // loop stops without waiting out the limit.
  close(fds[1]);
  std::string number;
  const auto deadline = Clock::now() + limit;
  while (number.empty() || number.back() != '\n') {
    pollfd p{fds[0], POLLIN, 0};
    if (Clock::now() > deadline || poll(&p, 1, 100) < 0) {
      break;
    }
    char c = 0;
    if ((p.revents & (POLLIN | POLLHUP)) != 0) {
      if (read(fds[0], &c, 1) != 1) {
        break;
      }
      number.push_back(c);
    }
  }
  close(fds[0]);
  // Only a number with its newline counts: one cut short, 1 read of 12, would name another
  // display.
  if (number.empty() || number.back() != '\n') {
    return server;
  }
  number.pop_back();
  server.display = ":" + number;
  return server;
}

pid_t spawn(const std::string& display, const std::vector<std::string>& argv,
            const std::vector<std::string>& also_unset) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the benchmark's own environment stays as it was.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    for (const std::string& name : also_unset) {
      unsetenv(name.c_str());
    }
    null_standard_streams();
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

long stop(pid_t pid) {
  // kill takes 0 as the caller's process group and -1 as every process it may signal, so a pid
  // that was never set must not reach it.
  if (pid <= 0) {
    return 0;
  }
  rusage usage{};
  kill(pid, SIGTERM);
  if (!wait_for_exit(pid, std::chrono::seconds(5), &usage)) {
    kill(pid, SIGKILL);
    wait4(pid, nullptr, 0, &usage);
  }
  return usage.ru_maxrss;
}

long peak_at_exit(pid_t pid) {
  rusage usage{};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

unsigned long first_frame(window_probe::WindowProbe& probe, pid_t pid, const LastPixel& last,
                          std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  while (Clock::now() - start < limit) {
    // Looked up afresh each time: SDL may replace the window it made first.
    const unsigned long window = probe.window_of(pid, 640, 480);
    if (window != 0 && probe.watch(window) && probe.pixel(last.x, last.y) == last.rgb) {
      return window;
    }
    // Asked without blocking, so a program that dies early ends the wait before the limit.
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}

int run_benchmarks(int argc, char** argv, const char* name, std::string& dir,
                   std::string& display) {
  const test_support::ScratchFolder folder(name);
  dir = folder.path();
  const XServer xvfb = start_xvfb(std::chrono::seconds(30));
  display = xvfb.display;
  // Without a display the benchmarks still run, and the failure shows in the exit status.
  const bool have_x = !display.empty();
  if (!have_x) {
    std::printf("Xvfb did not start\n");
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stop(xvfb.pid);
  return have_x ? 0 : 1;
}

}  // namespace x_session
