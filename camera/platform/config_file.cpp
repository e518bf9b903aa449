#include "camera/platform/config_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/platform/descriptor.h"
#include "common/platform/file_beside.h"
#include "common/platform/signals_held.h"

namespace camera {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Links followed before the chain counts as a loop, as the kernel does.
constexpr int kMaxLinkHops = 40;

// Writes `image` at the start of the file; the number of its bytes that
// reached the file, fewer than its size when a write failed or came up
// short for good (a full disk, the file size limit).
std::size_t write_image(int fd, Bytes image) {
  const common::FileSizeSignalHeld size_signal;
  return common::write_from_start(fd, image);
}

// Reads from `fd` until `bytes` is full or the file ends: how many bytes
// came, or nothing (errno saying why) when a read failed.
std::optional<std::size_t> read_at_most(int fd, std::span<std::uint8_t> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Opens `path` anew and checks that it holds exactly the 32 bytes of
// `image`: what a reader of the file will find there.
bool reads_back_as(const std::string& path, Bytes image) {
  const common::Descriptor file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    return false;
  }
  // One byte more than expected shows a file that is too long.
  std::vector<std::uint8_t> bytes(image.size() + 1);
  const std::optional<std::size_t> got = read_at_most(file.get(), bytes);
  return got == image.size() && std::equal(image.begin(), image.end(), bytes.begin());
}

// Gives the new file the old one's owner and group, or only its group, as
// far as the process may, then its permission bits (after the owner, since
// a change of owner clears the set-id bits).
void take_identity(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // A group the user is not in is refused too; the file then stays theirs.
    [[maybe_unused]] const int group_status = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  (void)::fchmod(fd, old.st_mode & 07777);
}

// Copies the old file's extended attributes, its access ACL among them,
// to the new file. False when one cannot be read or set (a name space the
// process may not write, a file system without them), so that the caller
// writes in place and the file keeps them all.
bool copy_extended_attributes(int from, int to) {
  const ssize_t list_size = ::flistxattr(from, nullptr, 0);
  if (list_size < 0) {
    // A file system without extended attributes has none to keep.
    return errno == ENOTSUP;
  }
  std::vector<char> names(static_cast<std::size_t>(list_size));
  const ssize_t listed = ::flistxattr(from, names.data(), names.size());
  if (listed < 0) {
    return false;
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
    const char* attribute = names.data() + at;
    at += std::strlen(attribute) + 1;
    const ssize_t size = ::fgetxattr(from, attribute, nullptr, 0);
    if (size < 0) {
      return false;
    }
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(from, attribute, value.data(), value.size());
    if (got < 0 ||
        ::fsetxattr(to, attribute, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      return false;
    }
  }
  return true;
}

enum class Replaced { kYes, kFailed, kRenameRefused };

// The record into the new file `temp`, which then replaces `target`: a
// reader sees the old record or the new one, never a mixture, whenever the
// run stops. Unless it is done, the new file is left for `temp` to remove;
// rename_refused says that the folder would not let it take the old file's
// name (a sticky folder and another user's file).
Replaced replace_file(common::FileBeside& temp, const std::string& target, Bytes image) {
  bool ok = write_image(temp.fd(), image) == image.size() && ::fsync(temp.fd()) == 0;
  ok = temp.close() == 0 && ok;
  ok = ok && reads_back_as(temp.name(), image);
  if (ok && temp.rename_onto(target)) {
    return common::sync_folder(common::folder_of(target)) ? Replaced::kYes : Replaced::kFailed;
  }
  const bool refused = ok && (errno == EPERM || errno == EACCES);
  return refused ? Replaced::kRenameRefused : Replaced::kFailed;
}

// The most of an old file that an update in place keeps to put back: far
// more than a record; a larger file is not taken for one.
constexpr std::size_t kKeptAtMost_bytes = std::size_t{64} * 1024;

// The bytes of the file open as `fd`, read through a second descriptor
// opened by name (`fd` may be open for writing only). An error when the
// file cannot be read, when the name leads to another file by now, or when
// it holds more than kKeptAtMost_bytes.
common::Result<std::vector<std::uint8_t>> old_bytes(int fd, const std::string& target) {
  struct stat written {};
  struct stat read {};
  const common::Descriptor file(
      ::open(target.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0 || ::fstat(fd, &written) != 0 || ::fstat(file.get(), &read) != 0) {
    return common::Error{std::string("reading the old file: ") + std::strerror(errno)};
  }
  if (written.st_dev != read.st_dev || written.st_ino != read.st_ino) {
    return common::Error{"the old file was replaced while it was read"};
  }
  std::vector<std::uint8_t> bytes(kKeptAtMost_bytes + 1);
  const std::optional<std::size_t> got = read_at_most(file.get(), bytes);
  if (!got) {
    return common::Error{std::string("reading the old file: ") + std::strerror(errno)};
  }
  if (*got > kKeptAtMost_bytes) {
    return common::Error{"the old file is far longer than a record"};
  }
  bytes.resize(*got);
  return bytes;
}

// Puts the old file's bytes back after an update in place that failed:
// the first `changed` of them (those the update reached), or all of them,
// then the old length. Only bytes the update wrote are written, so a limit
// that stopped the update does not stop this.
void put_back(int fd, const std::vector<std::uint8_t>& old, std::size_t changed) {
  const std::size_t count = std::min(changed, old.size());
  [[maybe_unused]] const std::size_t written = write_image(fd, Bytes(old.data(), count));
  [[maybe_unused]] const int truncated = ::ftruncate(fd, static_cast<off_t>(old.size()));
  [[maybe_unused]] const int synced = ::fsync(fd);
}

// The record over the old file's own bytes, through `fd` open for writing.
// This gives up what the rename protects against (a run stopped in the
// middle of it may leave the old file's length with the new bytes), so it
// is only taken where a rename would do worse: a file with other names,
// which would go on holding the old record, and a writable file in a folder
// that takes no new file, which could not be updated at all. The bytes go
// first and the length after, so that a stop between the two leaves a file
// that begins with the new record. The old bytes are kept first: a write
// that comes up short (a full disk, the file size limit), or a file that
// does not read back as the record (another writer added to it or changed
// it), gets them back at once, so a failure leaves the old file as it was.
std::optional<common::Error> write_in_place(int fd, const std::string& target, Bytes image) {
  const common::FileSizeSignalHeld size_signal;
  const common::Result<std::vector<std::uint8_t>> old = old_bytes(fd, target);
  if (!old) {
    return old.error();
  }
  const std::size_t written = write_image(fd, image);
  if (written < image.size()) {
    const int why = errno;
    put_back(fd, *old, written);
    return common::Error{std::string("writing the file: ") + std::strerror(why)};
  }
  if (::ftruncate(fd, static_cast<off_t>(image.size())) != 0 || ::fsync(fd) != 0) {
    const int why = errno;
    put_back(fd, *old, old->size());
    return common::Error{std::string("writing the file: ") + std::strerror(why)};
  }
  if (!reads_back_as(target, image)) {
    put_back(fd, *old, old->size());
    return common::Error{"the file does not read back as the record written"};
  }
  return std::nullopt;
}

}  // namespace

common::Result<std::string> config_target(const char* name) {
  std::string path = name;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return path;
    }
    char link[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof link) {
      return common::Error{"cannot read the link " + path};
    }
    const std::string to(link, static_cast<std::size_t>(n));
    // A relative link is relative to the folder that holds it.
    path = to[0] == '/' ? to : common::folder_of(path).append("/").append(to);
  }
  return common::Error{std::string("the links from ") + name + " form a loop"};
}

