// The SDL2 window driver.
//
// The 640 x 480 screen of colour numbers is turned into 32-bit pixels through
// the attribute map and the DAC, copied to a streaming texture and drawn with
// SDL's software renderer, scaled by a whole number with nearest-pixel
// sampling and letterboxed in the window. Presenting costs a full-screen
// conversion, so it happens when the viewer waits for a key and, while it
// draws, at most every kPresentInterval_us from key_pending.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "viewer/display/platform/pc_keys.h"
#include "viewer/display/platform/sdl_window.h"
#include "viewer/display/platform/window_geometry.h"

namespace display {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::microseconds kPresentInterval_us{16000};
// read_key waits for events in slices this long, then asks stop_requested.
constexpr int kWaitSlice_ms = 50;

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
      : title_(std::move(title)), stop_requested_(std::move(stop_requested)) {}
  ~SdlWindow() override { close(); }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  int open(const VgaScreen& screen) override;
  void close() override;
  bool key_pending() override;
  int read_key() override;
  bool closed() const override { return closed_; }
  void set_title_source(TitleSource source) override;
  void refresh_title() override;

 private:
  bool stopping() const { return closed_ || (stop_requested_ && stop_requested_()); }
  void pump_events();
  void handle(const SDL_Event& event);
  void present();
  void push(const PcCodes& codes);
  std::optional<ScreenPoint> pointer_on_screen() const;

  std::string title_;
  std::function<bool()> stop_requested_;
  const VgaScreen* screen_ = nullptr;
  bool video_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint32_t> frame_;
  std::deque<int> keys_;
  bool closed_ = false;
  Clock::time_point last_present_{};
  // The title: what title_source_ says for where the pointer is, set only
  // when it changes.
  TitleSource title_source_;
  std::string shown_title_;
  std::optional<SDL_Point> pointer_;  // in window coordinates, while inside
};

int SdlWindow::open(const VgaScreen& screen) {
  close();
  closed_ = false;
  keys_.clear();
  SDL_LogSetOutputFunction(log_to_stdout, nullptr);
  // Without a display SDL would quietly fall back to an invisible offscreen
  // driver; unless the user chose a driver, ask for the real ones only.
  // A Wayland compositor's socket lives in XDG_RUNTIME_DIR: without it there
  // is none to reach, and the Wayland client library would complain about it
  // on standard error.
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER,
                std::getenv("XDG_RUNTIME_DIR") != nullptr ? "x11,wayland" : "x11");
  }
  // Interrupts are the terminal console's to handle.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return kGraphicsNotDetected;
  }
  video_started_ = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
      std::strcmp(driver, "dummy") == 0) {
    close();
    return kGraphicsNotDetected;
  }
  SDL_Rect usable{0, 0, kScreenWidthPx, kScreenHeightPx};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    usable = SDL_Rect{0, 0, kScreenWidthPx, kScreenHeightPx};
  }
  const int scale = window_scale_for_desktop(usable.w, usable.h);
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kScreenWidthPx * scale, kScreenHeightPx * scale,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ != nullptr) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_ != nullptr) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kScreenWidthPx, kScreenHeightPx);
  }
  if (texture_ == nullptr) {
    close();
    return kGraphicsNotDetected;
  }
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  SDL_StartTextInput();
  shown_title_ = title_;
  pointer_.reset();
  screen_ = &screen;
  frame_.assign(static_cast<std::size_t>(kScreenWidthPx) * kScreenHeightPx, 0xFF000000u);
  present();
  return kGraphicsOk;
}

void SdlWindow::close() {
  if (texture_ != nullptr) {
    SDL_DestroyTexture(texture_);
    texture_ = nullptr;
  }
  if (renderer_ != nullptr) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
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
  screen_ = nullptr;
}

void SdlWindow::push(const PcCodes& codes) {
  for (std::size_t i = 0; i < codes.count; ++i) {
    keys_.push_back(codes.code[i]);
  }
}

void SdlWindow::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      closed_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        closed_ = true;
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        present();
        refresh_title();  // the screen may have moved under the pointer
      } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
        pointer_.reset();
        refresh_title();
      }
      break;
    case SDL_MOUSEMOTION:
      pointer_ = SDL_Point{event.motion.x, event.motion.y};
      refresh_title();
      break;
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
    default:
      break;
  }
}

void SdlWindow::pump_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    handle(event);
  }
}

void SdlWindow::present() {
  if (screen_ == nullptr || texture_ == nullptr) {
    return;
  }
  std::uint32_t colours[kColourCount];
  for (int c = 0; c < kColourCount; ++c) {
    colours[c] = shown_argb(*screen_, c);
  }
  const std::size_t count = frame_.size();
  for (std::size_t i = 0; i < count; ++i) {
    frame_[i] = colours[screen_->pixels[i] & 0x0F];
  }
  SDL_UpdateTexture(texture_, nullptr, frame_.data(), kScreenWidthPx * 4);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  int output_w = 0;
  int output_h = 0;
  SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);
  const PixelRect where = letterbox(output_w, output_h);
  const SDL_Rect target{where.x_px, where.y_px, where.width_px, where.height_px};
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
  last_present_ = Clock::now();
}

std::optional<ScreenPoint> SdlWindow::pointer_on_screen() const {
  if (!pointer_ || window_ == nullptr) {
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
  return screen_point_at(
      static_cast<int>(static_cast<long long>(pointer_->x) * pixels_w / window_w),
      static_cast<int>(static_cast<long long>(pointer_->y) * pixels_h / window_h), pixels_w,
      pixels_h);
}

void SdlWindow::set_title_source(TitleSource source) {
  title_source_ = std::move(source);
  refresh_title();
}

void SdlWindow::refresh_title() {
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
  pump_events();
  if (Clock::now() - last_present_ >= kPresentInterval_us) {
    present();
  }
  return !keys_.empty() || stopping();
}

int SdlWindow::read_key() {
  pump_events();
  if (keys_.empty()) {
    present();  // the viewer is about to wait: show what it drew
  }
  for (;;) {
    pump_events();
    if (!keys_.empty()) {
      const int code = keys_.front();
      keys_.pop_front();
      return code;
    }
    if (stopping()) {
      return kQuitKey;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, kWaitSlice_ms) != 0) {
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
