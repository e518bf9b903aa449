// The viewer's arguments read, checked and turned into settings; the help text.
#include "viewer/command_line.h"

#include <cstring>

#include "common/decimal.h"

namespace viewer {

namespace {

// Values outside 16 bits wrap instead of failing: 40000 becomes -25536 and 65536 becomes 0. The
// range tests in check_settings therefore see the wrapped number.
int int_argument(const char* text) {
  return common::low16_signed(common::decimal_int32(text));
}

}  // namespace

// The count alone decides what the arguments after the sixth mean: seven adds a header, eight adds
// x and y without a header, nine adds the header and then x and y. Values are not judged here;
// check_settings does that.
std::optional<Settings> parse_command_line(int argc, char** argv) {
  const int count = argc - 1;
  if (count < 6 || count > 9) {
    return std::nullopt;
  }
  Settings s;
  // Only an exact "M" selects Motorola; anything else, a lower-case "m" included, is taken as
  // Intel.
  s.mode = std::strcmp(argv[1], "M") == 0 ? ByteOrder::kMotorola : ByteOrder::kIntel;
  s.width = int_argument(argv[2]);
  s.height = int_argument(argv[3]);
  // The pointer goes into argv and the text is not copied, so the settings must not outlive argv.
  s.file = file_argument(argc, argv);
  s.min = int_argument(argv[5]);
  s.exp = int_argument(argv[6]);
  if (count == 7 || count == 9) {
    // Read as unsigned so that an offset never moves back before the start.
    s.header_bytes = common::low16_unsigned(common::decimal_int32(argv[7]));
  }
  if (count == 8) {
    s.x = int_argument(argv[7]);
    s.y = int_argument(argv[8]);
  } else if (count == 9) {
    // The header takes argv[7] here, which moves x and y one place on.
    s.x = int_argument(argv[8]);
    s.y = int_argument(argv[9]);
  }
  return s;
}

// argv[0] is the program name, so the fourth argument exists only from argc 5 on.
const char* file_argument(int argc, char** argv) {
  return argc > 4 ? argv[4] : "";
}

// The argc printed includes the program name, one more than the arguments typed.
bool show_help(display::Display& screen, int argc) {
  screen.printf("\n");
  screen.printf("Error: parameters (argc=%d)\n", argc);
  screen.printf("\n");
  screen.printf("Morvik is a viewer for integer (2 bytes) Motorola images, like VESKA.\n");
  screen.printf("\n");
  screen.printf("Usage: Morvik mode width height file min max [header] [x y]\n");
  screen.printf("\n");
  screen.printf("        mode: I or M for Intel or Motorala datas\n");
  screen.printf("        width: file's width (try 1024)\n");
  screen.printf("        height: file's height (try 14000)\n");
  screen.printf("        file: file to display\n");
  screen.printf("        min, exp: minimum and (max-min)=2^exp for Look Up Table (try 0 and 12)\n");
  screen.printf("        header: length of the header, in bytes (0 if none)\n");
  screen.printf("        x, y: upperleft corner coordinates to display\n");
  screen.printf("\n");
  screen.printf("Press a key...");
  // The key only ends the wait; it stays in the keyboard buffer.
  while (screen.kbhit() == 0) {
  }
  // The wait has no other way out than kbhit, so only this test tells an interrupt from a key.
  if (screen.quit_requested()) {
    return false;
  }
  screen.clrscr();
  screen.printf("  After or during displaying the image, press:\n");
  screen.printf("\n");
  screen.printf("          q, Q, or 4: go one screen to the left\n");
  screen.printf("          d, D, or 6: go one screen to the right\n");
  screen.printf("          z, Z, or 8: go one screen to the top\n");
  screen.printf("          x, X, or 2: go one screen to the bottom\n");
  screen.printf("          +: display cursor\n");
  screen.printf("          -: quit\n");
  screen.printf("\n");
  screen.printf("  In cursor mode, then press:\n");
  screen.printf("\n");
  screen.printf("          +: increase step's moving by 10\n");
  screen.printf("          -: decrease step's moving by 10\n");
  screen.printf("          4, 6, 8 or 2: move cursor\n");
  screen.printf("          any key: go back to display mode\n");
  screen.printf("\n\n");
  screen.printf("1992/03/10: as issued\n");
  screen.printf("1992/03/15: add width for reading file...\n");
  return true;
}

// The first failing test decides the message, so the order matters. Width 0 with x 0 is reported
// as x too big, because x >= width is tested before the sign of the width.
std::optional<common::Error> check_settings(const Settings& s) {
  // A width of exactly kMaxWidth passes.
  if (s.width > kMaxWidth) {
    return common::Error{"Error: size X too large.\n"};
  }
  if (s.x >= s.width) {
    return common::Error{"Error: x too big.\n"};
  }
  // Past the two tests above these would still leave no valid place in the
  // row buffer or the file.
  if (s.width <= 0) {
    // Reached only when x is below a width of zero or less, as with width -5 and x -10.
    return common::Error{"Error: width " + std::to_string(s.width) + " too small.\n"};
  }
  if (s.x < 0) {
    return common::Error{"Error: x " + std::to_string(s.x) + " negative.\n"};
  }
  if (s.y < 0) {
    return common::Error{"Error: y " + std::to_string(s.y) + " negative.\n"};
  }
  // Here 0 <= x < width <= kMaxWidth and y >= 0 hold.
  return std::nullopt;
}

}  // namespace viewer
