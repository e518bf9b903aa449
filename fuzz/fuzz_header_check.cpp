// Arbitrary bytes as a FITS file for the header check. The check must not
// crash or overflow (the sanitizers stop the run), must read only whole
// blocks inside the file, must give the same answer twice, and a refusal
// must name its HDU and hold printable ASCII only: it is printed on a
// terminal, and the header's bytes are the file's.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "fits/header_check.h"
#include "fuzz_support.h"

namespace {

std::optional<common::Error> check(const std::uint8_t* data, std::size_t size) {
  const auto file_size = static_cast<long long>(size);
  return fits::check_headers(
      [data, file_size](long long offset, long count, char* out) -> long {
        FUZZ_CHECK(offset >= 0 && offset % 2880 == 0);
        FUZZ_CHECK(count == 2880);
        FUZZ_CHECK(offset <= file_size - count);
        std::memcpy(out, data + offset, static_cast<std::size_t>(count));
        return count;
      },
      file_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<common::Error> why = check(data, size);
  const std::optional<common::Error> again = check(data, size);
  FUZZ_CHECK(why.has_value() == again.has_value());
  if (!why) {
    return 0;
  }
  FUZZ_CHECK(why->why == again->why);
  const std::string& text = why->why;
  FUZZ_CHECK(text.rfind("the primary HDU: ", 0) == 0 || text.rfind("extension ", 0) == 0);
  for (const char c : text) {
    FUZZ_CHECK(c >= 0x20 && c < 0x7f);
  }
  return 0;
}
