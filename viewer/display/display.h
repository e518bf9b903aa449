// The display layer the viewer draws through: graphics calls under their
// familiar BGI names, the text console, and the DAC port writes. Nothing
// else of the platform is visible to the viewer.
//
// A Display owns the emulated screen and sits on two narrow seams:
//   Console         text mode (before start-up and after closegraph): the
//                   terminal for users, memory for tests.
//   GraphicsWindow  where the graphics screen is shown and keys come from
//                   while it is: an SDL window for users, memory for tests.
//
// Touches the emulated screen and the two seams; no window system, no
// terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "viewer/display/vga_screen.h"

namespace display {

// Key codes are the PC's: printable characters as themselves, an extended
// key as 0 followed by its scan code on the next read.
inline constexpr int kExtendedKeyPrefix = 0;
inline constexpr int kScanHome = 71;
inline constexpr int kScanUp = 72;
inline constexpr int kScanPageUp = 73;
inline constexpr int kScanLeft = 75;
inline constexpr int kScanRight = 77;
inline constexpr int kScanEnd = 79;
inline constexpr int kScanDown = 80;
inline constexpr int kScanPageDown = 81;
inline constexpr int kScanInsert = 82;
inline constexpr int kScanDelete = 83;
inline constexpr int kScanF1 = 59;  // F1..F10 are 59..68

// What getch returns once the user has asked to quit (window closed or an
// interrupt): Esc, which is no command in either viewer mode, so the loops
// notice the request through Display::quit_requested().
inline constexpr int kQuitKey = 27;

// What read_key returns when the window woke on its own (set_wake_up_every)
// before any key came: no code a key gives.
inline constexpr int kWakeUpCode = -1;

// What read_key returns for a mouse event, once mouse events were asked
// for (set_mouse_events): no code a key gives. The event itself is then
// taken with take_mouse_event.
inline constexpr int kMouseCode = -2;

// BGI result codes used here.
inline constexpr int kGraphicsOk = 0;
inline constexpr int kGraphicsNotDetected = -2;

class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;
  virtual void clear() = 0;
  // True when a key is pending; does not consume it.
  virtual bool key_pending() = 0;
  // One key code, waiting for one if none is pending.
  virtual int read_key() = 0;
  // True once an interrupt asked the program to stop.
  virtual bool interrupted() const { return false; }
};

// A pixel of the 640 x 480 screen.
struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// A mouse event over the screen: the wheel turned, a button pressed or
// released, or the pointer moved, at a screen pixel.
enum class MouseAction { kWheelUp, kWheelDown, kPress, kRelease, kMotion };
enum class MouseButton { kNone, kLeft, kMiddle, kRight };
struct MouseEvent {
  MouseAction action = MouseAction::kMotion;
  MouseButton button = MouseButton::kNone;
  ScreenPoint at;
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// The window's title for the mouse pointer over a screen pixel, or for no
// pointer over the screen (outside the window or over its black bars).
using TitleSource = std::function<std::string(std::optional<ScreenPoint> pointer)>;

class GraphicsWindow {
 public:
  virtual ~GraphicsWindow() = default;
  // Shows `screen` (which outlives the window's use of it). Returns
  // kGraphicsOk or a BGI error code such as kGraphicsNotDetected.
  virtual int open(const VgaScreen& screen) = 0;
  virtual void close() = 0;
  // True when a key is pending; does not consume it. The viewer asks
  // this while it draws; the window may show the part drawn so far here when
  // the drawing has lasted long (about 16 ms), and otherwise waits for
  // read_key.
  virtual bool key_pending() = 0;
  // One key code, presenting the screen and waiting if none is pending.
  virtual int read_key() = 0;
  // True once the user closed the window.
  virtual bool closed() const = 0;
  // From now on the title is what `source` says, asked again whenever the
  // pointer moves and on refresh_title(); an empty source keeps the title
  // the window was opened with. Windows without a title ignore both.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the windows that keep it move it in
  virtual void set_title_source(TitleSource /*source*/) {}
  virtual void refresh_title() {}
  // From now on read_key runs `task` once each time it has shown the screen
  // and is about to wait for a key: work done ahead while the user looks.
  // The task asks key_pending itself and returns soon once it says yes. An
  // empty task ends it; windows that never wait may ignore it.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the windows that keep it move it in
  virtual void set_idle_task(std::function<void()> /*task*/) {}
  // From now on read_key runs `task` when wake() was called since it last
  // ran, then shows the screen, and waits on: what is drawn when work done
  // elsewhere changes the picture. The task says whether more wakes are to
  // come. An empty task ends it.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the windows that keep it move it in
  virtual void set_wake_task(std::function<bool()> /*task*/) {}
  // Safe from any thread while the window is open: a read_key waiting now,
  // or the next one, runs the wake task.
  virtual void wake() {}
  // Safe from any thread while the window is open: a read_key waiting now,
  // or the next one, returns kWakeUpCode as a timed wake-up would (several
  // before it returns come as one).
  virtual void wake_up_now() {}
  // From now on read_key, while it waits, returns kWakeUpCode every
  // `period_ms` milliseconds counted from this call (a wake-up missed while
  // the program was busy comes once, at once); 0 ends it. Windows that
  // never wait may ignore it.
  virtual void set_wake_up_every(int /*period_ms*/) {}
  // From now on (while `on`) each mouse event over the screen comes as one
  // kMouseCode from read_key (and makes key_pending true), in order with
  // the keys; motions waiting one after another are one, the newest. The
  // event is taken with take_mouse_event, once its code was read. Windows
  // without a mouse ignore both.
  virtual void set_mouse_events(bool /*on*/) {}
  virtual std::optional<MouseEvent> take_mouse_event() { return std::nullopt; }
};

class Display {
 public:
  Display(Console& console, GraphicsWindow& window);
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Graphics.
  void initgraph(int* graphdriver, int* graphmode, const char* path);
  int graphresult();  // the last result; reading it resets it to kGraphicsOk
  // NOLINTBEGIN(readability-convert-member-functions-to-static): asked of the display, as the other
  // calls are
  const char* grapherrormsg(int code) const;
  int getmaxx() const { return kScreenWidth_px - 1; }
  int getmaxy() const { return kScreenHeight_px - 1; }
  int getmaxcolor() const { return kColourCount - 1; }
  // NOLINTEND(readability-convert-member-functions-to-static)
  void line(int x1, int y1, int x2, int y2);
  void setfillstyle(int pattern, int color);
  void bar(int left, int top, int right, int bottom);
  void putpixel(int x, int y, int color) {
    if (x >= 0 && x < kScreenWidth_px && y >= 0 && y < kScreenHeight_px) {
      screen_.pixels[static_cast<std::size_t>(y) * kScreenWidth_px + x] =
          static_cast<std::uint8_t>(color & 0x0F);
    }
  }
  // Row y of the framebuffer, kScreenWidth_px colour numbers 0..15, for
  // drawing a whole row at once; y must be on the screen.
  std::uint8_t* pixel_row(int y) {
    return &screen_.pixels[static_cast<std::size_t>(y) * kScreenWidth_px];
  }
  int getpixel(int x, int y) const {
    if (x >= 0 && x < kScreenWidth_px && y >= 0 && y < kScreenHeight_px) {
      return pixel_at(screen_, x, y);
    }
    return 0;
  }
  // Back to text mode; the framebuffer keeps the last picture.
  void closegraph();

