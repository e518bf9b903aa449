// Opening a FITS file by name, on the file system.
#include "fits/platform/frame_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fits {

NameParts split_name(const std::string& name) {
  struct stat info {};
  NameParts parts{name, ""};
  // A name that exists is kept whole even when it ends in a bracket; otherwise "a.fits[1]" splits
  // into "a.fits" and "[1]".
  if (::stat(name.c_str(), &info) == 0 || name.empty() || name.back() != ']') {
    return parts;
  }
  const std::size_t open = name.rfind('[');
  // A bracket in first place would leave an empty file name, so such a name stays whole.
  if (open == std::string::npos || open == 0) {
    return parts;
  }
  return NameParts{name.substr(0, open), name.substr(open)};
}

common::Result<FrameFile> open_frame_file(const std::string& path) {
  // Without blocking on a FIFO, and never as a controlling terminal.
  common::Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!descriptor.valid()) {
    return common::Error{std::strerror(errno)};
  }
  struct stat info {};
  // The checks ask about the open descriptor, not the path, so they hold for the very file opened
  // even if the name is replaced meanwhile.
  if (::fstat(descriptor.get(), &info) != 0) {
    return common::Error{std::strerror(errno)};
  }
  if (S_ISDIR(info.st_mode)) {
    return common::Error{std::strerror(EISDIR)};
  }
  if (!S_ISREG(info.st_mode)) {
    return common::Error{"not a regular file"};
  }
  // The number is taken before the descriptor is moved away; the reopen path built from it leads
  // to this file only while that descriptor stays open.
  const int fd = descriptor.get();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FrameFile file;
  file.descriptor = std::move(descriptor);
  file.reopen_path = "/proc/self/fd/" + std::to_string(fd);
  file.size_bytes = info.st_size;
  return file;
}

Packing packing_of(int fd) {
  unsigned char magic[4] = {};
  // pread leaves the file offset alone, so a later reader still starts where it would have. A
  // failed read (-1) or too short a file meets no count test below and ends as kNone.
  const long count = ::pread(fd, magic, sizeof magic, 0);
  if (count >= 2 && magic[0] == 0x1f && magic[1] == 0x8b) {
    return Packing::kGzip;
  }
  if (count >= 2 && magic[0] == 0x1f &&
      (magic[1] == 0x9d || magic[1] == 0x1e || magic[1] == 0xa0)) {
    return Packing::kOther;
  }
  if (count >= 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4) {
    return Packing::kOther;
  }
  if (count >= 3 && magic[0] == 'B' && magic[1] == 'Z' && magic[2] == 'h') {
    return Packing::kOther;
  }
  return Packing::kNone;
}

}  // namespace fits
