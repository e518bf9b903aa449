/*
 * Pushed events queue in memory while an eventfd counter is raised beside them, so the descriptor
 * polls readable until a take drains both together. take() hands the queue over in order and
 * latches the folder as gone when it meets that event, not when it is pushed. From then on fd()
 * gives -1, and anything pushed later is dropped by the next take.
 */
#include "fits/platform/fake_folder_watch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace fits {

FakeFolderWatch::FakeFolderWatch() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void FakeFolderWatch::push(const WatchEvent& event) {
  waiting_.push_back(event);
  if (wake_.valid()) {
    const std::uint64_t one = 1;
    // A full counter (2^64 - 2) still polls readable, which is all it is for.
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
  }
}

void FakeFolderWatch::push(const std::vector<WatchEvent>& events) {
  for (const WatchEvent& event : events) {
    push(event);
  }
}

int FakeFolderWatch::fd() const {
  return folder_gone_ ? -1 : wake_.get();
}

common::Result<std::vector<WatchEvent>> FakeFolderWatch::take(std::chrono::milliseconds) {
  ++takes_;
  // A set failure returns before the queue and the counter are touched, so waiting events keep the
  // descriptor readable and come with the following take.
  if (take_failure_) {
    common::Error why = std::move(*take_failure_);
    take_failure_.reset();
    return why;
  }
  std::vector<WatchEvent> events;
  if (wake_.valid()) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wake_.get(), &count, sizeof count);
  }
  // As the real watch: nothing after the folder has gone.
  for (WatchEvent& event : waiting_) {
    if (folder_gone_) {
      break;
    }
    folder_gone_ = event.change == WatchChange::kFolderGone;
    events.push_back(std::move(event));
  }
  waiting_.clear();
  return events;
}

common::Result<std::vector<FolderEntry>> FakeFolderWatch::list() {
  ++listings_;
  return listing_;
}

}  // namespace fits
