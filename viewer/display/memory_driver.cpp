// The in-memory console and window, and the scripted keys.
#include "viewer/display/memory_driver.h"

#include <chrono>

namespace display {

// Plays a scripted queue of key codes, mouse events and stops to the viewer, with polls standing
// in for time. The builder calls append steps; poll() and read() bring the front step in through
// arrive(), and the window wraps both to save the screen or title as a step arrives. Calls from
// other threads reach the window through counters and a flag under one lock, and read_key() runs
// the wake task before it touches the script.
KeyScript& KeyScript::key(int code, long after_polls) {
  steps_.push_back(Step{{code, 0}, 1, after_polls, {}});
  return *this;
}

KeyScript& KeyScript::keys(std::string_view text) {
  for (const char c : text) {
    // The cast keeps a byte above 127 positive where char is signed: 0xE9 becomes 233, not -23.
    key(static_cast<unsigned char>(c));
  }
  return *this;
}

KeyScript& KeyScript::extended(int scan_code, long after_polls) {
  steps_.push_back(Step{{kExtendedKeyPrefix, scan_code}, 2, after_polls, {}});
  return *this;
}

KeyScript& KeyScript::stop(long after_polls) {
  steps_.push_back(Step{{}, 0, after_polls, {}});
  return *this;
}

KeyScript& KeyScript::mouse(const MouseEvent& event, long after_polls) {
  steps_.push_back(Step{{kMouseCode, 0}, 1, after_polls, event});
  return *this;
}

std::optional<MouseEvent> KeyScript::take_mouse() {
  if (mice_.empty()) {
    return std::nullopt;
  }
  const MouseEvent event = mice_.front();
  mice_.pop_front();
  return event;
}

void KeyScript::arrive() {
  idle_polls_ = 0;
  if (steps_.empty()) {
    // Running out is a stop but not an arrived step, so no frame or title is kept for it.
    ran_out_ = true;
    stopped_ = true;
    return;
  }
  const Step step = steps_.front();
  steps_.pop_front();
  ++arrived_;
  if (step.count == 0) {
    stopped_ = true;
  }
  if (step.count == 1 && step.codes[0] == kMouseCode) {
    // One event is queued per mouse code, in the same order, so a reader that takes one event for
    // each code gets matching pairs.
    mice_.push_back(step.mouse);
  }
  pending_.insert(pending_.end(), step.codes.begin(), step.codes.begin() + step.count);
}

bool KeyScript::poll() {
  ++total_polls_;
  if (!pending_.empty() || stopped_) {
    return true;
  }
  ++idle_polls_;
  // An exhausted script only stops the run when the viewer really waits.
  if (!steps_.empty()) {
    // The poll that brings the step is counted too, hence the added one: with after_polls 3, three
    // polls find nothing and the fourth brings it.
    const long due =
        steps_.front().after_polls == kOnWait ? kWaitPolls : steps_.front().after_polls + 1;
    if (idle_polls_ >= due) {
      arrive();
    }
  } else if (idle_polls_ >= kWaitPolls) {
    arrive();
  }
  return !pending_.empty() || stopped_;
}

int KeyScript::read() {
  while (pending_.empty() && !stopped_) {
    arrive();
  }
  // Codes that arrived before a stop are still handed out first; after that each read gives the
  // quit key.
  if (pending_.empty()) {
    return kQuitKey;
  }
  const int code = pending_.front();
  pending_.pop_front();
  return code;
}

int MemoryWindow::open(const VgaScreen& screen) {
  ++opens_;
  if (open_result_ != kGraphicsOk) {
    return open_result_;
  }
  // Borrowed, and kept after close(), so the screen must outlive any later step that copies a
  // frame.
  screen_ = &screen;
  open_ = true;
  {
    const std::lock_guard<std::mutex> held(wake_lock_);
    opened_ = true;
  }
  woken_.notify_all();
  return kGraphicsOk;
}

void MemoryWindow::close() {
  ++closes_;
  open_ = false;
}

void MemoryWindow::capture_arrivals(std::size_t arrived_before) {
  for (std::size_t k = arrived_before; k < keys_.steps_arrived(); ++k) {
    if (keep_frames_ && screen_ != nullptr) {
      frames_.emplace_back(screen_->pixels.begin(), screen_->pixels.end());
    }
    if (title_pointer_) {
      titles_.push_back(title_source_ ? title_source_(*title_pointer_) : std::string());
    }
  }
}

bool MemoryWindow::key_pending() {
  const std::size_t before = keys_.steps_arrived();
  const bool pending = keys_.poll();
  capture_arrivals(before);
  return pending;
}

void MemoryWindow::wake() {
  {
    const std::lock_guard<std::mutex> held(wake_lock_);
    ++wakes_;
  }
  woken_.notify_all();
}

void MemoryWindow::wake_up_now() {
  {
    const std::lock_guard<std::mutex> held(wake_lock_);
    ++wake_ups_asked_;
  }
  // Waiters with different conditions share this variable, so waking just one could pick the wrong
  // thread.
  woken_.notify_all();
}

bool MemoryWindow::await_wake_ups(int count) {
  std::unique_lock<std::mutex> held(wake_lock_);
  return woken_.wait_for(held, std::chrono::seconds(60),
                         [this, count] { return wake_ups_asked_ >= count; });
}

bool MemoryWindow::await_open() {
  std::unique_lock<std::mutex> held(wake_lock_);
  return woken_.wait_for(held, std::chrono::seconds(60), [this] { return opened_; });
}

bool MemoryWindow::take_wake(bool wait) {
  std::unique_lock<std::mutex> held(wake_lock_);
  if (wait) {
    // Long enough for any work a test gives, short of a hung run.
    woken_.wait_for(held, std::chrono::seconds(60), [this] { return wakes_ > 0; });
  }
  const bool taken = wakes_ > 0;
  wakes_ = 0;
  return taken;
}

int MemoryWindow::read_key() {
  if (wake_task_) {
    for (bool more = true; more;) {
      if (!take_wake(settle_)) {
        break;
      }
      ++wake_tasks_run_;
      // Without settling, the task runs at most once. The lock is free while it runs, so the task
      // may itself call wake().
      more = wake_task_() && settle_;
    }
  }
  const std::size_t before = keys_.steps_arrived();
  const int code = keys_.read();
  capture_arrivals(before);
  if (code == KeyScript::kAwaitedWakeUp) {
    std::unique_lock<std::mutex> held(wake_lock_);
    if (!woken_.wait_for(held, std::chrono::seconds(60),
                         [this] { return wake_ups_asked_ > wake_ups_taken_; })) {
      return kQuitKey;
    }
    // Requests merge: with 3 asked and 1 taken, one code is returned and all 3 count as taken.
    wake_ups_taken_ = wake_ups_asked_;
    return kWakeUpCode;
  }
  return code;
}

}  // namespace display
