/*
 * A thread passes through two waits in turn: a condition variable until armed, then a poll on the
 * watch's descriptor and an eventfd. When the descriptor turns readable, it disarms itself and
 * calls the callback outside the lock. The destructor sets the flag and writes the eventfd, since
 * the thread may be in either wait, then joins.
 */
#include "fits/platform/watch_waker.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace fits {

WatchWaker::WatchWaker(int watch_fd, std::function<void()> wake)
    : watched_(watch_fd >= 0 ? ::fcntl(watch_fd, F_DUPFD_CLOEXEC, 0) : -1),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      wake_(std::move(wake)) {
  if (watched_.valid() && stop_.valid()) {
    thread_ = std::thread([this] { run(); });
  }
}

WatchWaker::~WatchWaker() {
  {
    const std::lock_guard<std::mutex> held(lock_);
    stopping_ = true;
  }
  rearmed_.notify_all();
  if (stop_.valid()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}

void WatchWaker::rearm() {
  {
    const std::lock_guard<std::mutex> held(lock_);
    armed_ = true;
  }
  rearmed_.notify_all();
}

void WatchWaker::run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> held(lock_);
      rearmed_.wait(held, [this] { return armed_ || stopping_; });
      if (stopping_) {
        return;
      }
    }
    pollfd waiting[2] = {{watched_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    const int ready = ::poll(waiting, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Stopping is looked at before the watch, so no wake is made when both are ready.
    if ((waiting[1].revents & POLLIN) != 0) {
      return;
    }
    if ((waiting[0].revents & (POLLERR | POLLNVAL)) != 0) {
      return;
    }
    if ((waiting[0].revents & (POLLIN | POLLHUP)) != 0) {
      {
        // Disarmed before the call: a rearm() made during wake_() would otherwise be overwritten
        // and lost.
        const std::lock_guard<std::mutex> held(lock_);
        armed_ = false;
      }
      wake_();
    }
  }
}

}  // namespace fits
