// Finding a window, sending it keys and counting its frames, through Xlib.
#include "tests/support/window_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

namespace window_probe {

namespace {

// A window that goes away while it is looked at is an answer, not a failure.
int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

// Whole milliseconds left, rounded down and held at 0 once the deadline has passed, so 0.9 ms left
// already reads as 0. take_event takes 0 to mean that it must not wait.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

WindowProbe::WindowProbe(const std::string& display_name) {
  display_ = XOpenDisplay(display_name.c_str());
  if (display_ == nullptr) {
    return;
  }
  // The handler holds for the whole process, not just this connection. Xlib's default handler ends
  // the program on an error such as BadWindow. With this one the calls below return and report
  // failure through their results.
  XSetErrorHandler(ignore_x_errors);
  int damage_error = 0;
  int xtest_event = 0;
  int xtest_error = 0;
  int major = 0;
  int minor = 0;
  // The first query also stores the server's event base in damage_event_, which take_event needs
  // to recognise a damage event.
  ok_ = XDamageQueryExtension(display_, &damage_event_, &damage_error) != 0 &&
        XTestQueryExtension(display_, &xtest_event, &xtest_error, &major, &minor) != 0;
}

WindowProbe::~WindowProbe() {
  if (display_ != nullptr) {
    if (damage_ != 0) {
      XDamageDestroy(display_, damage_);
    }
    XCloseDisplay(display_);
  }
}

unsigned long WindowProbe::window_of(pid_t pid, int min_width, int min_height) {
  // With True the atom is looked up but not created. If no client has made it yet, no window can
  // carry the property and the search ends here.
  const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
  if (pid_atom == None) {
    return 0;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
    return 0;
  }
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &value) != Success ||
        value == nullptr) {
      continue;
    }
    // Xlib hands over 32-bit property items as C longs, 8 bytes each on 64-bit Linux, so the value
    // is read as a long and then narrowed. This has to happen before XFree.
    const bool ours =
        items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<long*>(value)) == pid;
    XFree(value);
    XWindowAttributes attributes;
    // The window may vanish between the two requests, so the attributes count only if the call
    // succeeds. An InputOnly window has no pixels to probe and is passed over.
    if (ours && XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && attributes.c_class == InputOutput &&
        attributes.width >= min_width && attributes.height >= min_height) {
      found = children[i];
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

bool WindowProbe::watch(unsigned long window) {
  if (damage_ != 0) {
    XDamageDestroy(display_, damage_);
  }
  window_ = window;
  // Raw rectangles are reported for each drawing operation. The other report levels go quiet until
  // the damage is subtracted, which this class does not do.
  damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  // Waits until the server has handled the requests above, so that drawing caused after this call
  // is recorded. False keeps the events already queued.
  XSync(display_, False);
  return damage_ != 0;
}

std::optional<std::uint32_t> WindowProbe::pixel(int x, int y) {
  XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) {
    return std::nullopt;
  }
  // Keeps the low 24 bits, so a pixel read as 0xFF123456 compares equal to 0x123456.
  const std::uint32_t rgb = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return rgb;
}

bool WindowProbe::take_event(int wait_ms, Clock::time_point* arrived) {
  // Xlib may already have read events from the socket into its own queue, where poll would not see
  // them, so the queue is asked first. XPending also sends buffered requests before the wait.
  if (XPending(display_) == 0) {
    if (wait_ms <= 0) {
      return false;
    }
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0 || XPending(display_) == 0) {
      return false;
    }
  }
  XEvent event;
  XNextEvent(display_, &event);
  *arrived = Clock::now();
  // One drawing request may damage several rectangles; its last one closes it.
  if (event.type == damage_event_ + XDamageNotify) {
    const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
    return damage.more == False;
  }
  return false;
}

void WindowProbe::drop_frames() {
  // The round trip brings in events the server has already sent. Without it they could arrive
  // after the loop and be counted as answers to the next input.
  XSync(display_, False);
  Clock::time_point ignored;
  while (XPending(display_) != 0) {
    take_event(0, &ignored);
  }
}

std::optional<Clock::time_point> WindowProbe::next_frame(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  Clock::time_point arrived;
  for (;;) {
    const int left = remaining_ms(deadline);
    if (take_event(left, &arrived)) {
      return arrived;
    }
    // At the deadline the loop still works through what is queued, so a frame standing behind
    // other events is found. Events that are not frames do not extend the limit.
    if (left == 0 && XPending(display_) == 0) {
      return std::nullopt;
    }
  }
}

void WindowProbe::press(const std::string& keysym_name) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym_name.c_str()));
  // The last argument is a delay in milliseconds, and CurrentTime is 0, so press and release go
  // out at once.
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XFlush(display_);
}

void WindowProbe::move_pointer(int x, int y) {
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  const int screen = DefaultScreen(display_);
  // XTest moves the pointer in root coordinates, so the point is translated from wherever the
  // watched window stands now. watch() must have been called before.
  XTranslateCoordinates(display_, window_, RootWindow(display_, screen), x, y, &root_x, &root_y,
                        &child);
  XTestFakeMotionEvent(display_, screen, root_x, root_y, CurrentTime);
  XFlush(display_);
}

void WindowProbe::button(unsigned int button, bool down) {
  XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
  XFlush(display_);
}

KeyAnswer WindowProbe::answer_to_key(const std::string& keysym_name, int x, int y,
                                     std::uint32_t rgb, std::chrono::milliseconds limit) {
  return answer_to([&] { press(keysym_name); }, x, y, rgb, limit);
}

KeyAnswer WindowProbe::answer_to(const std::function<void()>& send, int x, int y, std::uint32_t rgb,
                                 std::chrono::milliseconds limit) {
  KeyAnswer answer;
  drop_frames();
  const Clock::time_point sent = Clock::now();
  send();
  const auto since_sent = [&](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - sent).count();
  };
  while (!answer.complete) {
    const std::optional<Clock::time_point> frame = next_frame(limit);
    if (!frame) {
      return answer;
    }
    answer.frames_ms.push_back(since_sent(*frame));
    // The pixel is read only after a frame, so a pixel that had the colour beforehand still needs
    // one. An unreadable pixel is nullopt, which never equals rgb, and the loop goes on until a
    // wait runs out.
    answer.complete = pixel(x, y) == rgb;
  }
  // Frames that came before the pixel's answer wait in the queue.
  Clock::time_point arrived;
  while (XPending(display_) != 0) {
    if (take_event(0, &arrived)) {
      answer.frames_ms.push_back(since_sent(arrived));
    }
  }
  return answer;
}

}  // namespace window_probe
