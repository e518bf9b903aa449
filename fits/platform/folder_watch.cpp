#include "fits/platform/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "common/platform/descriptor.h"

namespace fits {
namespace {

// What the watch asks the kernel for. IN_Q_OVERFLOW, IN_UNMOUNT and
// IN_IGNORED come without asking; IN_ONLYDIR refuses anything but a folder.
constexpr std::uint32_t kWatchedChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// One read takes this many bytes of events: some 2000 events of 16-byte
// names. A take reads at most kReadsPerTake of them, so that a folder
// written without end cannot hold the caller in take() for ever.
constexpr std::size_t kEventBuffer_bytes = std::size_t{64} * 1024;
constexpr int kReadsPerTake = 16;

class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(common::Descriptor inotify, std::string dir, const struct stat& folder)
      : inotify_(std::move(inotify)), dir_(std::move(dir)), folder_(folder) {}

  int fd() const override { return inotify_.get(); }

  common::Result<std::vector<WatchEvent>> take(std::chrono::milliseconds timeout) override {
    std::vector<WatchEvent> events;
    if (!inotify_.valid()) {
      return events;
    }
    pollfd waiting{inotify_.get(), POLLIN, 0};
    const int timeout_ms =
        timeout.count() < 0
            ? -1
            : static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX));
    const int ready = ::poll(&waiting, 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) {
        return events;
      }
      return common::Error{std::string("watching the folder: ") + std::strerror(errno)};
    }
    if (ready == 0) {
      check_folder(events);
      return events;
    }
    for (int reads = 0; reads < kReadsPerTake && inotify_.valid(); ++reads) {
      const ssize_t got = ::read(inotify_.get(), buffer_.data(), buffer_.size());
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          break;
        }
        return common::Error{std::string("watching the folder: ") + std::strerror(errno)};
      }
      parse(static_cast<std::size_t>(got), events);
    }
    check_folder(events);
    return events;
  }

  common::Result<std::vector<FolderEntry>> list() override {
    std::error_code error;
    std::filesystem::directory_iterator entry(dir_, error);
    std::vector<FolderEntry> entries;
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
      // A link counts as what it leads to; one that leads nowhere, as a file.
      std::error_code unknown;
      entries.push_back({entry->path().filename().string(), entry->is_directory(unknown)});
    }
    if (error) {
      return common::Error{error.message()};
    }
    return entries;
  }

 private:
  // The events in the first `size` bytes of the buffer, each a struct
  // inotify_event followed by its name, NUL-padded to `len` bytes. Once the
  // folder has gone, the watch's descriptor is closed and nothing else is
  // given.
  void parse(std::size_t size, std::vector<WatchEvent>& events) {
    std::size_t at = 0;
    while (at + sizeof(inotify_event) <= size) {
      inotify_event header{};
      std::memcpy(&header, buffer_.data() + at, sizeof header);
      const char* name_start = buffer_.data() + at + sizeof header;
      at += sizeof header + header.len;
      const std::string name(name_start, ::strnlen(name_start, header.len));
      const std::optional<WatchEvent> event = event_of(header.mask, name);
      if (!event) {
        continue;
      }
      events.push_back(*event);
      if (event->change == WatchChange::kFolderGone) {
        inotify_.close();
        return;
      }
    }
  }

  // What one inotify event says, if it is one the watch gives.
  static std::optional<WatchEvent> event_of(std::uint32_t mask, const std::string& name) {
    const bool is_folder = (mask & IN_ISDIR) != 0;
    if ((mask & IN_Q_OVERFLOW) != 0) {
      return WatchEvent{WatchChange::kOverflow, "", false, FolderEnd::kRemoved};
    }
    if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0) {
      FolderEnd end = FolderEnd::kUnwatched;
      if ((mask & IN_UNMOUNT) != 0) {
        end = FolderEnd::kUnmounted;
      } else if ((mask & IN_DELETE_SELF) != 0) {
        end = FolderEnd::kRemoved;
      } else if ((mask & IN_MOVE_SELF) != 0) {
        end = FolderEnd::kMoved;
      }
      return WatchEvent{WatchChange::kFolderGone, "", false, end};
    }
    if ((mask & IN_CLOSE_WRITE) != 0) {
      return WatchEvent{WatchChange::kWritten, name, is_folder, FolderEnd::kRemoved};
    }
    if ((mask & IN_MOVED_TO) != 0) {
      return WatchEvent{WatchChange::kMovedIn, name, is_folder, FolderEnd::kRemoved};
    }
    if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
      return WatchEvent{WatchChange::kGone, name, is_folder, FolderEnd::kRemoved};
    }
    return std::nullopt;
  }

  // A folder removed while a file of it is still open gives no
  // IN_DELETE_SELF until that file is closed (the open file holds the
  // folder's entry): its name no longer leading to it says it went.
  void check_folder(std::vector<WatchEvent>& events) {
    if (!inotify_.valid()) {
      return;
    }
    struct stat now {};
    if (::stat(dir_.c_str(), &now) == 0) {
      if (now.st_dev == folder_.st_dev && now.st_ino == folder_.st_ino) {
        return;
      }
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return;
    }
    events.push_back(WatchEvent{WatchChange::kFolderGone, "", false, FolderEnd::kRemoved});
    inotify_.close();
  }

  common::Descriptor inotify_;
  std::string dir_;
  struct stat folder_ {};
  // inotify gives whole events, aligned as struct inotify_event is.
  alignas(inotify_event) std::array<char, kEventBuffer_bytes> buffer_{};
};

}  // namespace

common::Result<std::unique_ptr<FolderWatch>> watch_folder(const std::string& dir) {
  common::Descriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.valid()) {
    if (errno == EMFILE) {
      return common::Error{
          "cannot watch it: too many folder watches open "
          "(fs.inotify.max_user_instances)"};
    }
    return common::Error{std::string("cannot watch it: ") + std::strerror(errno)};
  }
  if (::inotify_add_watch(inotify.get(), dir.c_str(), kWatchedChanges) < 0) {
    if (errno == ENOSPC) {
      return common::Error{
          "cannot watch it: too many folders watched "
          "(fs.inotify.max_user_watches)"};
    }
    return common::Error{std::strerror(errno)};
  }
  struct stat folder {};
  if (::stat(dir.c_str(), &folder) != 0) {
    return common::Error{std::strerror(errno)};
  }
  return std::unique_ptr<FolderWatch>(
      std::make_unique<InotifyWatch>(std::move(inotify), dir, folder));
}

}  // namespace fits
