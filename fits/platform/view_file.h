// The view file's placement: a name checked before anything is read, and
// the view's bytes put there whole or not at all.
// POSIX only: touches the file system and the signal mask.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/error.h"

namespace fits {

// Why `path` may not take a view, or nothing: it is (or links to) something
// other than a regular file or a new name, or it is the open FITS file
// itself (same device and inode as `input_fd`).
std::optional<common::Error> view_path_refusal(const std::string& path, int input_fd);

// The view's bytes into `path` whole or not at all: into a new file beside
// it, renamed over it once complete, with SIGINT, SIGTERM, SIGHUP and
// SIGXFSZ held off meanwhile so that none leaves a partial file behind (a
// write past the file size limit fails, the partial file removed). A
// symbolic link is followed to the regular file it names.
std::optional<common::Error> write_view_file(std::span<const std::uint8_t> view,
                                             const std::string& path);

}  // namespace fits
