// Xlib's fatal handlers replaced, and the display's connection watched, while
// the window is open.
#include "viewer/display/platform/x11_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <csignal>

namespace display {

namespace {

struct X11Watch {
  bool handlers_on = false;  // Xlib's handlers are ours
  bool on = false;           // a window is watched
  bool lost = false;
  Display* display = nullptr;
  Window window = 0;
  XErrorHandler previous_error_handler = nullptr;
  XIOErrorHandler previous_io_error_handler = nullptr;
  bool signalled_input = false;  // the connection can raise SIGIO when bytes arrive
  bool signalling = false;       // and SIGIO is not held back now
  struct sigaction previous_sigio {};
  bool showing = false;  // inside show_x11_window: a broken connection leaves it
  std::jmp_buf leave_showing;
};
X11Watch g_watch;

// Set by SIGIO when bytes reach the X connection, cleared when SDL is asked
// to read them. An atomic, lock-free and so safe in a handler: the handler
// may run on any of the program's threads, not only the one that reads it.
std::atomic<int> g_bytes_arrived{1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_bytes_arrived(int) {
  g_bytes_arrived.store(1, std::memory_order_relaxed);
}

// Asks the kernel for SIGIO whenever bytes reach the connection, so that a
// key test need not ask the socket itself (a system call at every row of a
// drawing). SA_RESTART: the calls it interrupts go on; a poll that returns
// early is asked again by Xlib and SDL.
bool signal_input_on(int fd) {
  struct sigaction action {};
  action.sa_handler = on_bytes_arrived;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGIO, &action, &g_watch.previous_sigio) != 0) {
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETOWN, getpid()) != 0 ||
      fcntl(fd, F_SETFL, flags | O_ASYNC) != 0) {
    sigaction(SIGIO, &g_watch.previous_sigio, nullptr);
    return false;
  }
  g_watch.signalling = true;
  g_bytes_arrived.store(1, std::memory_order_relaxed);
  return true;
}

// SIGIO held back (blocked) or let through, on the thread that drives the
// window; a program with other threads may have one of them take it while it
// is held back here, which sets g_bytes_arrived just the same. One that came
// while it was held back is taken off unhandled as it is let through, by what
// the caller does instead (setting g_bytes_arrived), for a system call less
// than the handler's delivery would cost.
void hold_back_sigio(bool hold) {
  sigset_t sigio;
  sigemptyset(&sigio);
  sigaddset(&sigio, SIGIO);
  if (!hold) {
    const timespec no_wait{};
    sigtimedwait(&sigio, nullptr, &no_wait);
  }
  if (pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &sigio, nullptr) == 0) {
    g_watch.signalling = !hold;
  }
}

void signal_input_off(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) {
    fcntl(fd, F_SETFL, flags & ~O_ASYNC);
  }
  if (!g_watch.signalling) {
    hold_back_sigio(false);  // one held back must not reach the handler put back
  }
  sigaction(SIGIO, &g_watch.previous_sigio, nullptr);
}

// A request on the watched window after it was destroyed fails with one of
// these; any other error is for the handler SDL installed.
extern "C" int on_x_error(Display* display, XErrorEvent* error) {
  if (g_watch.window != 0 && error->resourceid == g_watch.window &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    g_watch.lost = true;
    return 0;
  }
  return g_watch.previous_error_handler != nullptr ? g_watch.previous_error_handler(display, error)
                                                   : 0;
}

// The connection broke. Returning lets Xlib go on to the exit handler below,
// which returns too instead of ending the process; every later request on the
// connection then fails at once.
extern "C" int on_x_io_error(Display*) {
  g_watch.lost = true;
  return 0;
}

extern "C" void keep_running_after_io_error(Display*, void*) {
  g_watch.lost = true;
  if (g_watch.showing) {
    // Xlib has let go of the display's lock; the calls left undone are all
    // SDL's and Xlib's on this connection, which is not used again.
    g_watch.showing = false;
    std::longjmp(g_watch.leave_showing, 1);
  }
}

}  // namespace

void prepare_x11_watch() {
  stop_x11_watch();
  g_watch.previous_error_handler = XSetErrorHandler(on_x_error);
  g_watch.previous_io_error_handler = XSetIOErrorHandler(on_x_io_error);
  g_watch.handlers_on = true;
}

void start_x11_watch(SDL_Window* window) {
  g_watch.lost = false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!g_watch.handlers_on || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  g_watch.display = info.info.x11.display;
  g_watch.window = info.info.x11.window;
  XSetIOErrorExitHandler(info.info.x11.display, keep_running_after_io_error, nullptr);
  g_watch.on = true;
  g_watch.signalled_input = signal_input_on(ConnectionNumber(g_watch.display));
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool show_x11_window(SDL_Window* window) {
  if (!g_watch.on) {
    SDL_ShowWindow(window);
    return SDL_GetWindowSurface(window) != nullptr;
  }
  volatile bool surface_made = false;
  if (setjmp(g_watch.leave_showing) == 0) {
    g_watch.showing = true;
    SDL_ShowWindow(window);
    surface_made = SDL_GetWindowSurface(window) != nullptr;
  }
  g_watch.showing = false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!g_watch.lost && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE) {
    g_watch.window = info.info.x11.window;
  }
  return surface_made;
}

void note_x11_event(const SDL_SysWMmsg& message) {
  if (g_watch.on && message.subsystem == SDL_SYSWM_X11 &&
      message.msg.x11.event.type == DestroyNotify &&
      message.msg.x11.event.xdestroywindow.window == g_watch.window) {
    g_watch.lost = true;
  }
}

void x11_input_signals(bool on) {
  if (!g_watch.on || !g_watch.signalled_input || g_watch.signalling == on) {
    return;
  }
  if (on) {
    g_bytes_arrived.store(1, std::memory_order_relaxed);  // for any held back
  }
  hold_back_sigio(!on);
}

bool x11_events_may_wait() {
  if (!g_watch.on || g_watch.lost) {
    return true;
  }
  // The length of Xlib's queue as it stands, read without taking the
  // display's lock (the window is driven from this one thread); what
  // XEventsQueued(QueuedAlready) says, for no call at every row.
  if (!g_watch.signalled_input || !g_watch.signalling || QLength(g_watch.display) > 0) {
    return true;
  }
  if (g_bytes_arrived.load(std::memory_order_relaxed) != 0) {
    // Before SDL reads: bytes that come later set it again.
    g_bytes_arrived.store(0, std::memory_order_relaxed);
    return true;
  }
  return false;
}

bool x11_window_lost() {
  return g_watch.lost;
}

void stop_x11_events() {
  if (g_watch.on) {
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    if (g_watch.signalled_input) {
      signal_input_off(ConnectionNumber(g_watch.display));
      g_watch.signalled_input = false;
      g_watch.signalling = false;
    }
  }
}

void stop_x11_watch() {
  if (!g_watch.handlers_on) {
    return;
  }
  // Only our own handlers are replaced.
  const XErrorHandler current = XSetErrorHandler(g_watch.previous_error_handler);
  if (current != on_x_error) {
    XSetErrorHandler(current);
  }
  const XIOErrorHandler current_io = XSetIOErrorHandler(g_watch.previous_io_error_handler);
  if (current_io != on_x_io_error) {
    XSetIOErrorHandler(current_io);
  }
  g_watch = X11Watch{};
}

}  // namespace display
