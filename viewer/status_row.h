// The status row at the top of the graphics screen.
// Pure: text in, text out.
#pragma once

#include <string>
#include <string_view>

namespace viewer {

// The fixed text at the right-hand end of the status row.
inline constexpr std::string_view kStatusText = "Morvik  + cursor  - quit";
static_assert(kStatusText.size() == 24);

inline constexpr int kStatusRowChars = 80;

// `left` padded with blanks so that the fixed text ends in column 80; a
// `left` too long for that loses blanks first and is then cut at column
// 80, so the row never spills onto the next text row.
std::string status_row(std::string_view left);

}  // namespace viewer
