/*
 * Converts the configuration record to and from its 32-byte file image and guards it with a
 * checksum. Both directions reach the fields through config_word, which picks a word by its place
 * in kWordFields, and shifts fix the byte order whatever the host's own is. Writing stores
 * Checksum as it finds it, so a caller fills the other seven words, sets Checksum from
 * ccd_config_checksum and only then writes. Reading fills the record first and judges it
 * afterwards.
 */
#include "camera/ccd_config.h"

#include "camera/platform/config_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace camera {

namespace {

// This order is the file layout. Checksum has to stay last, because the sum covers every entry but
// the final one.
constexpr std::int32_t ccd_config::*kWordFields[kConfigWords] = {
    &ccd_config::Tag,          &ccd_config::Longitude,   &ccd_config::Latitude,
    &ccd_config::TimeZone,     &ccd_config::PortAddress, &ccd_config::SettleDelay,
    &ccd_config::ConvertDelay, &ccd_config::Checksum,
};

// The byte at `offset` of the file image: word offset / 4, low byte first.
std::uint8_t file_byte(const ccd_config& record, int offset) {
  const auto word = static_cast<std::uint32_t>(config_word(record, offset / 4));
  return static_cast<std::uint8_t>(word >> (8 * (offset % 4)));
}

void set_file_byte(ccd_config& record, int offset, std::uint8_t byte) {
  std::int32_t& word = config_word(record, offset / 4);
  const int shift = 8 * (offset % 4);
  auto bits = static_cast<std::uint32_t>(word);
  // Clears the one byte, then sets it, keeping the other three. Offset 21 is word 5 with shift 8,
  // so 0x12 stored over 0x00000034 gives 0x00001234.
  bits = (bits & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(byte) << shift);
  word = static_cast<std::int32_t>(bits);
}

using FileImage = std::array<std::uint8_t, kConfig_bytes>;

// A word in lower-case hexadecimal, without leading zeros, as %lx prints it.
std::string hexadecimal(std::uint32_t word) {
  // Eight digits hold 32 bits; the ninth place is for the terminating zero.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%lx", static_cast<unsigned long>(word));
  return digits;
}

FileImage file_image(const ccd_config& record) {
  FileImage image{};
  for (int offset = 0; offset < kConfig_bytes; ++offset) {
    image[static_cast<std::size_t>(offset)] = file_byte(record, offset);
  }
  return image;
}

}  // namespace

std::int32_t& config_word(ccd_config& record, int n) {
  return record.*kWordFields[n];
}

std::int32_t config_word(const ccd_config& record, int n) {
  return record.*kWordFields[n];
}

std::int32_t scaled_by_million(double value) {
  const long double product = static_cast<long double>(value) * 1000000.0L;
  // The product has to fit 32 signed bits, so the value must stay within about 2147 either way;
  // 180 gives 180 000 000.
  return static_cast<std::int32_t>(product);
}

std::int32_t ccd_config_checksum(const ccd_config& record) {
  // Summed unsigned because signed overflow is undefined. A Tag of 1 and a Longitude of -1 000 000
  // add up to -999 999 once converted back.
  std::uint32_t sum = 0;
  for (int n = 0; n < kConfigWords - 1; ++n) {
    sum += static_cast<std::uint32_t>(config_word(record, n));
  }
  return static_cast<std::int32_t>(sum);
}

std::optional<common::Error> ccd_config_write(const ccd_config& record, const char* name) {
  const FileImage image = file_image(record);
  return write_config_file(name, image);
}

std::optional<common::Error> ccd_config_read(ccd_config& record, const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    // Nothing has been stored yet, so the record keeps its earlier contents.
    return common::Error{};
  }
  for (int offset = 0; offset < kConfig_bytes; ++offset) {
    // Past the end getc gives EOF, whose low byte 0xFF is what gets stored.
    set_file_byte(record, offset, static_cast<std::uint8_t>(std::getc(file)));
  }
  std::fclose(file);
  // An empty file fails here: all its words read as 0xFFFFFFFF, and seven of them sum to
  // 0xFFFFFFF9.
  const auto computed = static_cast<std::uint32_t>(ccd_config_checksum(record));
  const auto stored = static_cast<std::uint32_t>(record.Checksum);
  if (computed == stored) {
    return std::nullopt;
  }
  // The four lines a mismatch is reported with.
  std::string lines = std::string("Error: reading config file '") + name + "'.\n";
  lines += "       Checksums did not match.\n";
  lines += "       Checksum in-memory = 0x" + hexadecimal(computed) + ".\n";
  lines += "       Checksum from file = 0x" + hexadecimal(stored) + ".\n";
  return common::Error{lines};
}

void ccd_config_dump(const ccd_config& record, std::FILE* out) {
  const auto address = reinterpret_cast<std::uintptr_t>(&record);
  std::fprintf(out, "Dumping CCD config @ %x\n", static_cast<unsigned>(address));
  for (int n = 0; n < kConfigWords; ++n) {
    std::fprintf(out, "  [%d] = %lx\n", n,
                 static_cast<unsigned long>(static_cast<std::uint32_t>(config_word(record, n))));
  }
}

double ccd_config_longitude(const ccd_config& record) {
  return static_cast<double>(record.Longitude / 1000000.0L);
}

double ccd_config_latitude(const ccd_config& record) {
  return static_cast<double>(record.Latitude / 1000000.0L);
}

double ccd_config_timezone(const ccd_config& record) {
  return static_cast<double>(record.TimeZone / 1000000.0L);
}

std::int16_t ccd_config_port(const ccd_config& record) {
  // Keeps the low 16 bits. A port above 0x7FFF comes out negative, so print_settings converts it
  // back to unsigned before printing.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(record.PortAddress));
}

std::int16_t ccd_config_settle_delay(const ccd_config& record) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(record.SettleDelay));
}

std::int16_t ccd_config_convert_delay(const ccd_config& record) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(record.ConvertDelay));
}

}  // namespace camera
