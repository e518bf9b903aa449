// The header blocks' claims checked against the file before CFITSIO sees it.
// Every sum and product of the header's numbers is checked for overflow:
// the numbers are the file's, and the file may be made to hurt.
#include "fits/header_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fits {

namespace {

using common::Error;
using common::Result;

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
  for (long long at = start; size - at >= kBlock; at += kBlock) {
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
      // A keyword given again keeps its first value.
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

// A value's text as a message may show it: printable ASCII as it is, any
// other byte as \xNN.
std::string shown_value(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
  }
  return shown;
}

// Whether the text is an integer as FITS writes one: an optional sign and
// decimal digits.
bool integer_form(const std::string& text) {
  const std::size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// The value of an integer in that form, when it fits in 64 bits.
std::optional<long long> integer_value(const std::string& text) {
  const bool negative = text[0] == '-';
  long long value = 0;
  // Built on the negative side, which holds one more value.
  for (std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0; at < text.size(); ++at) {
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_sub_overflow(value, text[at] - '0', &value)) {
      return std::nullopt;
    }
  }
  if (!negative && __builtin_sub_overflow(0LL, value, &value)) {
    return std::nullopt;
  }
  return value;
}

// The keyword's integer value; `fallback` when it is absent or has no
// value; an error naming it when its value is anything but an integer.
Result<long long> integer_or(const Header& h, const std::string& where, const std::string& name,
                             long long fallback) {
  const auto found = h.values.find(name);
  if (found == h.values.end() || found->second.empty()) {
    return fallback;
  }
  const std::string& text = found->second;
  if (!integer_form(text)) {
    return Error{where + ": " + name + " = " + shown_value(text) + ", not an integer"};
  }
  const std::optional<long long> value = integer_value(text);
  if (!value) {
    return Error{where + ": " + name + " = " + shown_value(text) + ", beyond 64 bits"};
  }
  return *value;
}

bool multiply(long long a, long long b, long long* out) {
  return !__builtin_mul_overflow(a, b, out);
}

// a / b rounded up, for a >= 0 and b >= 1, without overflow.
long long divide_up(long long a, long long b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

std::string hdu_name(long long index) {
  return index == 0 ? std::string("the primary HDU") : "extension " + std::to_string(index);
}

// Why a compressed image's keywords are not to be trusted.
std::optional<Error> check_compressed(const Header& h, const std::string& where) {
  const Result<long long> naxis = integer_or(h, where, "ZNAXIS", 0);
  if (!naxis) {
    return naxis.error();
  }
  if (*naxis < 0 || *naxis > 999) {
    return Error{where + ": ZNAXIS " + std::to_string(*naxis) + " out of range"};
  }
  long long tiles = 1;
  long long tile_pixels = 1;
  for (long long n = 1; n <= *naxis; ++n) {
    const std::string k = std::to_string(n);
    const Result<long long> length = integer_or(h, where, "ZNAXIS" + k, -1);
    if (!length) {
      return length.error();
    }
    if (*length < 0) {
      return Error{std::string(where).append(": ZNAXIS").append(k).append(" missing or negative")};
    }
    // A tile is a row of the image unless the header says otherwise.
    const Result<long long> tile =
        integer_or(h, where, "ZTILE" + k, n == 1 ? std::max(*length, 1LL) : 1);
    if (!tile) {
      return tile.error();
    }
    if (*tile < 1) {
      return Error{std::string(where)
                       .append(": ZTILE")
                       .append(k)
                       .append(" = ")
                       .append(std::to_string(*tile))
                       .append(", not a tile size")};
    }
    if (!multiply(tiles, divide_up(*length, *tile), &tiles) ||
        !multiply(tile_pixels, std::min(*tile, std::max(*length, 1LL)), &tile_pixels)) {
      return Error{where + ": more tiles than any file holds"};
    }
  }
  if (tile_pixels > kMaxTilePixels) {
    return Error{where + ": tiles of " + std::to_string(tile_pixels) + " pixels, above " +
                 std::to_string(kMaxTilePixels)};
  }
  const Result<long long> rows = integer_or(h, where, "NAXIS2", 0);
  if (!rows) {
    return rows.error();
  }
  if (tiles > *rows) {
    return Error{where + ": " + std::to_string(tiles) + " tiles claimed, the table holds " +
                 std::to_string(*rows)};
  }
  return std::nullopt;
}

// The bytes of data the header claims: (NAXIS1 x ... x NAXISn + PCOUNT) x
// GCOUNT x |BITPIX| / 8.
Result<long long> data_bytes(const Header& h, const std::string& where) {
  const Error too_much{where + ": the header claims more data than any file holds"};
  const Result<long long> bitpix = integer_or(h, where, "BITPIX", 0);
  if (!bitpix) {
    return bitpix.error();
  }
  const Result<long long> naxis = integer_or(h, where, "NAXIS", 0);
  if (!naxis) {
    return naxis.error();
  }
  if (*naxis < 0 || *naxis > 999) {
    return Error{where + ": NAXIS " + std::to_string(*naxis) + " out of range"};
  }
  long long pixels = *naxis == 0 ? 0 : 1;
  for (long long n = 1; n <= *naxis; ++n) {
    const std::string name = "NAXIS" + std::to_string(n);
    const Result<long long> length = integer_or(h, where, name, -1);
    if (!length) {
      return length.error();
    }
    if (*length < 0) {
      return Error{std::string(where).append(": ").append(name).append(" missing or negative")};
    }
    if (!multiply(pixels, *length, &pixels)) {
      return too_much;
    }
  }
  const Result<long long> pcount = integer_or(h, where, "PCOUNT", 0);
  if (!pcount) {
    return pcount.error();
  }
  const Result<long long> gcount = integer_or(h, where, "GCOUNT", 1);
  if (!gcount) {
    return gcount.error();
  }
  // |BITPIX| / 8 taken as |BITPIX / 8|, which holds for the most negative
  // number too.
  const long long pixel_bytes = *bitpix < 0 ? -(*bitpix / 8) : *bitpix / 8;
  long long bytes = 0;
  if (*pcount < 0 || *gcount < 0 || __builtin_add_overflow(pixels, *pcount, &bytes) ||
      !multiply(bytes, *gcount, &bytes) || !multiply(bytes, pixel_bytes, &bytes)) {
    return too_much;
  }
  return bytes;
}

}  // namespace

std::optional<Error> check_headers(const ReadAt& read_at, long long size) {
  long long at = 0;
  for (long long index = 0; at < size; ++index) {
    const Header h = read_header(read_at, at, size);
    if (!h.complete) {
      return std::nullopt;  // not a header this check reads: CFITSIO says what it is
    }
    const std::string where = hdu_name(index);
    const Result<long long> bytes = data_bytes(h, where);
    if (!bytes) {
      return bytes.error();
    }
    // The data follows the header; what the file holds after the header is
    // all it can have.
    const long long data_start = at + h.length;
    if (*bytes > size - data_start) {
      return Error{where + ": the header claims " + std::to_string(*bytes) +
                   " bytes of data, the file holds " +
                   std::to_string(std::max(0LL, size - data_start)) + " after it"};
    }
    const auto zimage = h.values.find("ZIMAGE");
    if (zimage != h.values.end() && zimage->second == "T") {
      if (std::optional<Error> why = check_compressed(h, where)) {
        return why;
      }
    }
    // The next header starts at the block after the data.
    long long padded = 0;
    if (!multiply(divide_up(*bytes, kBlock), kBlock, &padded) ||
        __builtin_add_overflow(data_start, padded, &at)) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace fits
