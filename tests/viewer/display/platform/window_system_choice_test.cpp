/*
 * Checks two decisions made from environment-style strings, where a null pointer means unset. The
 * first builds the comma-separated list of video drivers to offer from the user's choice and the
 * runtime folder, and Wayland stays in it only if that folder is usable. The second tells whether
 * framebuffer acceleration is to be turned off for a driver.
 */
#include "viewer/display/platform/window_system_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/scratch_folder.h"

namespace display {
namespace {

TEST(WindowSystemChoice, WaylandOnlyWithAnAbsoluteExistingFolder) {
  const test_support::ScratchFolder scratch("window_choice");
  const std::string& folder = scratch.path();
  const std::string file = scratch.file("plain");
  const std::string link = scratch.file("link");
  // Creates an empty regular file, so that this path is absolute and exists, and is turned down
  // only for not being a folder.
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);

  struct Case {
    const char* value;
    const char* drivers;
  };
  const Case cases[] = {
      {nullptr, "x11"},
      {"", "x11"},
      {".", "x11"},  // a folder, but named relative to wherever the program runs
      {"/no/such/folder", "x11"},
      {file.c_str(), "x11"},
      {folder.c_str(), "x11,wayland"},
      {link.c_str(), "x11,wayland"},  // a link to a folder is a folder
  };
  for (const Case& c : cases) {
    EXPECT_EQ(video_drivers_to_offer(nullptr, c.value), c.drivers)
        << (c.value == nullptr ? "(unset)" : c.value);
  }
  EXPECT_EQ(video_drivers_to_offer("", folder.c_str()), "x11,wayland");  // empty: not chosen
}

// A driver the user chose is used only if it shows a window; Wayland only
// with a runtime folder, however it was chosen.
TEST(WindowSystemChoice, OnlyChosenDriversThatShowAWindow) {
  const test_support::ScratchFolder scratch("window_choice");
  const char* usable = scratch.path().c_str();
  struct Case {
    const char* chosen;
    const char* runtime_dir;
    const char* drivers;
  };
  // Names match whole and in either case, and come out in lower case, in the user's order and
  // without repeats. Names that fail are dropped one by one: "wayland,x11" with a relative folder
  // leaves "x11". If none is left the result is empty, with no fallback to the default list.
  const Case cases[] = {
      {"x11", nullptr, "x11"},
      {"X11", nullptr, "x11"},
      {"wayland", usable, "wayland"},
      {"Wayland", usable, "wayland"},
      {"wayland", nullptr, ""},
      {"wayland", "/no/such/folder", ""},
      {"wayland,x11", usable, "wayland,x11"},
      {"wayland,x11", "relative", "x11"},
      {"evdev", usable, ""},
      {"offscreen", usable, ""},
      {"dummy", usable, ""},
      {"kmsdrm", usable, ""},
      {"KMSDRM", usable, ""},
      {"offscreen,x11,dummy", usable, "x11"},
      {"x11,x11", nullptr, "x11"},
      {"x11x", nullptr, ""},
      {",", nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(video_drivers_to_offer(c.chosen, c.runtime_dir), c.drivers)
        << c.chosen << " " << (c.runtime_dir == nullptr ? "(unset)" : c.runtime_dir);
  }
}

TEST(WindowSystemChoice, FramebufferAccelerationOffOnlyOnX11AndUnlessTheUserChose) {
  struct Case {
    const char* driver;
    const char* user;
    bool off;
  };
  // Only a null user value counts as no choice. An empty string or "0" is already a choice and
  // leaves the setting alone, unlike the driver list, where empty means not chosen.
  const Case cases[] = {
      {"x11", nullptr, true}, {"x11", "1", false},         {"x11", "0", false},
      {"x11", "", false},     {"wayland", nullptr, false}, {"wayland", "0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(framebuffer_acceleration_off(c.driver, c.user), c.off)
        << c.driver << " " << (c.user == nullptr ? "(unset)" : c.user);
  }
}

}  // namespace
}  // namespace display
