// When the window shows the screen while the viewer draws into it.
//
// Showing the screen costs a whole-window copy, and a frame shown in the
// middle of a drawing shows a half-drawn (at first a cleared) window. So a
// drawing that ends quickly is shown once, when the viewer next waits for a
// key; only a drawing that goes on longer (a slow disk, a FIFO) is shown as it
// grows, every `interval` counted from the start of the drawing. The policy
// takes clock readings and answers yes or no; it owns no clock and no window.
//
// Pure: clock readings in, a decision out.
#pragma once

#include <chrono>

namespace display {

class PresentPolicy {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PresentPolicy(std::chrono::microseconds interval) : interval_(interval) {}

  // The viewer is no longer waiting (the window opened, or a key was handed
  // over): whatever it draws from `now` on is not shown yet. A drawing that
  // follows one never shown keeps the earlier start, so a stream of keys
  // still shows a frame every interval.
  void drawing_started(Clock::time_point now) {
    if (!drawing_) {
      drawing_ = true;
      unshown_since_ = now;
    }
  }

  // Asked at a key test during a drawing: is the part drawn so far due?
  bool due_while_drawing(Clock::time_point now) const {
    return drawing_ && now - unshown_since_ >= interval_;
  }

  // The part drawn so far was shown at `now`; the drawing goes on.
  void shown_while_drawing(Clock::time_point now) { unshown_since_ = now; }

  // The viewer waits for a key with the screen shown: the drawing is over.
  void shown_for_waiting() { drawing_ = false; }

  bool drawing() const { return drawing_; }

 private:
  std::chrono::microseconds interval_;
  bool drawing_ = false;
  Clock::time_point unshown_since_{};
};

}  // namespace display
