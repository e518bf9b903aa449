// Loaded into the viewer ahead of Xlib (LD_PRELOAD): breaks the connection
// to the X server right after the call named by LOSE_DISPLAY_AFTER
// (XMapRaised: the window has just been mapped; XShmAttach: its pixels are
// being set up), as a server that stops at that very moment would. A test
// of the viewer's start-up, which otherwise depends on when a killed server
// happens to go.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace {

void lose_after(const char* call, Display* display) {
  const char* chosen = std::getenv("LOSE_DISPLAY_AFTER");
  if (chosen != nullptr && std::strcmp(chosen, call) == 0) {
    XFlush(display);  // the request itself reaches the server
    shutdown(ConnectionNumber(display), SHUT_RDWR);
  }
}

}  // namespace

extern "C" int XMapRaised(Display* display, Window window) {
  using Call = int (*)(Display*, Window);
  static const auto real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "XMapRaised"));
  const int result = real(display, window);
  lose_after("XMapRaised", display);
  return result;
}

extern "C" Bool XShmAttach(Display* display, XShmSegmentInfo* segment) {
  using Call = Bool (*)(Display*, XShmSegmentInfo*);
  static const auto real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "XShmAttach"));
  const Bool result = real(display, segment);
  lose_after("XShmAttach", display);
  return result;
}
