// A stand-in for the first printer port's ppdev device, for machines that
// have none. Loaded ahead of the C library (LD_PRELOAD, or linked before it),
// it answers open, ioctl and close for /dev/parport0 as the kernel's ppdev
// driver would, so the real programs run their real-port path unchanged.
// Every other path and descriptor goes to the C library untouched. The
// tests preload it first of all, ahead of a sanitizer runtime too (told not
// to insist on coming first), so that it sees the program's own calls and
// not the runtime's reads of the clock.
//
// The device's descriptor is a real one, on /dev/null, and each ioctl on it
// is passed on to the kernel (which refuses it there) before it is answered
// here: a port write costs one system call, as it does on a real port.
//
// Driven by environment variables, which the test sets for the program:
//   PPDEV_STANDIN_LOG     file that each call is appended to, one line each:
//                           open /dev/parport0 [refused ENOENT|EACCES|EBUSY]
//                           PPCLAIM [refused ERRNO]
//                           PPWDATA <two hex digits> [refused ERRNO]
//                           PPRELEASE [refused ERRNO]
//                           close
//                           clock                (a read of CLOCK_MONOTONIC)
//                         Each line is one write(2), so a line is never torn,
//                         even by a signal handler that calls in mid-write.
//   PPDEV_STANDIN_REFUSE  ENOENT, EACCES or EBUSY: the open fails so;
//                         PPCLAIM: the open succeeds and the claim fails.
//   PPDEV_STANDIN_TICKS   comma-separated tick counts (18.2 per second):
//                         successive CLOCK_MONOTONIC reads return them, the
//                         last one repeating, so a test fixes what each timed
//                         burst measures.
// Like ppdev, a data write or a release needs a claim first, and a second
// claim is refused.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr const char* kDevice = "/dev/parport0";

using OpenFn = int (*)(const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);
using ClockFn = int (*)(clockid_t, timespec*);

template <class Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

OpenFn real_open() {
  static const OpenFn fn = next_definition<OpenFn>("open");
  return fn;
}

// The device as the stand-in holds it.
int device_fd = -1;
bool claimed = false;

int log_fd = -2;  // -2: not looked at yet; -1: no log asked for

