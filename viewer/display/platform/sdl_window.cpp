// The SDL2 window driver.
//
// The 640 x 480 screen of colour numbers is turned into pixels through the
// attribute map and the DAC, scaled by a whole number with nearest-pixel
// sampling and letterboxed into the window's own framebuffer, which goes to
// the screen as it is: on X11 through shared memory, with no OpenGL. When the
// screen is shown (presented) is the present policy's decision: once when
// the viewer waits for a key, and during a drawing only when it has lasted
// longer than kPresentInterval_us.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/display/platform/colour_rows.h"
#include "viewer/display/platform/pc_keys.h"
#include "viewer/display/platform/present_policy.h"
#include "viewer/display/platform/sdl_window.h"
#include "viewer/display/platform/window_geometry.h"
#include "viewer/display/platform/window_system_choice.h"
#include "viewer/display/platform/x11_watch.h"

namespace display {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::microseconds kPresentInterval_us{16000};
// During a drawing SDL's event pump runs whenever the X connection has
// something, and at least this often for events that come another way (an
// input method's answers).
constexpr std::chrono::microseconds kPumpInterval_us{1000};
// read_key waits for events in slices this long, then asks stop_requested:
// an interrupt ends the run well within 50 ms.
constexpr int kWaitSlice_ms = 20;
// The code of our wake event that stands for wake_up_now (wake's is 0).
constexpr std::int32_t kWakeUpEventCode = 1;

// Which key, by position. Keys that type a character are left to the text
// input events, so that they follow the keyboard layout.
HostKey host_key(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_HOME:
      return HostKey::kHome;
    case SDL_SCANCODE_UP:
      return HostKey::kUp;
    case SDL_SCANCODE_PAGEUP:
      return HostKey::kPageUp;
    case SDL_SCANCODE_LEFT:
      return HostKey::kLeft;
    case SDL_SCANCODE_RIGHT:
      return HostKey::kRight;
    case SDL_SCANCODE_END:
      return HostKey::kEnd;
    case SDL_SCANCODE_DOWN:
      return HostKey::kDown;
    case SDL_SCANCODE_PAGEDOWN:
      return HostKey::kPageDown;
    case SDL_SCANCODE_INSERT:
      return HostKey::kInsert;
    case SDL_SCANCODE_DELETE:
      return HostKey::kDelete;
    case SDL_SCANCODE_F1:
      return HostKey::kF1;
    case SDL_SCANCODE_F2:
      return HostKey::kF2;
    case SDL_SCANCODE_F3:
      return HostKey::kF3;
    case SDL_SCANCODE_F4:
      return HostKey::kF4;
    case SDL_SCANCODE_F5:
      return HostKey::kF5;
    case SDL_SCANCODE_F6:
      return HostKey::kF6;
    case SDL_SCANCODE_F7:
      return HostKey::kF7;
    case SDL_SCANCODE_F8:
      return HostKey::kF8;
    case SDL_SCANCODE_F9:
      return HostKey::kF9;
    case SDL_SCANCODE_F10:
      return HostKey::kF10;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
      return HostKey::kEnter;
    case SDL_SCANCODE_ESCAPE:
      return HostKey::kEscape;
    case SDL_SCANCODE_BACKSPACE:
      return HostKey::kBackspace;
    case SDL_SCANCODE_TAB:
      return HostKey::kTab;
    case SDL_SCANCODE_KP_0:
      return HostKey::kKeypad0;
    case SDL_SCANCODE_KP_1:
      return HostKey::kKeypad1;
    case SDL_SCANCODE_KP_2:
      return HostKey::kKeypad2;
    case SDL_SCANCODE_KP_3:
      return HostKey::kKeypad3;
    case SDL_SCANCODE_KP_4:
      return HostKey::kKeypad4;
    case SDL_SCANCODE_KP_5:
      return HostKey::kKeypad5;
    case SDL_SCANCODE_KP_6:
      return HostKey::kKeypad6;
    case SDL_SCANCODE_KP_7:
      return HostKey::kKeypad7;
    case SDL_SCANCODE_KP_8:
      return HostKey::kKeypad8;
    case SDL_SCANCODE_KP_9:
      return HostKey::kKeypad9;
    case SDL_SCANCODE_KP_PERIOD:
      return HostKey::kKeypadPoint;
    case SDL_SCANCODE_KP_ENTER:
      return HostKey::kKeypadEnter;
    default:
      return HostKey::kOther;
  }
}

