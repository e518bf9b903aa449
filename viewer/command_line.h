// The viewer's command line: mode width height file min exp [header] [x y].
// Pure, but for the help text, which goes to the display it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "viewer/display/display.h"
#include "viewer/sample_layout.h"

namespace viewer {

struct Settings {
  ByteOrder mode = ByteOrder::kIntel;
  int width = 0;
  int height = 0;
  const char* file = "";
  int min = 0;
  int exp = 0;
  std::int32_t header_bytes = 0;  // 0..65535
  int x = 0;
  int y = 0;
};

// The settings for 6 to 9 arguments after the program name; nothing for
// any other count, which asks for the help screens. Numbers go through the
// 32-bit decimal conversion and keep their low 16 bits (signed; the header
// unsigned).
std::optional<Settings> parse_command_line(int argc, char** argv);

// The file argument (the fourth) as the command line gives it, whatever the
// count of the others; "" when there is none.
const char* file_argument(int argc, char** argv);

// The two help screens, with the wait for a key between them (the key is
// left pending). False when an interrupt (Ctrl-C) ended the wait instead of
// a key: the second screen is then not shown.
bool show_help(display::Display& screen, int argc);

// The tests made before graphics start: an error whose why is the line to
// print (status 0), or nothing when the settings can be shown.
std::optional<common::Error> check_settings(const Settings& settings);

}  // namespace viewer
