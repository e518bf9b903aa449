// Converts a PC console font (PSF version 1 or 2, already decompressed, on
// standard input) into a C++ source file holding an 8 x 16 glyph table
// indexed by Latin-1 code, for viewer/display/font/font.h.
//
// PSF1: 2 magic bytes 36 04, a mode byte (bit 0: 512 glyphs instead of 256;
//   bits 1 and 2: a unicode table follows), the glyph height in bytes; then
//   the glyphs, one byte per row. The unicode table lists, for each glyph in
//   turn, little-endian 16-bit code points ending with FFFF; FFFE starts
//   sequences of combining characters, which are skipped.
// PSF2: magic 72 b5 4a 86, then little-endian 32-bit version, header size,
//   flags (bit 0: unicode table), glyph count, bytes per glyph, height,
//   width. The unicode table holds UTF-8 code points per glyph, ending with
//   byte FF; FE starts sequences.
//
// Usage: psf_to_cpp OUTPUT.cpp < font.psf
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kHeight = 16;

struct Font {
  int glyph_count = 0;
  int bytes_per_row = 1;
  int width = 8;
  int height = 0;
  std::vector<std::uint8_t> glyphs;       // glyph_count * height * bytes_per_row
  std::map<std::uint32_t, int> glyph_of;  // code point -> glyph
  bool has_unicode = false;
};

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

bool parse_psf1(const std::vector<std::uint8_t>& d, Font& font) {
  if (d.size() < 4) {
    return false;
  }
  const int mode = d[2];
  font.glyph_count = (mode & 1) != 0 ? 512 : 256;
  font.height = d[3];
  font.width = 8;
  font.bytes_per_row = 1;
  const std::size_t glyph_bytes = static_cast<std::size_t>(font.glyph_count) * font.height;
  if (d.size() < 4 + glyph_bytes) {
    return false;
  }
  font.glyphs.assign(d.begin() + 4, d.begin() + 4 + static_cast<long>(glyph_bytes));
  if ((mode & 6) == 0) {
    return true;
  }
  font.has_unicode = true;
  std::size_t at = 4 + glyph_bytes;
  for (int g = 0; g < font.glyph_count && at + 1 < d.size(); ++g) {
    bool in_sequence = false;
    while (at + 1 < d.size()) {
      const std::uint32_t cp = d[at] | static_cast<std::uint32_t>(d[at + 1]) << 8;
      at += 2;
      if (cp == 0xFFFF) {
        break;
      }
      if (cp == 0xFFFE) {
        in_sequence = true;
      } else if (!in_sequence) {
        font.glyph_of.emplace(cp, g);
      }
    }
  }
  return true;
}

// One UTF-8 code point starting at d[at]; advances `at`.
std::uint32_t utf8(const std::vector<std::uint8_t>& d, std::size_t& at) {
  const std::uint8_t lead = d[at++];
  int extra = 0;
  std::uint32_t cp = lead;
  if (lead >= 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else if (lead >= 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  }
  for (; extra > 0 && at < d.size(); --extra) {
    cp = cp << 6 | (d[at++] & 0x3F);
  }
  return cp;
}

bool parse_psf2(const std::vector<std::uint8_t>& d, Font& font) {
  if (d.size() < 32) {
    return false;
  }
  const std::uint32_t header_bytes = le32(d, 8);
  const std::uint32_t flags = le32(d, 12);
  font.glyph_count = static_cast<int>(le32(d, 16));
  const std::uint32_t bytes_per_glyph = le32(d, 20);
  font.height = static_cast<int>(le32(d, 24));
  font.width = static_cast<int>(le32(d, 28));
  font.bytes_per_row = (font.width + 7) / 8;
  if (bytes_per_glyph != static_cast<std::uint32_t>(font.height * font.bytes_per_row) ||
      font.glyph_count <= 0 || font.glyph_count > 65536) {
    return false;
  }
  const std::size_t glyph_bytes = static_cast<std::size_t>(font.glyph_count) * bytes_per_glyph;
  if (d.size() < header_bytes + glyph_bytes) {
    return false;
  }
  font.glyphs.assign(d.begin() + static_cast<std::ptrdiff_t>(header_bytes),
                     d.begin() + static_cast<std::ptrdiff_t>(header_bytes + glyph_bytes));
  if ((flags & 1) == 0) {
    return true;
  }
  font.has_unicode = true;
  std::size_t at = header_bytes + glyph_bytes;
  for (int g = 0; g < font.glyph_count && at < d.size(); ++g) {
    bool in_sequence = false;
    while (at < d.size()) {
      if (d[at] == 0xFF) {
        ++at;
        break;
      }
      if (d[at] == 0xFE) {
        ++at;
        in_sequence = true;
        continue;
      }
      const std::uint32_t cp = utf8(d, at);
      if (!in_sequence) {
        font.glyph_of.emplace(cp, g);
      }
    }
  }
  return true;
}

// The glyph shown for Latin-1 code `code`, or -1 for a blank cell.
int glyph_for(const Font& font, int code) {
  const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
  if (!font.has_unicode) {
    return control ? -1 : (code < font.glyph_count ? code : -1);
  }
  if (control) {
    return -1;
  }
  for (std::uint32_t cp :
       {static_cast<std::uint32_t>(code), 0xFFFDu, static_cast<std::uint32_t>('?')}) {
    auto it = font.glyph_of.find(cp);
    if (it != font.glyph_of.end()) {
      return it->second;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: psf_to_cpp OUTPUT.cpp < font.psf\n");
    return 2;
  }
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(std::cin.rdbuf())),
                                 std::istreambuf_iterator<char>());
  Font font;
  bool ok = false;
  if (data.size() >= 2 && data[0] == 0x36 && data[1] == 0x04) {
    ok = parse_psf1(data, font);
  } else if (data.size() >= 4 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A &&
             data[3] == 0x86) {
    ok = parse_psf2(data, font);
  }
  if (!ok) {
    std::fprintf(stderr, "psf_to_cpp: input is not a PSF font\n");
    return 1;
  }
  if (font.height != kHeight || font.width > 8) {
    std::fprintf(stderr, "psf_to_cpp: need an 8 x 16 font, got %d x %d\n", font.width, font.height);
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Generated by psf_to_cpp from a console font; do not edit.\n"
               "#include \"viewer/display/font/font.h\"\n\n"
               "namespace display {\n\n"
               "const std::uint8_t kConsoleFont[kFontGlyphs][kFontRows] = {\n");
  for (int code = 0; code < 256; ++code) {
    const int g = glyph_for(font, code);
    std::fprintf(out, "    {");
    for (int row = 0; row < kHeight; ++row) {
      unsigned bits = 0;
      if (g >= 0) {
        const std::size_t at = (static_cast<std::size_t>(g) * kHeight + row) *
                               static_cast<std::size_t>(font.bytes_per_row);
        bits = font.glyphs[at];
      }
      std::fprintf(out, "0x%02X%s", bits, row + 1 < kHeight ? ", " : "");
    }
    std::fprintf(out, "},  // %d\n", code);
  }
  std::fprintf(out, "};\n\n}  // namespace display\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