bool logging() {
  if (log_fd == -2) {
    const char* path = std::getenv("PPDEV_STANDIN_LOG");
    log_fd =
        path == nullptr ? -1 : real_open()(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  return log_fd >= 0;
}

const char* errno_name(int error) {
  switch (error) {
    case ENOENT:
      return "ENOENT";
    case EACCES:
      return "EACCES";
    case EBUSY:
      return "EBUSY";
    case EINVAL:
      return "EINVAL";
    case ENXIO:
      return "ENXIO";
    case ENOTTY:
      return "ENOTTY";
    default:
      return "EIO";
  }
}

// "<what>\n", or "<what> refused <ERRNO>\n" when `error` is not 0.
void record_call(const char* what, int error) {
  if (!logging()) {
    return;
  }
  char line[96] = {};
  std::strncat(line, what, 64);
  if (error != 0) {
    std::strcat(line, " refused ");
    std::strcat(line, errno_name(error));
  }
  std::strcat(line, "\n");
  const ssize_t ignored = ::write(log_fd, line, std::strlen(line));
  static_cast<void>(ignored);
}

// The refusal the test asked for: an errno for the open, or PPCLAIM.
const char* refusal() {
  const char* refuse = std::getenv("PPDEV_STANDIN_REFUSE");
  return refuse == nullptr ? "" : refuse;
}

int open_refusal() {
  const char* refuse = refusal();
  for (int error : {ENOENT, EACCES, EBUSY}) {
    if (std::strcmp(refuse, errno_name(error)) == 0) {
      return error;
    }
  }
  return 0;
}

int open_device(int flags) {
  const int error = open_refusal();
  char what[64] = "open ";
  std::strcat(what, kDevice);
  record_call(what, error);
  if (error != 0) {
    errno = error;
    return -1;
  }
  const int fd = real_open()("/dev/null", O_RDWR | (flags & O_CLOEXEC));
  if (fd >= 0) {
    device_fd = fd;
    claimed = false;
  }
  return fd;
}

bool is_device(const char* path) {
  return path != nullptr && std::strcmp(path, kDevice) == 0;
}

// Answers one ppdev request on the device; returns 0 or an errno.
int answer(unsigned long request, void* arg) {
  switch (request) {
    case PPCLAIM: {
      int error = claimed ? EINVAL : 0;
      if (error == 0 && std::strcmp(refusal(), "PPCLAIM") == 0) {
        error = ENXIO;
      }
      record_call("PPCLAIM", error);
      claimed = claimed || error == 0;
      return error;
    }
    case PPWDATA: {
      const unsigned value = *static_cast<const unsigned char*>(arg);
      const char hex[] = "0123456789abcdef";
      const char what[] = {'P', 'P', 'W', 'D', 'A', 'T', 'A', ' ', hex[value >> 4], hex[value & 15],
                           '\0'};
      const int error = claimed ? 0 : EINVAL;
      record_call(what, error);
      return error;
    }
    case PPRELEASE: {
      const int error = claimed ? 0 : EINVAL;
      record_call("PPRELEASE", error);
      claimed = false;
      return error;
    }
    default:
      record_call("ioctl", ENOTTY);
      return ENOTTY;
  }
}

// Tick readings from PPDEV_STANDIN_TICKS, parsed at the first clock read.
constexpr int kMaxReadings = 64;
std::uint64_t readings[kMaxReadings];
int reading_count = -1;  // -1: not parsed yet
int next_reading = 0;

void parse_readings() {
  reading_count = 0;
  const char* text = std::getenv("PPDEV_STANDIN_TICKS");
  while (text != nullptr && reading_count < kMaxReadings) {
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(text, &end, 10);
    if (end == text) {
      break;
    }
    readings[reading_count++] = ticks;
    text = *end == ',' ? end + 1 : nullptr;
  }
}

// The earliest clock time at which the 18.2 Hz count reaches `ticks`.
timespec time_of_tick(std::uint64_t ticks) {
  const std::uint64_t ns = (ticks * 10000000000ull + 181u) / 182u;
  return timespec{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
}

}  // namespace

extern "C" {

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's are reserved
int open(const char* path, int flags, ...) {
  if (is_device(path)) {
    return open_device(flags);
  }
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  return real_open()(path, flags, mode);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's are reserved
int open64(const char* path, int flags, ...) {
  if (is_device(path)) {
    return open_device(flags);
  }
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  static const OpenFn next = next_definition<OpenFn>("open64");
  return next(path, flags, mode);
}

// The checked forms that fortified builds call.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the fortified open that glibc calls
int __open_2(const char* path, int flags) {
  if (is_device(path)) {
    return open_device(flags);
  }
  static const Open2Fn next = next_definition<Open2Fn>("__open_2");
  return next(path, flags);
}

// NOLINTNEXTLINE(bugprone-reserved-identifier): the fortified open64 that glibc calls
int __open64_2(const char* path, int flags) {
  if (is_device(path)) {
    return open_device(flags);
  }
  static const Open2Fn next = next_definition<Open2Fn>("__open64_2");
  return next(path, flags);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  static const IoctlFn next = next_definition<IoctlFn>("ioctl");
  const int saved_errno = errno;
  const int kernel = next(fd, request, arg);
  if (fd < 0 || fd != device_fd) {
    return kernel;
  }
  errno = saved_errno;
  const int error = answer(request, arg);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

int close(int fd) {
  if (fd >= 0 && fd == device_fd) {
    record_call("close", 0);
    device_fd = -1;
    claimed = false;
  }
  static const CloseFn next = next_definition<CloseFn>("close");
  return next(fd);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's are reserved
int clock_gettime(clockid_t clock, timespec* now) noexcept {
  if (clock == CLOCK_MONOTONIC) {
    record_call("clock", 0);
    if (reading_count < 0) {
      parse_readings();
    }
    if (reading_count > 0) {
      const int i = next_reading < reading_count ? next_reading++ : reading_count - 1;
      *now = time_of_tick(readings[i]);
      return 0;
    }
  }
  static const ClockFn next = next_definition<ClockFn>("clock_gettime");
  return next(clock, now);
}

}  // extern "C"
