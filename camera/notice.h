// The start-up notice both camera utilities open with, and its pause. Touches
// only the streams it is given.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace camera {

struct Notice {
  const char* name;     // e.g. "KALDRONE"
  const char* version;  // e.g. "version 0.90,"
  std::array<const char*, 4> paragraphs;
};

extern const Notice kKaldroneNotice;
extern const Notice kSorvanteNotice;

// Prints the notice on `out`: "<name> <version>  <port_text>", the four
// paragraphs separated by empty lines, an empty line and the request to
// press Return.
void print_notice(const Notice& notice, const std::string& port_text, std::FILE* out);

// Waits for the operator: flushes `out` and reads one character of `in`,
// leaving the rest of the typed line for the next read. -1 when the input
// has ended, else 0.
int pause_for_return(std::FILE* in, std::FILE* out);

}  // namespace camera