// SDL's own messages go to standard output, like every message of ours.
extern "C" void log_to_stdout(void*, int, SDL_LogPriority, const char* message) {
  std::printf("%s\n", message);
}

class SdlWindow final : public GraphicsWindow {
 public:
  SdlWindow(std::string title, std::function<bool()> stop_requested)
      : title_(std::move(title)),
        stop_requested_(std::move(stop_requested)),
        wake_event_(SDL_RegisterEvents(1)) {}
  ~SdlWindow() override { close(); }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  int open(const VgaScreen& screen) override;
  void close() override;
  bool key_pending() override;
  int read_key() override;
  bool closed() const override { return closed_ || x11_window_lost(); }
  void set_title_source(TitleSource source) override;
  void set_idle_task(std::function<void()> task) override { idle_task_ = std::move(task); }
  void set_wake_task(std::function<bool()> task) override { wake_task_ = std::move(task); }
  void wake() override;
  void wake_up_now() override;
  void set_wake_up_every(int period_ms) override {
    wake_period_ = std::chrono::milliseconds(period_ms);
    next_wake_ = Clock::now() + wake_period_;
  }
  void refresh_title() override;
  void set_mouse_events(bool on) override {
    mouse_events_ = on;
    mice_.clear();
  }
  std::optional<MouseEvent> take_mouse_event() override;

 private:
  bool stopping() const { return closed() || (stop_requested_ && stop_requested_()); }
  void pump_events();
  void handle(const SDL_Event& event);
  void present();
  // The title as title_source_ says now, set if it changed.
  void update_title();
  // The screen into `surface` at `target`: a whole `scale` of it, drawn
  // straight into the window's 32-bit pixels...
  void draw_scaled(SDL_Surface& surface, const SDL_Rect& target, int scale);
  // ...or, for any other size or pixel format, through a 640 x 480 frame that
  // SDL converts and scales.
  void draw_through_frame(SDL_Surface& surface, const SDL_Rect& target);
  void colours_for(const SDL_PixelFormat& format, Uint32 colours[kColourCount]) const;
  void push(const PcCodes& codes);
  std::optional<ScreenPoint> pointer_on_screen() const;
  // Where the pointer is, asked of the display while the window knows of
  // none: a window shown under a pointer that stays still may hear of no
  // crossing or motion (another client holding the pointer, some desktops).
  void take_pointer_place();
  std::optional<ScreenPoint> screen_point_of(SDL_Point at) const;
  // A mouse event queued with the keys; a motion right after a motion
  // waiting replaces it.
  // True when it was queued.
  bool push_mouse(MouseAction action, MouseButton button, SDL_Point at);

  std::string title_;
  std::function<bool()> stop_requested_;
  const VgaScreen* screen_ = nullptr;
  bool video_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Surface* frame_ = nullptr;  // made when first needed
  std::deque<int> keys_;
  bool closed_ = false;
  Clock::time_point last_pump_{};
  // Timed wake-ups of the wait for a key: none while the period is 0.
  std::chrono::milliseconds wake_period_{0};
  Clock::time_point next_wake_{};
  PresentPolicy policy_{kPresentInterval_us};
  // The title: what title_source_ says for where the pointer is, set only
  // when it changes.
  TitleSource title_source_;
  std::function<void()> idle_task_;  // run once per wait, after the present
  // A wake is an event of our own in SDL's queue (which any thread may push
  // to), one at a time; once taken, read_key runs the wake task.
  std::uint32_t wake_event_;
  std::atomic<bool> wake_queued_{false};
  // A wake-up asked for from another thread, carried by the same event with
  // its own code: read_key returns kWakeUpCode for it.
  std::atomic<bool> wake_up_due_{false};
  std::mutex wake_up_lock_;
  bool wake_ups_open_ = false;  // while the window is open; under the lock
  bool woken_ = false;
  std::function<bool()> wake_task_;
  std::string shown_title_;
  std::optional<SDL_Point> pointer_;  // in window coordinates, while inside
  // A title refresh asked for during a drawing waits for the drawing's next
  // frame: setting a title is a round of text conversion and requests that
  // would otherwise hold the frame back.
  bool title_due_ = false;
  // Mouse events asked for, and those queued (a kMouseCode in keys_ each).
  bool mouse_events_ = false;
  std::deque<MouseEvent> mice_;
};

