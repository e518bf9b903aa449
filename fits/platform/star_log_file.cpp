/*
 * Opens a log for appending and writes lines to its end. The checks in open() run on a descriptor
 * already open, and a StarLogFile is made only once they pass and writes block again. append()
 * then keeps to that descriptor, so the path is not looked up anew for each line.
 */
#include "fits/platform/star_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace fits {

namespace {

common::Error system_words(int error) {
  return common::Error{std::strerror(error)};
}

// Whether the regular file at `path` starts as every FITS file does.
bool starts_as_fits(const std::string& path) {
  constexpr std::string_view kFitsStart = "SIMPLE  =";
  // The log's own descriptor is write-only, so the look at its start needs a second one. A file
  // that cannot be opened for reading counts as not FITS.
  const common::Descriptor reading(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!reading.valid()) {
    return false;
  }
  char start[9] = {};
  const ssize_t got = ::pread(reading.get(), start, sizeof start, 0);
  return got == static_cast<ssize_t>(sizeof start) &&
         std::string_view(start, sizeof start) == kFitsStart;
}

}  // namespace

common::Result<StarLogFile> StarLogFile::open(const std::string& path) {
  common::Descriptor descriptor(::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (!descriptor.valid()) {
    return system_words(errno);
  }
  struct stat facts {};
  if (::fstat(descriptor.get(), &facts) != 0) {
    return system_words(errno);
  }
  // A file just created is empty and skips the look. The open does not truncate, so a refused
  // frame keeps its bytes.
  if (S_ISREG(facts.st_mode) && facts.st_size > 0 && starts_as_fits(path)) {
    return common::Error{"a FITS file, not a star log"};
  }
  // Opened without blocking, for a FIFO with no reader; written to as any
  // file is.
  const int flags = ::fcntl(descriptor.get(), F_GETFL);
  if (flags < 0 || ::fcntl(descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return system_words(errno);
  }
  return StarLogFile(std::move(descriptor));
}

std::optional<common::Error> StarLogFile::append(std::string_view line) {
  // A short write leaves the rest for another pass: 30 of 80 bytes taken leaves 50. An empty line
  // writes nothing and succeeds.
  while (!line.empty()) {
    const ssize_t wrote = ::write(descriptor_.get(), line.data(), line.size());
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      return system_words(errno);
    }
    line.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return std::nullopt;
}

}  // namespace fits
