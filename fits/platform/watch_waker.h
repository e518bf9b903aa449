// A thread of its own that waits for the folder watch's descriptor to turn
// readable and then calls `wake` (the window's cross-thread wake), once:
// it waits again only after rearm(), which the window calls once it has
// taken the watch's news, so a descriptor left readable costs no spinning.
// It waits on a copy of the descriptor, which stays open while the watch
// closes its own. Stopped and joined when it goes.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "common/platform/descriptor.h"

namespace fits {

class WatchWaker {
 public:
  // Waits on `watch_fd` (-1: never wakes); `wake` is called on the waker's
  // thread and must be safe there.
  WatchWaker(int watch_fd, std::function<void()> wake);
  ~WatchWaker();
  WatchWaker(const WatchWaker&) = delete;
  WatchWaker& operator=(const WatchWaker&) = delete;

  // The news was taken: wait for the descriptor again.
  void rearm();

 private:
  void run();

  common::Descriptor watched_;
  common::Descriptor stop_;
  std::function<void()> wake_;
  std::mutex lock_;
  std::condition_variable rearmed_;
  bool armed_ = true;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace fits
