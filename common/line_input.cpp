// One line of typed input, cut at 255 characters.
#include "common/line_input.h"

namespace common {

bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  int c = std::getc(in);
  if (c == EOF) {
    return false;
  }
  while (c != EOF && c != '\n') {
    if (line.size() < kMaxLineChars) {
      line.push_back(static_cast<char>(c));
    }
    c = std::getc(in);
  }
  return true;
}

}  // namespace common
