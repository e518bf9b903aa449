#include "viewer/display/platform/window_system_choice.h"

#include <sys/stat.h>

namespace display {

const char* video_drivers_to_offer(const char* xdg_runtime_dir) {
  struct stat info {};
  const bool usable = xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/' &&
                      ::stat(xdg_runtime_dir, &info) == 0 && S_ISDIR(info.st_mode);
  return usable ? "x11,wayland" : "x11";
}

bool framebuffer_acceleration_off(std::string_view driver, const char* user_setting) {
  return driver == "x11" && user_setting == nullptr;
}

}  // namespace display
