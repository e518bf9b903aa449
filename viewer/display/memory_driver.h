// In-memory drivers for the display layer: a console that keeps its text
// and a graphics window that only holds the screen. Keys come from a script,
// so a run is deterministic: no threads, no clock.
//
// When a scripted key arrives is counted in key-pending polls, the only
// "time" the viewer shows the drivers:
//   - by default a step arrives when the viewer waits for it: a read with
//     nothing pending, or kWaitPolls key-pending polls in a row with nothing
//     pending (a wait loop);
//   - a step made with after_polls(n) arrives once n polls have found
//     nothing since the previous step arrived, or on a read before that.
// A step is a key (an extended key arrives as its two codes together) or a
// stop: the window's close button, or an interrupt on the console. A script
// that runs out stops too, so a run can never hang.
//
// Memory only: for tests, fuzzing and benchmarks.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "viewer/display/display.h"

namespace display {

class KeyScript {
 public:
  static constexpr long kWaitPolls = 4096;

  // Each step arrives when the viewer waits, unless after_polls is given.
  KeyScript& key(int code, long after_polls = kOnWait);
  KeyScript& keys(std::string_view text);  // printable keys, each on wait
  KeyScript& extended(int scan_code, long after_polls = kOnWait);
  KeyScript& stop(long after_polls = kOnWait);
  // The window's timed wake-up (kWakeUpCode), standing for a period gone by.
  KeyScript& wake_up(long after_polls = kOnWait) { return key(kWakeUpCode, after_polls); }
  // A wake-up asked for from another thread (wake_up_now): read, it waits
  // for one (a minute at most) and comes as kWakeUpCode, or as a stop if
  // none came. Only a MemoryWindow's script can await one.
  KeyScript& awaited_wake_up() { return key(kAwaitedWakeUp); }
  static constexpr int kAwaitedWakeUp = -1000;
  // A mouse event, arriving as kMouseCode; taken with take_mouse().
  KeyScript& mouse(const MouseEvent& event, long after_polls = kOnWait);

  // The driver side.
  bool poll();  // a key code is pending (or a stop has arrived)
  int read();   // the next code, waiting for the next step if none is pending

  bool stopped() const { return stopped_; }
  bool ran_out() const { return ran_out_; }
  // Codes that arrived and were not read.
  const std::deque<int>& pending() const { return pending_; }
  std::size_t steps_left() const { return steps_.size(); }
  std::size_t steps_arrived() const { return arrived_; }
  long polls() const { return total_polls_; }
  // The oldest mouse event that arrived and was not taken.
  std::optional<MouseEvent> take_mouse();

 private:
  static constexpr long kOnWait = -1;
  // Held in place rather than in a vector of its own: a script of many keys
  // then costs no allocation per key.
  struct Step {
    std::array<int, 2> codes;  // the first `count` of them
    int count;                 // 0 for a stop
    long after_polls;
    MouseEvent mouse;  // for a kMouseCode
  };
  void arrive();

  std::deque<Step> steps_;
  std::deque<int> pending_;
  std::deque<MouseEvent> mice_;
  long idle_polls_ = 0;
  long total_polls_ = 0;
  std::size_t arrived_ = 0;
  bool stopped_ = false;
  bool ran_out_ = false;
};

class MemoryConsole final : public Console {
 public:
  void write(std::string_view text) override { text_.append(text); }
  void clear() override { clear_offsets_.push_back(text_.size()); }
  bool key_pending() override { return keys_.poll(); }
  int read_key() override { return keys_.read(); }
  bool interrupted() const override { return keys_.stopped(); }

  KeyScript& keys() { return keys_; }
  const KeyScript& keys() const { return keys_; }
  // Everything written, and where in it each clear of the screen happened.
  const std::string& text() const { return text_; }
  const std::vector<std::size_t>& clear_offsets() const { return clear_offsets_; }

 private:
  KeyScript keys_;
  std::string text_;
  std::vector<std::size_t> clear_offsets_;
};

class MemoryWindow final : public GraphicsWindow {
 public:
  // `open_result` is what open() returns: kGraphicsOk or a BGI error code.
  explicit MemoryWindow(int open_result = kGraphicsOk) : open_result_(open_result) {}

  int open(const VgaScreen& screen) override;
  void close() override;
  bool key_pending() override;
  int read_key() override;
  bool closed() const override { return keys_.stopped(); }
  // A wake, from any thread, is taken by the next read_key, which runs the
  // wake task before it reads its key. With the work settled first (as it
  // is unless told otherwise), read_key waits for wakes and runs the task
  // until it says no more are to come, as a user who waits for the picture
  // to be whole: a run then shows the same whatever the threads' timing.
  void set_wake_task(std::function<bool()> task) override { wake_task_ = std::move(task); }
  void wake() override;
  void settle_work_first(bool settle) { settle_ = settle; }
  // A wake-up asked for from any thread is counted, not read: the script
  // alone says when kWakeUpCode comes, so a run stays the same whatever
  // the threads' timing. A test waits for the count to reach `count`
  // (false if it did not within a minute).
  void wake_up_now() override;
  bool await_wake_ups(int count);
  // From any thread: waits until the window has been opened (false if it
  // was not within a minute).
  bool await_open();
  // How many times the wake task ran.
  int wake_tasks_run() const { return wake_tasks_run_; }
  void set_title_source(TitleSource source) override { title_source_ = std::move(source); }
  void set_wake_up_every(int period_ms) override { wake_period_ms_ = period_ms; }
  void set_mouse_events(bool on) override { mouse_events_ = on; }
  std::optional<MouseEvent> take_mouse_event() override { return keys_.take_mouse(); }

  KeyScript& keys() { return keys_; }
  const KeyScript& keys() const { return keys_; }
  bool is_open() const { return open_; }
  int open_count() const { return opens_; }
  int close_count() const { return closes_; }
  // The wake-up period last asked for, 0 for none.
  int wake_period_ms() const { return wake_period_ms_; }
  // Whether mouse events were asked for.
  bool mouse_events() const { return mouse_events_; }

  // With frames kept, the screen's pixels are copied each time a scripted
  // step arrives: frames()[k] is what the window showed when step k came.
  void keep_frames(bool keep) { keep_frames_ = keep; }
  using Frame = std::vector<std::uint8_t>;
  const std::vector<Frame>& frames() const { return frames_; }

  // With a pointer given, the title the window's title source gives with
  // the pointer there is kept each time a scripted step arrives (before its
  // key is read): titles()[k] is the title when step k came, "" while there
  // was no title source.
  void keep_titles_at(std::optional<ScreenPoint> pointer) { title_pointer_ = pointer; }
  const std::vector<std::string>& titles() const { return titles_; }

 private:
  void capture_arrivals(std::size_t arrived_before);

  KeyScript keys_;
  int open_result_;
  const VgaScreen* screen_ = nullptr;
  bool open_ = false;
  int opens_ = 0;
  int closes_ = 0;
  int wake_period_ms_ = 0;
  bool mouse_events_ = false;
  bool keep_frames_ = false;
  std::vector<Frame> frames_;
  // Whether a wake was taken; waits for one when `wait`.
  bool take_wake(bool wait);
  std::function<bool()> wake_task_;
  std::mutex wake_lock_;
  std::condition_variable woken_;
  int wakes_ = 0;
  int wake_ups_asked_ = 0;
  int wake_ups_taken_ = 0;
  bool opened_ = false;  // under wake_lock_
  bool settle_ = true;
  int wake_tasks_run_ = 0;
  TitleSource title_source_;
  std::optional<ScreenPoint> title_pointer_;
  std::vector<std::string> titles_;
};

}  // namespace display
