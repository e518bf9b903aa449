// The file a focus run's star lines go to: opened once, at the start, for
// appending (O_APPEND: each line one write at the file's end, whoever else
// writes there), created when it is missing.
// POSIX only; what the lines say is the caller's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "common/platform/descriptor.h"

namespace fits {

class StarLogFile {
 public:
  // Opens `path` to append to, created 0666 (less the umask) when missing,
  // without blocking on a FIFO and never as a controlling terminal. Refused
  // in the system's words (a folder, a missing folder, no permission), and
  // a file that starts as a FITS file does: a frame named after the option
  // by mistake is not written over.
  static common::Result<StarLogFile> open(const std::string& path);

  // Appends `line` in one write; the system's words when it cannot.
  std::optional<common::Error> append(std::string_view line);

 private:
  explicit StarLogFile(common::Descriptor descriptor) : descriptor_(std::move(descriptor)) {}
  common::Descriptor descriptor_;
};

}  // namespace fits
