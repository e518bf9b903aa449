// The start-up notice both camera utilities open with, and its pause. Touches
// only the streams it is given.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "common/error.h"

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
// leaving the rest of the typed line for the next read. An error ("Error:
// end of input") when the input has ended.
std::optional<common::Error> pause_for_return(std::FILE* in, std::FILE* out);

// The line a camera program prints when its input ends before an answer.
inline constexpr const char* kEndOfInput = "Error: end of input\n";

}  // namespace camera
