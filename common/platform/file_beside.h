// Putting a file in place of another through a new file beside it: the new
// file is made in the target's folder, written, and renamed onto the target,
// so that a reader sees the old file or the new one, never a mixture. Until
// the rename the new file belongs to the object that made it, which removes
// it when it goes. Touches the file system only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "common/error.h"
#include "common/platform/descriptor.h"

namespace common {

// The folder that holds `path`: "." for a bare name, "/" for one in the root.
std::string folder_of(const std::string& path);

// Makes a rename in `folder` durable. A folder that cannot be opened, or a
// file system with nothing to sync, leaves the rename as it stands (true);
// false when the sync itself failed.
bool sync_folder(const std::string& folder);

// Writes `bytes` from the start of the file open as `fd`, going on after
// short writes and interruptions; the number of them that reached the file,
// fewer than their size when a write failed for good (a full disk, the file
// size limit), with errno saying why.
std::size_t write_from_start(int fd, std::span<const std::uint8_t> bytes);

class FileBeside {
 public:
  // A new file beside `target`, named after it with the process id and a
  // counter and made with O_EXCL, so that it is this run's own; `mode` is
  // its permission bits before the umask. An error with errno's words when
  // the folder takes no new file.
  static Result<FileBeside> create(const std::string& target, mode_t mode);

  FileBeside(FileBeside&& other) noexcept
      : file_(std::move(other.file_)),
        name_(std::exchange(other.name_, {})),
        placed_(std::exchange(other.placed_, true)) {}
  FileBeside& operator=(FileBeside&&) = delete;
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;
  // Removes the new file unless it has taken the target's name.
  ~FileBeside();

  int fd() const { return file_.get(); }
  const std::string& name() const { return name_; }

  // Closes the new file: close's result (the last write errors may only
  // show there).
  int close() { return file_.close(); }

  // Renames the new file onto `target`; from then on it is the target's
  // and stays. False with errno set when the rename fails; the new file is
  // then still removed when this goes.
  bool rename_onto(const std::string& target);

 private:
  FileBeside(Descriptor file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

  Descriptor file_;
  std::string name_;
  bool placed_ = false;
};

}  // namespace common
