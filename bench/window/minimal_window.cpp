// The floor of the window benchmarks: the least an SDL program does to show
// a 640 x 480 window without OpenGL. It opens the window, fills its
// framebuffer with one grey and presents it; each key press then fills it
// with the other grey and presents again. Ends on a close request or SIGTERM.
#include <SDL.h>

namespace {

constexpr int kWidth_px = 640;
constexpr int kHeight_px = 480;
// The two greys the viewer's benchmark pages show: 15 and 8 of its ramp.
constexpr Uint8 kGreys[2] = {0xF3, 0x82};

void show(SDL_Window* window, int which) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) {
    return;
  }
  const Uint8 v = kGreys[which];
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, v, v, v));
  SDL_UpdateWindowSurface(window);
}

}  // namespace

int main() {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("minimal window", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, kWidth_px, kHeight_px, 0);
  if (window == nullptr) {
    return 1;
  }
  int which = 0;
  show(window, which);
  SDL_Event event;
  while (SDL_WaitEvent(&event) != 0 && event.type != SDL_QUIT) {
    if (event.type == SDL_KEYDOWN) {
      which = 1 - which;
      show(window, which);
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
      show(window, which);
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
