// The window systems and the pixel path offered to SDL, from the environment.
#include "viewer/display/platform/window_system_choice.h"

#include <sys/stat.h>

#include <cctype>

namespace display {

std::string video_drivers_to_offer(const char* chosen, const char* xdg_runtime_dir) {
  struct stat info {};
  const bool wayland_usable = xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/' &&
                              ::stat(xdg_runtime_dir, &info) == 0 && S_ISDIR(info.st_mode);
  if (chosen == nullptr || chosen[0] == '\0') {
    return wayland_usable ? "x11,wayland" : "x11";
  }
  std::string offered;
  // Takes one name per turn, keeping the user's order; a list without a further comma empties rest
  // and ends the loop.
  std::string_view rest = chosen;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string name(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    for (char& c : name) {
      // tolower is undefined for negative values, which a plain char may hold, hence the cast.
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Commas around both sides make only whole names match, so a repeat is dropped:
    // "X11,dummy,x11" gives "x11".
    if ((name == "x11" || (name == "wayland" && wayland_usable)) &&
        ("," + offered + ",").find("," + name + ",") == std::string::npos) {
      offered += (offered.empty() ? "" : ",") + name;
    }
  }
  return offered;
}

bool framebuffer_acceleration_off(std::string_view driver, const char* user_setting) {
  // Any value counts as the user's choice, even an empty one.
  return driver == "x11" && user_setting == nullptr;
}

}  // namespace display