  // Hardware port output (the DAC ports; anything else is ignored).
  void outportb(std::uint16_t port, std::uint8_t value);

  // Console. On the graphics screen text is drawn at the text cursor with
  // the 8 x 16 console font (glyph pixels colour 15, the rest of the cell
  // colour 0), '\n' starts the next row, a character in column 80 wraps the
  // cursor to the next row, and text below row 30 is dropped (the screen
  // does not scroll). In text mode it goes to the Console. gotoxy ignores a
  // position outside 80 x 30.
  void gotoxy(int col, int row);
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void clrscr();
  int kbhit();
  int getch();

  // The window's title (see GraphicsWindow).
  void set_title_source(TitleSource source) { window_.set_title_source(std::move(source)); }
  void refresh_title() { window_.refresh_title(); }
  // Work for the graphics window to do while it waits for a key (see
  // GraphicsWindow::set_idle_task).
  void set_idle_task(std::function<void()> task) { window_.set_idle_task(std::move(task)); }
  // Work for the window when it is woken from another thread (see
  // GraphicsWindow::set_wake_task and wake, which any thread may call).
  void set_wake_task(std::function<bool()> task) { window_.set_wake_task(std::move(task)); }
  void wake() { window_.wake(); }
  void wake_up_now() { window_.wake_up_now(); }
  // Timed wake-ups of the graphics window's wait for a key (see
  // GraphicsWindow::set_wake_up_every).
  void set_wake_up_every(int period_ms) { window_.set_wake_up_every(period_ms); }
  // Mouse events as kMouseCode (see GraphicsWindow::set_mouse_events).
  void set_mouse_events(bool on) { window_.set_mouse_events(on); }
  std::optional<MouseEvent> take_mouse_event() { return window_.take_mouse_event(); }

  // True once the window was closed or an interrupt arrived; the viewer
  // then leaves its loops the way `-` does.
  bool quit_requested() const;

  bool in_graphics_mode() const { return graphics_mode_; }
  const VgaScreen& screen() const { return screen_; }
  int cursor_col() const { return cursor_col_; }
  int cursor_row() const { return cursor_row_; }

 private:
  // One character of graphics-mode text at the text cursor.
  void draw_char(unsigned char c);

  Console& console_;
  GraphicsWindow& window_;
  VgaScreen screen_;
  bool graphics_mode_ = false;
  int result_ = kGraphicsOk;
  int draw_colour_ = kColourCount - 1;
  int fill_colour_ = kColourCount - 1;
  int fill_pattern_ = 1;
  int cursor_col_ = 1;  // 1-based text cell
  int cursor_row_ = 1;
};

}  // namespace display
