// The header blocks' claims checked against the file before CFITSIO sees it.
#include "fits/header_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

namespace fits {

namespace {

constexpr long kBlock = 2880;
constexpr int kCard = 80;
// Pixels in one tile of a compressed image, at most: a tile is decompressed
// whole, in double precision at worst.
constexpr long long kMaxTilePixels = 16LL << 20;

struct Header {
  std::map<std::string, std::string> values;  // keyword -> value text
  long long length = 0;                       // bytes, in whole blocks
  bool complete = false;                      // END found
};

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

Header read_header(const ReadAt& read_at, long long start, long long size) {
  Header header;
  std::vector<char> block(kBlock);
  for (long long at = start; at + kBlock <= size; at += kBlock) {
    if (read_at(at, kBlock, block.data()) != kBlock) {
      return header;
    }
    header.length += kBlock;
    for (int c = 0; c < kBlock / kCard; ++c) {
      const std::string card(block.data() + static_cast<std::ptrdiff_t>(c) * kCard, kCard);
      const std::string name = trimmed(card.substr(0, 8));
      if (name == "END") {
        header.complete = true;
        return header;
      }
      if (card.compare(8, 2, "= ") != 0 || header.values.contains(name)) {
        continue;
      }
      std::string value = card.substr(10);
      if (trimmed(value).rfind('\'', 0) != 0) {
        const std::size_t comment = value.find('/');
        if (comment != std::string::npos) {
          value.resize(comment);
        }
      }
      header.values[name] = trimmed(value);
    }
  }
  return header;
}

// The keyword's whole-number value, if it has one.
bool integer(const Header& h, const std::string& name, long long* value) {
  const auto found = h.values.find(name);
  if (found == h.values.end() || found->second.empty()) {
    return false;
  }
  const char* text = found->second.c_str();
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0') {
    return false;
  }
  *value = v;
  return true;
}

long long integer_or(const Header& h, const std::string& name, long long fallback) {
  long long value = fallback;
  return integer(h, name, &value) ? value : fallback;
}

bool multiply(long long a, long long b, long long* out) {
  return !__builtin_mul_overflow(a, b, out);
}

std::string hdu_name(int index) {
  return index == 0 ? std::string("the primary HDU") : "extension " + std::to_string(index);
}

// Why a compressed image's keywords are not to be trusted, or "".
std::string check_compressed(const Header& h, const std::string& where) {
  const long long naxis = integer_or(h, "ZNAXIS", 0);
  if (naxis < 0 || naxis > 999) {
    return where + ": ZNAXIS " + std::to_string(naxis) + " out of range";
  }
  long long tiles = 1;
  long long tile_pixels = 1;
  for (long long n = 1; n <= naxis; ++n) {
    const std::string k = std::to_string(n);
    const long long length = integer_or(h, "ZNAXIS" + k, -1);
    if (length < 0) {
      return std::string(where).append(": ZNAXIS").append(k).append(" missing or negative");
    }
    const long long tile = integer_or(h, "ZTILE" + k, n == 1 ? std::max(length, 1LL) : 1);
    if (tile < 1) {
      return std::string(where)
          .append(": ZTILE")
          .append(k)
          .append(" = ")
          .append(std::to_string(tile))
          .append(", not a tile size");
    }
    if (!multiply(tiles, (length + tile - 1) / tile, &tiles) ||
        !multiply(tile_pixels, std::min(tile, std::max(length, 1LL)), &tile_pixels)) {
      return where + ": more tiles than any file holds";
    }
  }
  if (tile_pixels > kMaxTilePixels) {
    return where + ": tiles of " + std::to_string(tile_pixels) + " pixels, above " +
           std::to_string(kMaxTilePixels);
  }
  const long long rows = integer_or(h, "NAXIS2", 0);
  if (tiles > rows) {
    return where + ": " + std::to_string(tiles) + " tiles claimed, the table holds " +
           std::to_string(rows);
  }
  return "";
}

}  // namespace

std::string check_headers(const ReadAt& read_at, long long size) {
  long long at = 0;
  for (int index = 0; at < size; ++index) {
    const Header h = read_header(read_at, at, size);
    if (!h.complete) {
      return "";  // not a header this check reads: CFITSIO says what it is
    }
    const std::string where = hdu_name(index);
    const long long bitpix = integer_or(h, "BITPIX", 0);
    const long long naxis = integer_or(h, "NAXIS", 0);
    if (naxis < 0 || naxis > 999) {
      return where + ": NAXIS " + std::to_string(naxis) + " out of range";
    }
    long long pixels = naxis == 0 ? 0 : 1;
    for (long long n = 1; n <= naxis; ++n) {
      const long long length = integer_or(h, "NAXIS" + std::to_string(n), -1);
      if (length < 0) {
        return where + ": NAXIS" + std::to_string(n) + " missing or negative";
      }
      if (!multiply(pixels, length, &pixels)) {
        return where + ": the header claims more data than any file holds";
      }
    }
    const long long pcount = integer_or(h, "PCOUNT", 0);
    const long long gcount = integer_or(h, "GCOUNT", 1);
    long long bytes = 0;
    if (pcount < 0 || gcount < 0 || __builtin_add_overflow(pixels, pcount, &bytes) ||
        !multiply(bytes, gcount, &bytes) || !multiply(bytes, std::abs(bitpix) / 8, &bytes)) {
      return where + ": the header claims more data than any file holds";
    }
    const long long data_start = at + h.length;
    if (bytes > size - data_start) {
      return where + ": the header claims " + std::to_string(bytes) + " bytes of data, the file " +
             "holds " + std::to_string(std::max(0LL, size - data_start)) + " after it";
    }
    const auto zimage = h.values.find("ZIMAGE");
    if (zimage != h.values.end() && zimage->second == "T") {
      std::string why = check_compressed(h, where);
      if (!why.empty()) {
        return why;
      }
    }
    at = data_start + (bytes + kBlock - 1) / kBlock * kBlock;
  }
  return "";
}

}  // namespace fits
