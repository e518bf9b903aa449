// Looks at another program's window from outside, as the X server shows it:
// finds the window, sends it keys as the keyboard would (XTest) and records
// every frame that lands on it (XDamage), so that tests and benchmarks can
// count the frames of a drawing and time them.
// Talks to the X server (Xlib, XTest, XDamage); used by tests and benchmarks
// only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name Xlib gives it
struct _XDisplay;  // Xlib's Display, kept out of this header

namespace window_probe {

using Clock = std::chrono::steady_clock;

// One key press and what the window showed for it.
struct KeyAnswer {
  bool complete = false;          // the probed pixel came to show the wanted colour
  std::vector<double> frames_ms;  // each frame's arrival, after the key was sent
};

class WindowProbe {
 public:
  // Connects to `display_name` (":N"); ok() tells whether that worked and the
  // server has the XTest and DAMAGE extensions.
  explicit WindowProbe(const std::string& display_name);
  ~WindowProbe();
  WindowProbe(const WindowProbe&) = delete;
  WindowProbe& operator=(const WindowProbe&) = delete;

  bool ok() const { return ok_; }

  // The viewable top-level window of at least `min_width` x `min_height` that
  // process `pid` made, or 0. (SDL also makes small helper windows.)
  unsigned long window_of(pid_t pid, int min_width, int min_height);

  // Starts recording the frames of `window` and gives it the keyboard.
  bool watch(unsigned long window);

  // The colour at (x, y) of the watched window as 0xRRGGBB, or nullopt if it
  // cannot be read (the window is gone).
  std::optional<std::uint32_t> pixel(int x, int y);

  // Forgets the frames recorded so far.
  void drop_frames();

  // Waits up to `limit` for the next frame; its arrival time, or nullopt.
  std::optional<Clock::time_point> next_frame(std::chrono::milliseconds limit);

  // Presses and releases the key `keysym_name` (an X keysym name such as "x").
  void press(const std::string& keysym_name);

  // Presses a key and records the window's frames until the pixel at (x, y)
  // shows `rgb`, waiting at most `limit` for each frame. Every frame the
  // window got before that pixel was read is counted: the server reports
  // frames before it answers the read.
  KeyAnswer answer_to_key(const std::string& keysym_name, int x, int y, std::uint32_t rgb,
                          std::chrono::milliseconds limit);

  // Moves the pointer to (x, y) of the watched window, and presses or
  // releases mouse button `button` (1 left, 2 middle, 3 right) where it is.
  void move_pointer(int x, int y);
  void button(unsigned int button, bool down);
  // As answer_to_key, for what `send` does (a pointer move, say).
  KeyAnswer answer_to(const std::function<void()>& send, int x, int y, std::uint32_t rgb,
                      std::chrono::milliseconds limit);

 private:
  // Takes the next event if one is queued or arrives within `wait_ms`
  // (0: only what is queued); true for a frame, stamped in `arrived`.
  bool take_event(int wait_ms, Clock::time_point* arrived);

  ::_XDisplay* display_ = nullptr;
  bool ok_ = false;
  int damage_event_ = 0;
  unsigned long window_ = 0;
  unsigned long damage_ = 0;
};

}  // namespace window_probe
