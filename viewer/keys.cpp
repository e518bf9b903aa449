// A key as the viewer's loops read it: an extended key (0, then its scan code)
// becomes one code above 255.
#include "viewer/keys.h"

namespace viewer {

int read_key(display::Display& screen) {
  const int code = screen.getch();
  if (code == display::kExtendedKeyPrefix) {
    return 256 + screen.getch();
  }
  return code;
}

}  // namespace viewer
