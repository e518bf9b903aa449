#include "common/platform/file_beside.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace common {

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool sync_folder(const std::string& folder) {
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    return true;
  }
  return ::fsync(dir.get()) == 0 || errno == EINVAL || errno == EROFS;
}

std::size_t write_from_start(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = ENOSPC;
      }
      return done;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<FileBeside> FileBeside::create(const std::string& target, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string new_name =
        target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    Descriptor file(
        ::open(new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
    if (file.valid()) {
      return FileBeside(std::move(file), std::move(new_name));
    }
    if (errno != EEXIST) {
      break;
    }
  }
  return Error{std::strerror(errno)};
}

FileBeside::~FileBeside() {
  if (!placed_ && !name_.empty()) {
    file_.close();
    ::unlink(name_.c_str());
  }
}

bool FileBeside::rename_onto(const std::string& target) {
  if (std::rename(name_.c_str(), target.c_str()) != 0) {
    return false;
  }
  placed_ = true;
  return true;
}

}  // namespace common
