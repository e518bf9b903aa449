// A FITS header as --header prints it. Pure.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fits {

// The header's 80-character cards, one a line with its trailing spaces
// removed, up to and with the END card (all of them when there is none). A
// card holding control characters is shown as shown_name shows a name that
// holds them, so that a header cannot move the terminal's cursor or ring
// its bell.
std::string header_text(std::string_view header);

// The same text handed to `write` in pieces of about 64 KiB, for a header of
// many thousand cards; stops when `write` returns false, and returns false
// then.
bool write_header_text(std::string_view header, const std::function<bool(std::string_view)>& write);

}  // namespace fits