ConfigWriteWay config_write_way(const ExistingConfig& existing, bool folder_takes_new_file) {
  if (!existing.exists) {
    return folder_takes_new_file ? ConfigWriteWay::kReplace : ConfigWriteWay::kRefuse;
  }
  if (!existing.regular || !existing.opens_for_writing) {
    return ConfigWriteWay::kRefuse;
  }
  if (existing.links > 1 || !folder_takes_new_file) {
    return ConfigWriteWay::kInPlace;
  }
  return ConfigWriteWay::kReplace;
}

std::optional<common::Error> write_config_file(const char* name, Bytes bytes) {
  const common::Result<std::string> target = config_target(name);
  if (!target) {
    return target.error();
  }
  // A signal that ends the run while the new file exists would leave it
  // behind; held until the placement is over, it ends the run then.
  const common::EndingSignalsHeld held;
  // Opening the old file for writing, without truncating it, meets the
  // same checks a truncating open would (permissions, a read-only file
  // system, a folder in its place) and changes nothing.
  const common::Descriptor old_file(
      ::open(target->c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  ExistingConfig existing;
  struct stat old {};
  if (old_file.get() >= 0) {
    existing.exists = true;
    existing.opens_for_writing = true;
    if (::fstat(old_file.get(), &old) == 0) {
      existing.regular = S_ISREG(old.st_mode);
      existing.links = static_cast<unsigned long>(old.st_nlink);
    }
  } else {
    existing.exists = errno != ENOENT;
  }
  ConfigWriteWay way = config_write_way(existing, true);
  std::optional<common::FileBeside> temp;
  if (way == ConfigWriteWay::kReplace) {
    // The new file starts with the old one's permission bits (as far as
    // the umask lets it) so that it is never readable by more people than
    // the old one was.
    common::Result<common::FileBeside> made =
        common::FileBeside::create(*target, existing.exists ? (old.st_mode & 0777) : 0666);
    if (!made) {
      way = config_write_way(existing, false);
    } else {
      temp.emplace(std::move(*made));
      // A new file that cannot carry the old one's attributes would lose
      // them: the old file takes the record over its own bytes instead.
      if (existing.exists) {
        take_identity(temp->fd(), old);
        if (!copy_extended_attributes(old_file.get(), temp->fd())) {
          temp.reset();
          way = config_write_way(existing, false);
        }
      }
    }
  }
  const common::Error not_replaced{"cannot replace " + *target + " with a new file"};
  switch (way) {
    case ConfigWriteWay::kReplace: {
      const Replaced replaced = replace_file(*temp, *target, bytes);
      temp.reset();  // a new file that did not take the name goes now
      switch (replaced) {
        case Replaced::kYes:
          return std::nullopt;
        case Replaced::kRenameRefused:
          // The folder keeps the name for its owner, but the file itself
          // may be written.
          if (config_write_way(existing, false) == ConfigWriteWay::kInPlace) {
            return write_in_place(old_file.get(), *target, bytes);
          }
          return not_replaced;
        case Replaced::kFailed:
          return not_replaced;
      }
      return not_replaced;
    }
    case ConfigWriteWay::kInPlace:
      return write_in_place(old_file.get(), *target, bytes);
    case ConfigWriteWay::kRefuse:
      break;
  }
  return common::Error{"cannot write " + *target};
}

bool names_other_than_a_regular_file(const char* name) {
  struct stat st {};
  return ::stat(name, &st) == 0 && !S_ISREG(st.st_mode);
}

namespace {

// How long a run waits for the lock before it says that it waits: a number
// of short sleeps, so that the wait reads no clock.
constexpr int kQuietPolls = 50;
constexpr auto kLockPoll = std::chrono::milliseconds(20);

// The file a run locks where it may not open the folder itself (a folder
// it may write but not read): the config file's name and ".lock". It is
// created by the first run that needs it and stays, so that every later
// run locks the same file.
int open_lock_file(const std::string& target) {
  const std::string lock_name = target + ".lock";
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(lock_name.c_str(), O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) {
      return fd;
    }
    const int made = ::open(lock_name.c_str(),
                            O_RDONLY | O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (made >= 0 || errno != EEXIST) {
      return made;
    }
  }
  return -1;
}

// Takes the lock on `fd`, calling `on_long_wait` once if another run holds
// it for longer than about a second; then waits for as long as that run takes.
bool lock_exclusively(int fd, const std::function<void()>& on_long_wait) {
  for (int poll = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++poll) {
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      return false;
    }
    if (poll == kQuietPolls) {
      if (on_long_wait) {
        on_long_wait();
      }
      while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
          return false;
        }
      }
      return true;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  return true;
}

}  // namespace

ConfigFolderLock::ConfigFolderLock(const char* name, const std::function<void()>& on_long_wait) {
  const common::Result<std::string> target = config_target(name);
  if (!target) {
    return;
  }
  // Said once, however many locks the run waits for.
  bool said = false;
  const std::function<void()> say_once = [&] {
    if (!said && on_long_wait) {
      on_long_wait();
    }
    said = true;
  };
  const int folder = ::open(common::folder_of(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    if (errno == EACCES) {
      const int lock_file = open_lock_file(*target);
      if (lock_file >= 0 && !lock_exclusively(lock_file, say_once)) {
        ::close(lock_file);
        return;
      }
      lock_file_fd_ = lock_file;
    }
    return;
  }
  if (!lock_exclusively(folder, say_once)) {
    ::close(folder);
    return;
  }
  folder_fd_ = folder;
  // Runs that may not read the folder lock the lock file instead; where one
  // has made it, the others lock it too, so that all of them take turns.
  const int lock_file =
      ::open((*target + ".lock").c_str(), O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (lock_file >= 0) {
    if (lock_exclusively(lock_file, say_once)) {
      lock_file_fd_ = lock_file;
    } else {
      ::close(lock_file);
    }
  }
}

ConfigFolderLock::~ConfigFolderLock() {
  for (const int fd : {lock_file_fd_, folder_fd_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

}  // namespace camera