MouseButton mouse_button(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return MouseButton::kLeft;
    case SDL_BUTTON_MIDDLE:
      return MouseButton::kMiddle;
    case SDL_BUTTON_RIGHT:
      return MouseButton::kRight;
    default:
      return MouseButton::kNone;
  }
}

int SdlWindow::open(const VgaScreen& screen) {
  close();
  closed_ = false;
  keys_.clear();
  mice_.clear();
  SDL_LogSetOutputFunction(log_to_stdout, nullptr);
  // Without a display SDL would quietly fall back to an invisible offscreen
  // driver, and a driver the user chose may show nothing anybody can see:
  // only the ones that put a window on a display are asked for.
  const std::string drivers =
      video_drivers_to_offer(std::getenv("SDL_VIDEODRIVER"), std::getenv("XDG_RUNTIME_DIR"));
  if (drivers.empty()) {
    return kGraphicsNotDetected;
  }
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
  // Interrupts are the terminal console's to handle.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  prepare_x11_watch();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    stop_x11_watch();
    return kGraphicsNotDetected;
  }
  video_started_ = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
      std::strcmp(driver, "dummy") == 0) {
    close();
    return kGraphicsNotDetected;
  }
  if (framebuffer_acceleration_off(driver, std::getenv(SDL_HINT_FRAMEBUFFER_ACCELERATION))) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  SDL_Rect usable{0, 0, kScreenWidth_px, kScreenHeight_px};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    usable = SDL_Rect{0, 0, kScreenWidth_px, kScreenHeight_px};
  }
  const int scale = window_scale_for_desktop(usable.w, usable.h);
  // Made hidden, so that the connection is watched before the window shows:
  // a display that goes from then on, even before the first drawing, ends
  // the run as a closed window does, not as graphics that cannot start.
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kScreenWidth_px * scale, kScreenHeight_px * scale,
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) {
    close();
    return kGraphicsNotDetected;
  }
  start_x11_watch(window_);
  if (!show_x11_window(window_) && !x11_window_lost()) {
    close();
    return kGraphicsNotDetected;
  }
  SDL_StartTextInput();
  shown_title_ = title_;
  pointer_.reset();
  title_due_ = false;
  screen_ = &screen;
  // Nothing is shown until the viewer has drawn its first window.
  policy_ = PresentPolicy(kPresentInterval_us);
  policy_.drawing_started(Clock::now());
  {
    const std::lock_guard<std::mutex> held(wake_up_lock_);
    wake_ups_open_ = true;
  }
  return kGraphicsOk;
}

void SdlWindow::close() {
  {
    // No wake-up is pushed from here on, nor while SDL goes down.
    const std::lock_guard<std::mutex> held(wake_up_lock_);
    wake_ups_open_ = false;
  }
  if (frame_ != nullptr) {
    SDL_FreeSurface(frame_);
    frame_ = nullptr;
  }
  closed_ = closed_ || x11_window_lost();
  stop_x11_events();
  if (x11_window_lost()) {
    // The display is gone or the window with it: every request SDL would
    // send to take them down could only fail, and SDL puts Xlib's default
    // handler back (which prints and exits) before its last requests are
    // answered. What SDL holds goes when the process ends.
    window_ = nullptr;
    video_started_ = false;
  }
  if (window_ != nullptr) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
  if (video_started_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    video_started_ = false;
  }
  stop_x11_watch();
  screen_ = nullptr;
}

void SdlWindow::push(const PcCodes& codes) {
  for (std::size_t i = 0; i < codes.count; ++i) {
    keys_.push_back(codes.code[i]);
  }
}

void SdlWindow::wake() {
  if (wake_event_ == static_cast<std::uint32_t>(-1) || wake_queued_.exchange(true)) {
    return;
  }
  SDL_Event event{};
  event.type = wake_event_;
  if (SDL_PushEvent(&event) != 1) {
    wake_queued_ = false;
  }
}

