// The view file's placement: a name checked before anything is read, and
// the view's bytes put there whole or not at all.
// POSIX only: touches the file system and the signal mask.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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

// A view file from before its view is made until it is put in place: a new
// file beside the named one, made at once, renamed over it by place(), and
// removed when the object goes without that. While it lives SIGINT,
// SIGTERM and SIGHUP end nothing on their own: each is noted and sets the
// stop flag given, so that the making ends between two reads and the run
// after it. One at a time.
class ViewFileInMaking {
 public:
  // The new file beside `path` (through a symbolic link, beside its
  // target), or why it cannot be made.
  static common::Result<std::unique_ptr<ViewFileInMaking>> begin(const std::string& path,
                                                                 std::atomic<bool>* stop);
  ~ViewFileInMaking();
  ViewFileInMaking(const ViewFileInMaking&) = delete;
  ViewFileInMaking& operator=(const ViewFileInMaking&) = delete;

  // The signal that came (0 for none): the run ends with 128 + it.
  static int signal_taken();
  // The view's bytes into the new file, renamed over the view's name,
  // unless a signal came first (then nothing is left, and the error says
  // so); after that, signals act as they did before.
  std::optional<common::Error> place(std::span<const std::uint8_t> view);

 private:
  ViewFileInMaking(std::string path, std::string target, std::string new_name, int fd);
  void restore_signals();
  std::string path_;
  std::string target_;
  std::string partial_;
  int fd_ = -1;
  bool settled_ = false;  // placed, or removed
  bool handling_ = false;
};

}  // namespace fits
