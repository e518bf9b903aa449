// The 8 x 16 console font that text on the graphics screen is drawn with.
//
// The table is generated at build time from a PC console font (PSF) by
// psf_to_cpp. It is indexed by character code, read as Latin-1; each glyph
// is 16 rows of one byte, the most significant bit the leftmost pixel.
// Codes that the font has no glyph for show its replacement glyph; control
// codes are blank.
//
// Data only.
#pragma once

#include <cstdint>

namespace display {

inline constexpr int kFontGlyphs = 256;
inline constexpr int kFontRows = 16;

extern const std::uint8_t kConsoleFont[kFontGlyphs][kFontRows];

}  // namespace display