void SdlWindow::wake_up_now() {
  const std::lock_guard<std::mutex> held(wake_up_lock_);
  if (!wake_ups_open_ || wake_event_ == static_cast<std::uint32_t>(-1) ||
      wake_up_due_.exchange(true)) {
    return;
  }
  SDL_Event event{};
  event.type = wake_event_;
  event.user.code = kWakeUpEventCode;
  // Should the push fail, the flag stays and the next slice of the wait
  // finds it.
  SDL_PushEvent(&event);
}

void SdlWindow::handle(const SDL_Event& event) {
  if (event.type == wake_event_ && event.user.code == kWakeUpEventCode) {
    return;  // read_key looks at the flag
  }
  if (event.type == wake_event_) {
    wake_queued_ = false;
    woken_ = true;
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      closed_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        closed_ = true;
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // During a drawing the window is shown when the policy says so.
        if (!policy_.drawing()) {
          present();
        }
        refresh_title();  // the screen may have moved under the pointer
      } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
        pointer_.reset();
        refresh_title();
      } else if (event.window.event == SDL_WINDOWEVENT_SHOWN ||
                 event.window.event == SDL_WINDOWEVENT_ENTER ||
                 event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        take_pointer_place();
      }
      break;
    case SDL_MOUSEMOTION:
      pointer_ = SDL_Point{event.motion.x, event.motion.y};
      // A motion the viewer is handed may move the picture: the title
      // follows once the frame it gives is shown, not before it.
      if (push_mouse(MouseAction::kMotion, MouseButton::kNone, *pointer_)) {
        title_due_ = true;
      } else {
        refresh_title();
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (mouse_button(event.button.button) != MouseButton::kNone) {
        push_mouse(event.type == SDL_MOUSEBUTTONDOWN ? MouseAction::kPress : MouseAction::kRelease,
                   mouse_button(event.button.button), SDL_Point{event.button.x, event.button.y});
      }
      break;
    case SDL_MOUSEWHEEL: {
      const int turn =
          event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      if (turn != 0 && pointer_) {
        push_mouse(turn > 0 ? MouseAction::kWheelUp : MouseAction::kWheelDown, MouseButton::kNone,
                   *pointer_);
      }
      break;
    }
    case SDL_TEXTINPUT:
      for (const char* c = event.text.text; *c != '\0'; ++c) {
        push(pc_codes_for_text(static_cast<unsigned char>(*c)));
      }
      break;
    case SDL_KEYDOWN: {
      const bool num_lock = (event.key.keysym.mod & KMOD_NUM) != 0;
      push(pc_codes_for_key(KeyPress{host_key(event.key.keysym.scancode), num_lock}));
      break;
    }
    case SDL_SYSWMEVENT:
      note_x11_event(*event.syswm.msg);
      break;
    default:
      break;
  }
}

void SdlWindow::pump_events() {
  last_pump_ = Clock::now();
  // One round of the event pump, then what it queued: polling for each event
  // would ask the connection again for every one (a key alone brings four
  // or more, with the X events passed through).
  SDL_PumpEvents();
  SDL_Event event;
  while (!closed() && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    handle(event);
  }
}

void SdlWindow::present() {
  if (screen_ == nullptr || closed()) {
    return;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) {
    return;
  }
  const PixelRect where = letterbox(surface->w, surface->h);
  const SDL_Rect target{where.x_px, where.y_px, where.width_px, where.height_px};
  // The black bars around the picture: above, below, left, right.
  const SDL_Rect bars[] = {
      {0, 0, surface->w, target.y},
      {0, target.y + target.h, surface->w, surface->h - target.y - target.h},
      {0, target.y, target.x, target.h},
      {target.x + target.w, target.y, surface->w - target.x - target.w, target.h},
  };
  for (const SDL_Rect& bar : bars) {
    if (bar.w > 0 && bar.h > 0) {
      SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 0, 0, 0));
    }
  }
  const int scale = target.w / kScreenWidth_px;
  if (surface->format->BytesPerPixel == 4 && scale >= 1 && target.w == scale * kScreenWidth_px &&
      target.h == scale * kScreenHeight_px) {
    draw_scaled(*surface, target, scale);
  } else {
    draw_through_frame(*surface, target);
  }
  SDL_UpdateWindowSurface(window_);
}

