// The folder watch's twin for tests: the test feeds it events and sets the
// listing it gives, and reads back how often it was asked; no file system.
// Its descriptor is an eventfd that polls readable while events wait, so a
// loop that polls the real watch's descriptor runs unchanged on it.
#pragma once

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/platform/descriptor.h"
#include "fits/platform/folder_watch.h"

namespace fits {

class FakeFolderWatch final : public FolderWatch {
 public:
  FakeFolderWatch();

  // Events for the next take(), after any already waiting.
  void push(const WatchEvent& event);
  void push(const std::vector<WatchEvent>& events);
  // What list() gives from now on.
  void set_listing(std::vector<FolderEntry> listing) { listing_ = std::move(listing); }
  // The next take() fails with this, once.
  void fail_next_take(common::Error why) { take_failure_ = std::move(why); }

  int takes() const { return takes_; }
  int listings() const { return listings_; }

  int fd() const override;
  // The waiting events, at once: the fake never waits, whatever `timeout`.
  common::Result<std::vector<WatchEvent>> take(std::chrono::milliseconds timeout) override;
  common::Result<std::vector<FolderEntry>> list() override;

 private:
  common::Descriptor wake_;
  std::vector<WatchEvent> waiting_;
  std::vector<FolderEntry> listing_;
  std::optional<common::Error> take_failure_;
  bool folder_gone_ = false;
  int takes_ = 0;
  int listings_ = 0;
};

}  // namespace fits
