// Time from starting the viewer to its first complete frame in its window,
// for a short image (1024 x 512) and a tall one (1024 x 14000): the tall one
// must cost no more than the short one, since only one window of it is read.
//
// The benchmark starts its own X server (Xvfb on a display it picks itself),
// so it runs where no display exists, and stops it at the end. Each
// iteration starts the viewer on an image whose samples all show as the
// highest grey and polls the window's last drawn pixel (the bottom-right
// corner of the image area, drawn last) until it shows that grey.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kImageWidth = 1024;
constexpr int kLastPixelX = 638;  // the image area's last column and row
constexpr int kLastPixelY = 478;
constexpr unsigned long kHighestGrey = 0xF3F3F3;  // colour 15: DAC grey 60 -> 243
constexpr auto kFrameDeadline = std::chrono::seconds(30);

std::string g_display;  // ":N" of our X server
pid_t g_xvfb = -1;
std::string g_dir;

bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void stop(pid_t pid) {
  if (pid <= 0) {
    return;
  }
  kill(pid, SIGTERM);
  if (!wait_for_exit(pid, std::chrono::seconds(5))) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

bool start_xvfb() {
  int fds[2];
  if (pipe(fds) != 0) {
    return false;
  }
  g_xvfb = fork();
  if (g_xvfb == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // -noreset: each viewer run is the server's only client, and one that
    // connects while the server resets after the last has gone is dropped.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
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
  if (number.empty() || number.back() != '\n') {
    return false;
  }
  number.pop_back();
  g_display = ":" + number;
  return true;
}

bool write_image(const std::string& path, int height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  // Sample 4095 in Motorola order, the top of the ramp for min 0, exp 12.
  std::vector<unsigned char> row(2 * kImageWidth);
  for (int i = 0; i < kImageWidth; ++i) {
    row[2 * i] = 0x0F;
    row[2 * i + 1] = 0xFF;
  }
  bool ok = true;
  for (int j = 0; j < height; ++j) {
    ok = ok && std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  return std::fclose(f) == 0 && ok;
}

int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

// The viewable top-level window of at least the screen's size that process
// `pid` owns, or 0. (SDL also makes small helper windows of its own.)
Window window_of(Display* display, pid_t pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == None) {
    return 0;
  }
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) ==
      0) {
    return 0;
  }
  for (unsigned i = 0; i < count && found == 0; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &value) == Success &&
        value != nullptr) {
      if (items == 1 && format == 32 &&
          static_cast<pid_t>(*reinterpret_cast<long*>(value)) == pid) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.c_class == InputOutput &&
            attributes.width >= 640 && attributes.height >= 480) {
          found = children[i];
        }
      }
      XFree(value);
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

bool pixel_is(Display* display, Window window, int x, int y, unsigned long rgb) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) {
    return false;
  }
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel == rgb;
}

pid_t start_viewer(const std::string& image, int height) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", g_display.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    const std::string h = std::to_string(height);
    const std::string w = std::to_string(kImageWidth);
    execl(MORVIK_PATH, "Morvik", "M", w.c_str(), h.c_str(), image.c_str(), "0", "12",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  const int height = static_cast<int>(state.range(0));
  const std::string image = g_dir + "/flat" + std::to_string(height) + ".raw";
  if (g_display.empty() || !write_image(image, height)) {
    state.SkipWithError("no X server or no image");
    return;
  }
  Display* display = XOpenDisplay(g_display.c_str());
  if (display == nullptr) {
    state.SkipWithError("cannot open the X display");
    return;
  }
  XSetErrorHandler(ignore_x_errors);
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t viewer = start_viewer(image, height);
    Window window = 0;
    bool framed = false;
    bool died = false;
    while (!framed && !died && Clock::now() - start < kFrameDeadline) {
      // Looked up afresh each time: SDL may replace the window it made first.
      window = window_of(display, viewer);
      framed = window != 0 && pixel_is(display, window, kLastPixelX, kLastPixelY, kHighestGrey);
      if (!framed) {
        died = waitpid(viewer, nullptr, WNOHANG) == viewer;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    const auto elapsed = Clock::now() - start;
    if (!died) {
      stop(viewer);
    }
    if (!framed) {
      state.SkipWithError(died ? "the viewer exited before its first frame"
                               : "no complete frame in time");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  XCloseDisplay(display);
  std::remove(image.c_str());
}

BENCHMARK(BM_StartToFirstFrame)
    ->Arg(512)
    ->Arg(14000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  char dir_template[] = "/tmp/bench-window-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    std::printf("cannot make a temporary directory\n");
    return 1;
  }
  g_dir = dir_template;
  const bool have_x = start_xvfb();
  if (!have_x) {
    std::printf("Xvfb did not start\n");
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stop(g_xvfb);
  rmdir(g_dir.c_str());
  return have_x ? 0 : 1;
}
