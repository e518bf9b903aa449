// Where the view file goes, and its write beside it and rename into place.
#include "fits/platform/view_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/platform/file_beside.h"
#include "common/platform/signals_held.h"

namespace fits {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_before[std::size(kEndingSignals)];
std::atomic<int> g_signal{0};
std::atomic<std::atomic<bool>*> g_stop{nullptr};

// Notes the signal and asks the making to stop: two stores to lock-free
// atomics, all a handler may do.
extern "C" void on_ending_signal(int sig) {
  int none = 0;
  g_signal.compare_exchange_strong(none, sig);
  std::atomic<bool>* stop = g_stop.load();
  if (stop != nullptr) {
    stop->store(true);
  }
}

// Where a view named `path` goes: a symbolic link followed to its target.
common::Result<std::string> view_target(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
      return common::Error{"cannot write the view " + path + ": " + std::strerror(errno)};
    }
    return std::string(resolved);
  }
  return path;
}

// All the bytes, unless a signal comes first; why not, or "".
std::string write_all(int fd, std::span<const std::uint8_t> view) {
  constexpr std::size_t kPiece_bytes = 1 << 20;  // a signal waits for one piece at most
  const std::uint8_t* bytes = view.data();
  std::size_t left = view.size();
  while (left > 0) {
    if (g_signal.load() != 0) {
      return "interrupted";
    }
    const ssize_t n = ::write(fd, bytes, std::min(left, kPiece_bytes));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return std::string("writing the view: ") + std::strerror(n < 0 ? errno : ENOSPC);
    }
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  return "";
}

}  // namespace

std::optional<common::Error> view_path_refusal(const std::string& path, int input_fd) {
  struct stat view {};
  if (::stat(path.c_str(), &view) != 0) {
    struct stat link {};
    if (errno == ENOENT && ::lstat(path.c_str(), &link) == 0) {
      return common::Error{"the view " + path + " is a link to nothing"};
    }
    return std::nullopt;  // a new name; whether it can be made is found on writing
  }
  if (!S_ISREG(view.st_mode)) {
    return common::Error{"the view " + path + " is not a regular file"};
  }
  struct stat input {};
  if (::fstat(input_fd, &input) == 0 && input.st_dev == view.st_dev &&
      input.st_ino == view.st_ino) {
    return common::Error{"the view " + path + " is the FITS file itself"};
  }
  return std::nullopt;
}

std::optional<common::Error> write_view_file(std::span<const std::uint8_t> view,
                                             const std::string& path) {
  // A link is followed: the view goes where it points, the link stays.
  std::string target = path;
  char resolved[PATH_MAX];
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (::realpath(path.c_str(), resolved) == nullptr) {
      return common::Error{"cannot write the view " + path + ": " + std::strerror(errno)};
    }
    target = resolved;
  }
  // Held until the new file is renamed or removed; a file size limit makes
  // the write fail, so that the new file goes too.
  const common::SignalsHeld held{SIGINT, SIGTERM, SIGHUP};
  const common::FileSizeSignalHeld size_signal;
  // An ordinary file: 0666 less the umask.
  common::Result<common::FileBeside> file = common::FileBeside::create(target, 0666);
  if (!file) {
    return common::Error{"cannot write the view " + path + ": " + file.error().why};
  }
  if (common::write_from_start(file->fd(), view) < view.size() || file->close() != 0) {
    return common::Error{std::string("writing the view: ") + std::strerror(errno)};
  }
  if (!file->rename_onto(target)) {
    return common::Error{"cannot write the view " + path + ": " + std::strerror(errno)};
  }
  return std::nullopt;
}

common::Result<std::unique_ptr<ViewFileInMaking>> ViewFileInMaking::begin(const std::string& path,
                                                                          std::atomic<bool>* stop) {
  const common::Result<std::string> target = view_target(path);
  if (!target) {
    return target.error();
  }
  std::string new_name = *target + ".XXXXXX";
  std::unique_ptr<ViewFileInMaking> making;
  {
    // The handlers go in with the new file, so that no signal falls
    // between the two and leaves it behind.
    const common::SignalsHeld held{SIGINT, SIGTERM, SIGHUP};
    const int fd = ::mkstemp(new_name.data());
    if (fd < 0) {
      return common::Error{"cannot write the view " + path + ": " + std::strerror(errno)};
    }
    making.reset(new ViewFileInMaking(path, *target, new_name, fd));
    g_signal.store(0);
    g_stop.store(stop);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &g_before[i]);
      // A signal ignored (a job started in the background) stays ignored.
      if (g_before[i].sa_handler == SIG_IGN) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = on_ending_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      ::sigaction(kEndingSignals[i], &action, nullptr);
    }
    making->handling_ = true;
  }
  // mkstemp makes the file private; the view is an ordinary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(making->fd_, 0666 & ~mask);
  return making;
}

ViewFileInMaking::ViewFileInMaking(std::string path, std::string target, std::string new_name,
                                   int fd)
    : path_(std::move(path)), target_(std::move(target)), partial_(std::move(new_name)), fd_(fd) {}

ViewFileInMaking::~ViewFileInMaking() {
  const common::SignalsHeld held{SIGINT, SIGTERM, SIGHUP};
  if (fd_ >= 0) {
    ::close(fd_);
  }
  if (!settled_) {
    ::unlink(partial_.c_str());
  }
  restore_signals();
}

int ViewFileInMaking::signal_taken() {
  return g_signal.load();
}

void ViewFileInMaking::restore_signals() {
  if (!handling_) {
    return;
  }
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &g_before[i], nullptr);
  }
  g_stop.store(nullptr);
  handling_ = false;
}

std::optional<common::Error> ViewFileInMaking::place(std::span<const std::uint8_t> view) {
  // A file size limit makes the write fail, so that the new file goes too,
  // rather than its signal ending the run and leaving it behind.
  const common::FileSizeSignalHeld size_signal;
  std::string why = write_all(fd_, view);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && why.empty()) {
    why = std::string("writing the view: ") + std::strerror(errno);
  }
  // A signal that comes from here on waits until the view is placed or
  // removed, then acts as it did before: the view is whole or not there.
  const common::SignalsHeld held{SIGINT, SIGTERM, SIGHUP};
  if (why.empty() && g_signal.load() != 0) {
    why = "interrupted";
  }
  if (why.empty() && std::rename(partial_.c_str(), target_.c_str()) != 0) {
    why = "cannot write the view " + path_ + ": " + std::strerror(errno);
  }
  if (!why.empty()) {
    ::unlink(partial_.c_str());
  }
  settled_ = true;
  restore_signals();
  if (why.empty()) {
    return std::nullopt;
  }
  return common::Error{why};
}

}  // namespace fits
