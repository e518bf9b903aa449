// Putting a small file in place of another safely: the camera's
// configuration file, written beside the old one and renamed onto it (or
// over its own bytes where that is the sounder way), and the lock that lets
// runs in one folder take turns. Touches the file system only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/error.h"

namespace camera {

// The file a write to `name` lands in: `name` with its symbolic links
// followed to their final target (which need not exist yet). An error when
// a link cannot be read or the links form a loop.
common::Result<std::string> config_target(const char* name);

// What is known of the file a record is about to be written to.
struct ExistingConfig {
  bool exists = false;
  bool regular = false;  // a plain file, not a folder or a device
  bool opens_for_writing = false;
  unsigned long links = 0;  // its hard link count
};

// How a record takes the old file's place.
enum class ConfigWriteWay {
  kRefuse,   // fail, leaving everything as it is
  kReplace,  // a new file beside it, verified, then renamed onto it
  kInPlace,  // over the old file's own bytes
};

// The way to write over `existing`, given whether the folder takes a new
// file. A file that may not be written is refused, as opening it for
// writing would be; one with other names is written in place so that every
// name sees the new record; one in a folder that takes no new file is
// written in place too, since it is writable itself.
ConfigWriteWay config_write_way(const ExistingConfig& existing, bool folder_takes_new_file);

// Writes `bytes` to `name` (to the final target of its links). The
// bytes go to a new file in the target's folder, which is synced, read
// back by name and compared, and only then renamed onto the target; the
// folder is synced after the rename. The new file keeps the old one's
// permission bits, and its owner and group where the process may set them.
// Nothing on success; on any failure, why, leaving the old file, or its
// absence, as it was and no new file behind. See config_write_way for the
// cases written in place instead: there the old bytes are kept first and
// put back when the write fails or comes up short, or the file does not
// read back as the record. A write that meets the file size limit fails; it
// does not end the run.
std::optional<common::Error> write_config_file(const char* name,
                                               std::span<const std::uint8_t> bytes);

// Whether `name` leads to something other than a regular file: a folder, a
// FIFO, a device. A reader of a record must not open such a thing (a FIFO
// would hold it, a device would give it endless bytes). False for a regular
// file and for a name that leads nowhere.
bool names_other_than_a_regular_file(const char* name);

// An exclusive lock on the folder of the file `name` leads to, so that runs
// writing and reading back that file take turns; it waits for a run that
// holds it, for as long as that run takes, and calls `on_long_wait` once
// when the wait passes a second. It leaves no file behind, except in a
// folder the process may not read: there it locks `name`.lock beside the
// file, which stays, and a run that may read the folder locks that file too
// where it exists. Where nothing can be opened or the file system has no
// locks, it holds nothing.
class ConfigFolderLock {
 public:
  explicit ConfigFolderLock(const char* name, const std::function<void()>& on_long_wait = {});
  ~ConfigFolderLock();
  ConfigFolderLock(const ConfigFolderLock&) = delete;
  ConfigFolderLock& operator=(const ConfigFolderLock&) = delete;

  bool held() const { return folder_fd_ >= 0 || lock_file_fd_ >= 0; }

 private:
  int folder_fd_ = -1;
  int lock_file_fd_ = -1;
};

}  // namespace camera
