#include "camera/config_report.h"

#include <cstdint>

namespace camera {

namespace {

// Whether the file holds bytes past the record: what no run of kaldrone
// writes, so another writer has added to it since. A file that no longer
// opens is not the one written either.
bool holds_more_than_a_record(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    return true;
  }
  const bool more = std::fseek(file, kConfig_bytes, SEEK_SET) != 0 || std::getc(file) != EOF;
  std::fclose(file);
  return more;
}

}  // namespace

std::optional<common::Error> read_back_config(ccd_config& record, const char* name,
                                              const ccd_config* expected) {
  constexpr const char* kNotRead = "Error: reading config file\n";
  if (std::optional<common::Error> error = ccd_config_read(record, name)) {
    return common::Error{error->why + kNotRead};
  }
  // Another writer's record verifies as well as ours, and so does ours with
  // another writer's bytes after it: neither is the file written.
  if (expected != nullptr && (record != *expected || holds_more_than_a_record(name))) {
    return common::Error{kNotRead};
  }
  return std::nullopt;
}

void print_settings(const ccd_config& record, std::FILE* out) {
  std::fputs("Config file Settings\n", out);
  std::fprintf(out, "  Latitude     : %lf\n", ccd_config_latitude(record));
  std::fprintf(out, "  Longitude    : %lf\n", ccd_config_longitude(record));
  std::fprintf(out, "  TimeZone     : %lf\n", ccd_config_timezone(record));
  std::fprintf(out, "  SettleDelay  : %d\n", ccd_config_settle_delay(record));
  std::fprintf(out, "  ConvertDelay : %d\n", ccd_config_convert_delay(record));
  // The port is a 16-bit value; shown as its four hexadecimal digits at most.
  std::fprintf(out, "  Port address : 0x%x\n",
               static_cast<unsigned>(static_cast<std::uint16_t>(ccd_config_port(record))));
}

}  // namespace camera
