// A folder watched for files that are written into it, renamed into it or
// leave it: a small interface, the inotify watch behind it, and the folder's
// listing, so that a test can stand a fake in its place (no file system).
// The real watch is Linux's inotify, through glibc.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace fits {

enum class WatchChange {
  kWritten,     // a file open for writing was closed (IN_CLOSE_WRITE)
  kMovedIn,     // a file was renamed into the folder (IN_MOVED_TO)
  kGone,        // a file was deleted or renamed away (IN_DELETE, IN_MOVED_FROM)
  kOverflow,    // the kernel's queue overflowed and events were lost: list the folder again
  kFolderGone,  // the folder itself went; nothing more comes
};

// Why the folder is no longer watched (kFolderGone).
enum class FolderEnd {
  kRemoved,    // IN_DELETE_SELF
  kMoved,      // IN_MOVE_SELF: its old name no longer leads to it
  kUnmounted,  // IN_UNMOUNT
  kUnwatched,  // IN_IGNORED alone: the kernel dropped the watch
};

struct WatchEvent {
  WatchChange change = WatchChange::kWritten;
  std::string name;        // the file's name in the folder; "" for kOverflow and kFolderGone
  bool is_folder = false;  // the name is a subfolder's (IN_ISDIR)
  FolderEnd end = FolderEnd::kRemoved;  // kFolderGone only
};

// One name of the folder's listing.
struct FolderEntry {
  std::string name;
  bool is_folder = false;  // a subfolder, or a link to one
};

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  FolderWatch() = default;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // A descriptor that polls readable (POLLIN) while events wait, for a loop
  // that also waits for other things; -1 once the folder is gone, which
  // poll() passes over.
  virtual int fd() const = 0;

  // Every event that has come, in the order they came, waiting at most
  // `timeout` for the first (zero: none waits; negative: waits until one
  // comes). Empty when none came in time. After kFolderGone, always empty.
  virtual common::Result<std::vector<WatchEvent>> take(std::chrono::milliseconds timeout) = 0;

  // The folder's names as they are now, "." and ".." left out, in no order.
  virtual common::Result<std::vector<FolderEntry>> list() = 0;
};

// Watches `dir` (which must be a folder) from now on; on failure, why
// (the system's words: "No such file or directory", "Not a directory").
// The watch is set before anything is listed, so a file that arrives
// between the two is in the listing, in an event, or in both.
common::Result<std::unique_ptr<FolderWatch>> watch_folder(const std::string& dir);

}  // namespace fits
