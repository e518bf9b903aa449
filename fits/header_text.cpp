#include "fits/header_text.h"

#include <algorithm>
#include <string>

#include "fits/command_line.h"

namespace fits {

namespace {

constexpr std::size_t kCard_bytes = 80;

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

}  // namespace

std::string header_text(std::string_view header) {
  std::string text;
  text.reserve(header.size() + header.size() / kCard_bytes);
  for (std::size_t at = 0; at < header.size(); at += kCard_bytes) {
    const std::string_view card = header.substr(at, kCard_bytes);
    const std::size_t last = card.find_last_not_of(' ');
    const std::string_view line =
        last == std::string_view::npos ? card.substr(0, 0) : card.substr(0, last + 1);
    if (has_control(line)) {
      text += shown_name(std::string(line));
    } else {
      text += line;
    }
    text += '\n';
    if (card.substr(0, 3) == "END" &&
        card.substr(3, 5).find_first_not_of(' ') == std::string_view::npos) {
      break;
    }
  }
  return text;
}

}  // namespace fits
