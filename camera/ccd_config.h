// The camera configuration record and its file, ccd_info.cfg: eight 32-bit
// signed words, little-endian, 32 bytes and nothing else. The camera software
// reads the site, the port address and the two busy-wait counts from it and
// trusts it only if the last word is the sum of the other seven. The record
// is pure; its write goes through platform/config_file, its read through stdio.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "common/error.h"

namespace camera {

inline constexpr const char* kConfigFileName = "ccd_info.cfg";

struct ccd_config {
  std::int32_t Tag = 0;           // always 1
  std::int32_t Longitude = 0;     // east longitude, DD.MMSSss times 1 000 000
  std::int32_t Latitude = 0;      // DD.MMSSss times 1 000 000
  std::int32_t TimeZone = 0;      // hours from UT, times 1 000 000
  std::int32_t PortAddress = 0;   // printer port I/O address, e.g. 0x378
  std::int32_t SettleDelay = 0;   // busy-wait count, high 16 bits 0
  std::int32_t ConvertDelay = 0;  // busy-wait count, high 16 bits 0
  std::int32_t Checksum = 0;      // sum of the words above, modulo 2^32

  friend bool operator==(const ccd_config&, const ccd_config&) = default;
};

inline constexpr int kConfigWords = 8;
inline constexpr int kConfig_bytes = 32;
static_assert(sizeof(ccd_config) == kConfig_bytes, "the record is exactly the 32-byte file");

// Word `n` (0 to 7) of the record, in file order.
std::int32_t& config_word(ccd_config& record, int n);
std::int32_t config_word(const ccd_config& record, int n);

// A real entered by the operator, as stored: value * 1 000 000.0 formed in
// extended precision and truncated toward zero (37.3 gives 37 299 999).
std::int32_t scaled_by_million(double value);

// Sum of words 0 to 6, wrapping at 32 bits.
std::int32_t ccd_config_checksum(const ccd_config& record);

// Writes the record's 32 bytes to `name` with write_config_file: the old
// file, or its absence, stays as it was on any failure, and the error says
// what failed.
std::optional<common::Error> ccd_config_write(const ccd_config& record, const char* name);

// Reads 32 bytes of `name` into `record` (a byte past the end of the file
// reads as 0xFF) and checks the checksum. Nothing when it matches; an error
// when the file cannot be opened, whose why is empty (the programs say no
// more of it than their own line), or when it does not match, whose why is
// the four lines that say so. The record holds what was read either way.
std::optional<common::Error> ccd_config_read(ccd_config& record, const char* name);

// Prints the record's address and its eight words in hexadecimal.
void ccd_config_dump(const ccd_config& record, std::FILE* out);

double ccd_config_longitude(const ccd_config& record);
double ccd_config_latitude(const ccd_config& record);
double ccd_config_timezone(const ccd_config& record);
std::int16_t ccd_config_port(const ccd_config& record);
std::int16_t ccd_config_settle_delay(const ccd_config& record);
std::int16_t ccd_config_convert_delay(const ccd_config& record);

}  // namespace camera
