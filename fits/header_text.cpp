#include "fits/header_text.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "fits/command_line.h"

namespace fits {

namespace {

constexpr std::size_t kCard_bytes = 80;

// Whether the text holds a control character (below 0x20, or DEL), eight
// bytes at a time: a header of 50 000 cards prints about as fast as it can
// be copied. A word has a byte below 0x20 when (w - 0x20...) & ~w & 0x80...
// is not 0, and a DEL when w ^ 0x7f... has a zero byte.
bool has_control(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, text.data() + i, 8);
    const std::uint64_t del = w ^ (0x7f * kOnes);
    if (((((w - 0x20 * kOnes) & ~w) | ((del - kOnes) & ~del)) & kHighs) != 0) {
      return true;
    }
  }
  for (; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7f) {
      return true;
    }
  }
  return false;
}

// The card's length without its trailing spaces, eight bytes at a time
// while a whole eight are spaces.
std::size_t trimmed_length(std::string_view card) {
  static constexpr char kSpaces[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::size_t n = card.size();
  while (n >= 8 && std::memcmp(card.data() + n - 8, kSpaces, 8) == 0) {
    n -= 8;
  }
  while (n > 0 && card[n - 1] == ' ') {
    --n;
  }
  return n;
}

bool is_end_card(std::string_view card) {
  return card.substr(0, 3) == "END" &&
         card.substr(3, 5).find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

bool write_header_text(std::string_view header,
                       const std::function<bool(std::string_view)>& write) {
  // Pieces of about 64 KiB, which stay in the processor's cache between
  // being filled and being written.
  constexpr std::size_t kPiece_bytes = std::size_t{64} * 1024;
  std::string piece;
  piece.reserve(kPiece_bytes + 4 * kCard_bytes + 8);
  for (std::size_t at = 0; at < header.size(); at += kCard_bytes) {
    const std::string_view card = header.substr(at, kCard_bytes);
    const std::string_view line = card.substr(0, trimmed_length(card));
    if (has_control(line)) {
      piece += shown_name(std::string(line));
    } else {
      piece.append(line.data(), line.size());
    }
    piece += '\n';
    if (is_end_card(card)) {
      break;
    }
    if (piece.size() >= kPiece_bytes) {
      if (!write(piece)) {
        return false;
      }
      piece.clear();
    }
  }
  return piece.empty() || write(piece);
}

std::string header_text(std::string_view header) {
  std::string text;
  text.reserve(header.size() + header.size() / kCard_bytes + 1);
  write_header_text(header, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace fits
