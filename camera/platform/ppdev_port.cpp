// The printer port through Linux's parallel port device. PPCLAIM gives this
// process the port; PPWDATA sets the data register to one byte; PPRELEASE
// hands the port back to the other drivers sharing it.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "camera/platform/printer_port.h"

namespace camera {

namespace {

// A run ended by Ctrl-C, by kill or by its terminal closing must still hand
// the port back, so while a port is claimed these signals first release it
// and then end the program as they would have.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSignalCount = std::size(kEndingSignals);

// The claimed port as the signal handler sees it: its descriptor, or -1.
// There is one first printer port, so one claim per process is covered.
std::atomic<int> port_to_release{-1};
struct sigaction actions_before_claim[kSignalCount];
bool handled[kSignalCount];

void release_and_close(int fd) {
  ::ioctl(fd, PPRELEASE);
  ::close(fd);
}

extern "C" void release_port_then_end(int signal) {
  const int saved_errno = errno;
  const int fd = port_to_release.exchange(-1);
  if (fd >= 0) {
    release_and_close(fd);
  }
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (kEndingSignals[i] == signal) {
      ::sigaction(signal, &actions_before_claim[i], nullptr);
    }
  }
  // Blocked while this handler runs, the signal is taken again as soon as
  // it returns, with the action it had before the claim.
  ::raise(signal);
  // cppcheck-suppress unreachableCode ; raise returns: the signal waits, blocked
  errno = saved_errno;
}

// Hands `fd` to the signal handler; false when it holds a port already.
bool release_on_ending_signals(int fd) {
  int none = -1;
  if (!port_to_release.compare_exchange_strong(none, fd)) {
    return false;
  }
  struct sigaction action = {};
  action.sa_handler = release_port_then_end;
  sigemptyset(&action.sa_mask);
  for (int signal : kEndingSignals) {
    sigaddset(&action.sa_mask, signal);
  }
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &actions_before_claim[i]);
    // A signal the program was started ignoring stays ignored.
    handled[i] = actions_before_claim[i].sa_handler != SIG_IGN;
    if (handled[i]) {
      ::sigaction(kEndingSignals[i], &action, nullptr);
    }
  }
  return true;
}

// Takes the port back from the signal handler; false when the handler has
// released it already.
bool stop_release_on_signals(int fd) {
  int expected = fd;
  if (!port_to_release.compare_exchange_strong(expected, -1)) {
    return false;
  }
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (handled[i]) {
      ::sigaction(kEndingSignals[i], &actions_before_claim[i], nullptr);
    }
  }
  return true;
}

}  // namespace

PortOpenResult PpdevPort::open(const char* device, PpdevPort& port) {
  const int fd = ::open(device, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return open_result_from_errno(errno);
  }
  if (::ioctl(fd, PPCLAIM) != 0) {
    ::close(fd);
    return PortOpenResult::kClaimRefused;
  }
  port = PpdevPort();
  port.fd_ = fd;
  port.released_on_signal_ = release_on_ending_signals(fd);
  return PortOpenResult::kClaimed;
}

PpdevPort& PpdevPort::operator=(PpdevPort&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    released_on_signal_ = std::exchange(other.released_on_signal_, false);
  }
  return *this;
}

PpdevPort::~PpdevPort() {
  release();
}

void PpdevPort::release() {
  if (fd_ < 0) {
    return;
  }
  if (!released_on_signal_) {
    release_and_close(fd_);
  } else {
    // With the ending signals held off, the port is released exactly once:
    // here, or already by the handler.
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (int signal : kEndingSignals) {
      sigaddset(&ending, signal);
    }
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    if (stop_release_on_signals(fd_)) {
      release_and_close(fd_);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  fd_ = -1;
  released_on_signal_ = false;
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes the port's pins
void PpdevPort::write(std::uint8_t value) {
  // Like an output instruction, a write whose result nobody checks: the
  // burst must not slow down to look at it.
  unsigned char byte = value;
  ::ioctl(fd_, PPWDATA, &byte);
}

}  // namespace camera
