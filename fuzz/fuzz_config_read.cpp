// Arbitrary file contents as ccd_info.cfg. The read must not crash, must
// hold exactly the bytes of the file in the record (0xFF past its end), and
// must succeed exactly when the last word is the sum of the other seven.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "camera/ccd_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::scratch_dir() + "/ccd_info.cfg";
  fuzz::write_file(path, data, size);

  // The 32 bytes the reader should see, and their checksum, done here
  // independently of the module.
  std::uint8_t bytes[camera::kConfig_bytes]{};
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    bytes[i] = i < size ? data[i] : 0xFF;
  }
  std::uint32_t words[camera::kConfigWords]{};
  for (int n = 0; n < camera::kConfigWords; ++n) {
    words[n] = static_cast<std::uint32_t>(bytes[4L * n]) |
               static_cast<std::uint32_t>(bytes[4L * n + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[4L * n + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[4L * n + 3]) << 24;
  }
  std::uint32_t sum = 0;
  for (int n = 0; n < camera::kConfigWords - 1; ++n) {
    sum += words[n];
  }
  const bool matches = sum == words[camera::kConfigWords - 1];

  camera::ccd_config record;
  const std::optional<common::Error> error = camera::ccd_config_read(record, path.c_str());
  FUZZ_CHECK(error.has_value() != matches);
  // A mismatch is said in four lines.
  FUZZ_CHECK(matches || std::count(error->why.begin(), error->why.end(), '\n') == 4);
  for (int n = 0; n < camera::kConfigWords; ++n) {
    FUZZ_CHECK(static_cast<std::uint32_t>(camera::config_word(record, n)) == words[n]);
  }
  FUZZ_CHECK(static_cast<std::uint32_t>(camera::ccd_config_checksum(record)) == sum);
  return 0;
}