void SdlWindow::colours_for(const SDL_PixelFormat& format, Uint32 colours[kColourCount]) const {
  for (int c = 0; c < kColourCount; ++c) {
    const std::uint32_t argb = shown_argb(*screen_, c);
    colours[c] = SDL_MapRGB(&format, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
  }
}

void SdlWindow::draw_scaled(SDL_Surface& surface, const SDL_Rect& target, int scale) {
  Uint32 colours[kColourCount];
  colours_for(*surface.format, colours);
  if (SDL_MUSTLOCK(&surface) && SDL_LockSurface(&surface) != 0) {
    return;
  }
  const auto row_at = [&](int y) {
    return reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(surface.pixels) +
                                     static_cast<std::ptrdiff_t>(y) * surface.pitch) +
           target.x;
  };
  const std::uint8_t* from = screen_->pixels.data();
  for (int y = 0; y < kScreenHeight_px; ++y, from += kScreenWidth_px) {
    Uint32* to = row_at(target.y + y * scale);
    if (scale == 1) {
      colour_row_streamed(from, to, kScreenWidth_px, colours);
      continue;
    }
    for (int x = 0; x < kScreenWidth_px; ++x) {
      std::fill_n(to + static_cast<std::ptrdiff_t>(x) * scale, scale, colours[from[x] & 0x0F]);
    }
    for (int copy = 1; copy < scale; ++copy) {
      std::memcpy(row_at(target.y + y * scale + copy), to, sizeof(Uint32) * target.w);
    }
  }
  finish_streamed_rows();
  if (SDL_MUSTLOCK(&surface)) {
    SDL_UnlockSurface(&surface);
  }
}

void SdlWindow::draw_through_frame(SDL_Surface& surface, const SDL_Rect& target) {
  if (frame_ == nullptr) {
    frame_ = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth_px, kScreenHeight_px, 32,
                                            SDL_PIXELFORMAT_ARGB8888);
    if (frame_ == nullptr) {
      return;
    }
    SDL_SetSurfaceBlendMode(frame_, SDL_BLENDMODE_NONE);
  }
  Uint32 colours[kColourCount];
  colours_for(*frame_->format, colours);
  const std::uint8_t* from = screen_->pixels.data();
  for (int y = 0; y < kScreenHeight_px; ++y, from += kScreenWidth_px) {
    colour_row(from,
               reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(frame_->pixels) +
                                         static_cast<std::ptrdiff_t>(y) * frame_->pitch),
               kScreenWidth_px, colours);
  }
  SDL_Rect to = target;
  if (target.w == kScreenWidth_px && target.h == kScreenHeight_px) {
    SDL_BlitSurface(frame_, nullptr, &surface, &to);
  } else {
    SDL_BlitScaled(frame_, nullptr, &surface, &to);
  }
}

bool SdlWindow::push_mouse(MouseAction action, MouseButton button, SDL_Point at) {
  if (!mouse_events_) {
    return false;
  }
  std::optional<ScreenPoint> point = screen_point_of(at);
  if (!point) {
    // A release over the bars still ends what its press began.
    if (action != MouseAction::kRelease) {
      return false;
    }
    point = ScreenPoint{-1, -1};
  }
  const MouseEvent event{action, button, *point};
  if (action == MouseAction::kMotion && !keys_.empty() && keys_.back() == kMouseCode &&
      !mice_.empty() && mice_.back().action == MouseAction::kMotion) {
    mice_.back() = event;
    return true;
  }
  mice_.push_back(event);
  keys_.push_back(kMouseCode);
  return true;
}

std::optional<MouseEvent> SdlWindow::take_mouse_event() {
  if (mice_.empty()) {
    return std::nullopt;
  }
  const MouseEvent event = mice_.front();
  mice_.pop_front();
  return event;
}

void SdlWindow::take_pointer_place() {
  if (pointer_ || window_ == nullptr) {
    return;
  }
  int x = 0;
  int y = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  SDL_GetGlobalMouseState(&x, &y);
  SDL_GetWindowPosition(window_, &left, &top);
  SDL_GetWindowSize(window_, &width, &height);
  const SDL_Point at{x - left, y - top};
  if (at.x >= 0 && at.y >= 0 && at.x < width && at.y < height) {
    pointer_ = at;
    refresh_title();
  }
}

