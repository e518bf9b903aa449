// Where the view file goes, and its write beside it and rename into place.
#include "fits/platform/view_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform/descriptor.h"
#include "common/platform/signals_held.h"

namespace fits {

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

namespace {

bool file_size_signal_waiting() {
  sigset_t waiting;
  sigemptyset(&waiting);
  return ::sigpending(&waiting) == 0 && sigismember(&waiting, SIGXFSZ) == 1;
}

// Takes the SIGXFSZ a write past the file size limit raised: the write's
// error has said it, and the signal, held, would end the run once let
// through. (One that was waiting before, sent from outside, is left.)
void take_file_size_signal() {
  sigset_t size_signal;
  sigemptyset(&size_signal);
  sigaddset(&size_signal, SIGXFSZ);
  const timespec now{};
  while (::sigtimedwait(&size_signal, nullptr, &now) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::optional<common::Error> write_view_file(std::span<const std::uint8_t> view,
                                             const std::string& path) {
  std::string why;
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
  // Held until the new file is renamed or removed; SIGXFSZ too, so that a
  // write past the file size limit fails (EFBIG) and the partial file is
  // removed, where the signal would end the run and leave it behind.
  const common::SignalsHeld held{SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
  const bool size_signal_before = file_size_signal_waiting();
  std::string partial = target + ".XXXXXX";
  common::Descriptor file(::mkstemp(partial.data()));
  const int fd = file.get();
  bool ok = file.valid();
  if (!ok) {
    why = "cannot write the view " + path + ": " + std::strerror(errno);
  } else {
    // mkstemp makes the file private; the view is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const std::uint8_t* bytes = view.data();
    std::size_t left = view.size();
    while (ok && left > 0) {
      const ssize_t n = ::write(fd, bytes, left);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        why = std::string("writing the view: ") + std::strerror(n < 0 ? errno : ENOSPC);
        ok = false;
        break;
      }
      bytes += n;
      left -= static_cast<std::size_t>(n);
    }
    if (file.close() != 0 && ok) {
      why = std::string("writing the view: ") + std::strerror(errno);
      ok = false;
    }
    if (ok && std::rename(partial.c_str(), target.c_str()) != 0) {
      why = "cannot write the view " + path + ": " + std::strerror(errno);
      ok = false;
    }
    if (!ok) {
      ::unlink(partial.c_str());
    }
  }
  if (!size_signal_before && file_size_signal_waiting()) {
    take_file_size_signal();
  }
  if (ok) {
    return std::nullopt;
  }
  return common::Error{why};
}

}  // namespace fits
