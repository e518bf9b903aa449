// The FITS file a name stands for, opened on the file system: the name
// split from its extension part, the file opened as a regular file only,
// and how it is compressed as a whole, if it is.
// POSIX only; nothing of the FITS format but the name syntax.
#pragma once

#include <string>

#include "common/error.h"
#include "common/platform/descriptor.h"

namespace fits {

// The file part and the extension part of a name: the name as it stands
// when such a file exists, else the name up to a last "[...]" at its end.
struct NameParts {
  std::string file;
  std::string extension;  // brackets and all; "" when none
};
NameParts split_name(const std::string& name);

// A regular file open for reading, and the same open file under a name of
// its own (/proc/self/fd/N), for reading it again.
struct FrameFile {
  common::Descriptor descriptor;
  std::string reopen_path;
  long long size_bytes = 0;
};

// Opens `path` for reading, without blocking on a FIFO and never as a
// controlling terminal; refuses anything but a regular file.
common::Result<FrameFile> open_frame_file(const std::string& path);

enum class Packing {
  kNone,   // as it stands
  kGzip,   // gzip, which is read here
  kOther,  // compress, zip, bzip2: not read here
};
// How the file on `fd` is compressed as a whole, by its first bytes.
Packing packing_of(int fd);

}  // namespace fits