std::optional<ScreenPoint> SdlWindow::pointer_on_screen() const {
  if (!pointer_) {
    return std::nullopt;
  }
  return screen_point_of(*pointer_);
}

std::optional<ScreenPoint> SdlWindow::screen_point_of(SDL_Point at) const {
  if (window_ == nullptr) {
    return std::nullopt;
  }
  // Mouse positions are in window coordinates, the letterbox in pixels of
  // the drawable area; on a high-density display the two differ.
  int window_w = 0;
  int window_h = 0;
  int pixels_w = 0;
  int pixels_h = 0;
  SDL_GetWindowSize(window_, &window_w, &window_h);
  SDL_GetWindowSizeInPixels(window_, &pixels_w, &pixels_h);
  if (window_w <= 0 || window_h <= 0) {
    return std::nullopt;
  }
  return screen_point_at(static_cast<int>(static_cast<long long>(at.x) * pixels_w / window_w),
                         static_cast<int>(static_cast<long long>(at.y) * pixels_h / window_h),
                         pixels_w, pixels_h);
}

void SdlWindow::set_title_source(TitleSource source) {
  title_source_ = std::move(source);
  refresh_title();
}

void SdlWindow::refresh_title() {
  if (policy_.drawing()) {
    title_due_ = true;
    return;
  }
  update_title();
}

void SdlWindow::update_title() {
  title_due_ = false;
  if (window_ == nullptr) {
    return;
  }
  std::string title = title_source_ ? title_source_(pointer_on_screen()) : title_;
  if (title != shown_title_) {
    SDL_SetWindowTitle(window_, title.c_str());
    shown_title_ = std::move(title);
  }
}

bool SdlWindow::key_pending() {
  Clock::time_point now = Clock::now();
  if (x11_events_may_wait() || now - last_pump_ >= kPumpInterval_us) {
    pump_events();
    now = Clock::now();
  }
  if (policy_.due_while_drawing(now)) {
    present();
    policy_.shown_while_drawing(now);
    if (title_due_) {
      update_title();
    }
  }
  return !keys_.empty() || stopping();
}

int SdlWindow::read_key() {
  pump_events();
  if (keys_.empty()) {
    x11_input_signals(false);
    present();  // the viewer is about to wait: show what it drew
    policy_.shown_for_waiting();
    if (idle_task_ && !stopping()) {
      x11_input_signals(true);  // its key tests ask
      idle_task_();             // with the frame already on its way to the screen
      x11_input_signals(false);
    }
  }
  if (title_due_) {
    update_title();
  }
  for (;;) {
    pump_events();
    if (!keys_.empty()) {
      const int code = keys_.front();
      keys_.pop_front();
      x11_input_signals(true);  // the viewer draws on, asking key_pending
      policy_.drawing_started(Clock::now());
      return code;
    }
    if (stopping()) {
      return kQuitKey;
    }
    if (wake_up_due_.exchange(false)) {
      x11_input_signals(true);
      policy_.drawing_started(Clock::now());
      return kWakeUpCode;
    }
    if (woken_ && wake_task_) {
      woken_ = false;
      wake_task_();  // it asks key_pending, which presents nothing while the viewer waits
      present();
      if (title_due_) {
        update_title();
      }
      continue;
    }
    int slice_ms = kWaitSlice_ms;
    if (wake_period_.count() > 0) {
      const Clock::time_point now = Clock::now();
      if (now >= next_wake_) {
        // The next wake-up keeps the period's beat, or starts a new one
        // after a wait longer than a period.
        next_wake_ += wake_period_;
        if (next_wake_ <= now) {
          next_wake_ = now + wake_period_;
        }
        x11_input_signals(true);
        policy_.drawing_started(now);
        return kWakeUpCode;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(next_wake_ - now).count() + 1;
      slice_ms = static_cast<int>(std::min<long long>(slice_ms, left));
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, slice_ms) != 0) {
      handle(event);
    }
  }
}

}  // namespace

std::unique_ptr<GraphicsWindow> make_sdl_window(std::string title,
                                                std::function<bool()> stop_requested) {
  return std::make_unique<SdlWindow>(std::move(title), std::move(stop_requested));
}

}  // namespace display
