// Where the view file goes, and its write beside it and rename into place.
#include "fits/platform/view_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/platform/file_beside.h"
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

}  // namespace fits
