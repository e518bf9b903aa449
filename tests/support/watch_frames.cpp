// Presses keys in a window and reports the frames the window showed for each
// (DISPLAY from the environment).
//
// Usage: watch_frames WINDOW_ID X Y KEY:RRGGBB...
// For each KEY (an X keysym name) in turn: presses it, then records every
// frame the window gets until its pixel (X, Y) shows the colour RRGGBB (hex).
// Prints one line per key: the key, then each frame's arrival in ms after
// the key was sent. Exit status 0 when every key got its colour, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/window_probe.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::printf("usage: watch_frames WINDOW_ID X Y KEY:RRGGBB...\n");
    return 1;
  }
  const unsigned long window = std::strtoul(argv[1], nullptr, 0);
  const int x = std::atoi(argv[2]);
  const int y = std::atoi(argv[3]);
  const char* display_name = std::getenv("DISPLAY");
  window_probe::WindowProbe probe(display_name != nullptr ? display_name : "");
  if (!probe.ok() || window == 0 || !probe.watch(window)) {
    std::printf("watch_frames: cannot watch window %s\n", argv[1]);
    return 1;
  }
  for (int i = 4; i < argc; ++i) {
    const char* colon = std::strchr(argv[i], ':');
    if (colon == nullptr) {
      std::printf("watch_frames: %s is not KEY:RRGGBB\n", argv[i]);
      return 1;
    }
    const std::string key(argv[i], static_cast<std::size_t>(colon - argv[i]));
    const auto rgb = static_cast<std::uint32_t>(std::strtoul(colon + 1, nullptr, 16));
    const window_probe::KeyAnswer answer =
        probe.answer_to_key(key, x, y, rgb, std::chrono::milliseconds(30000));
    std::printf("%s", key.c_str());
    for (const double ms : answer.frames_ms) {
      std::printf(" %.3f", ms);
    }
    std::printf("\n");
    if (!answer.complete) {
      std::printf("watch_frames: %s never showed %06X at (%d, %d)\n", key.c_str(), rgb, x, y);
      return 1;
    }
  }
  return 0;
}
