// Line input from a stdio stream, one line of at most 255 characters.
// Reads only the stream it is given.
#pragma once

#include <cstdio>
#include <string>

namespace common {

inline constexpr std::size_t kMaxLineChars = 255;

// Reads one line from `in` into `line`, without its end of line. A line
// longer than 255 characters keeps its first 255; the rest of it, up to and
// including the end of line, is consumed and dropped so that it cannot be
// taken for the answer to the next question. Returns false when the input
// ended before any character of a new line could be read.
bool read_line(std::FILE* in, std::string& line);

}  // namespace common
