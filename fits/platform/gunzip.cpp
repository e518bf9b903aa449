// Decompressing a gzip file into memory, through zlib.
#include "fits/platform/gunzip.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fits {

bool gunzip(int fd, void** memory, std::size_t* bytes, std::string* why) {
  const int copy = ::dup(fd);
  gzFile in = copy >= 0 ? ::gzdopen(copy, "rb") : nullptr;
  if (in == nullptr) {
    if (copy >= 0) {
      ::close(copy);
    }
    *why = std::string("cannot decompress it: ") + std::strerror(errno);
    return false;
  }
  ::gzbuffer(in, 256 * 1024);
  std::size_t capacity = 0;
  std::size_t used = 0;
  char* buffer = nullptr;
  for (;;) {
    if (used == capacity) {
      if (capacity >= static_cast<std::size_t>(kMaxDecompressed_bytes)) {
        // One more byte says whether it goes on.
        char probe = 0;
        if (::gzread(in, &probe, 1) == 1) {
          ::gzclose(in);
          std::free(buffer);
          *why = "compressed as a whole, it holds more than " +
                 std::to_string(kMaxDecompressed_bytes >> 20) + " MB: decompress it first (gunzip)";
          return false;
        }
        break;
      }
      capacity = std::min<std::size_t>(std::max<std::size_t>(2 * capacity, 1 << 20),
                                       static_cast<std::size_t>(kMaxDecompressed_bytes));
      char* grown = static_cast<char*>(std::realloc(buffer, capacity));
      if (grown == nullptr) {
        ::gzclose(in);
        std::free(buffer);
        *why = "not enough memory to decompress it";
        return false;
      }
      buffer = grown;
    }
    const unsigned want = static_cast<unsigned>(std::min<std::size_t>(capacity - used, 1 << 24));
    const int got = ::gzread(in, buffer + used, want);
    if (got < 0) {
      int code = 0;
      *why = std::string("cannot decompress it: ") + ::gzerror(in, &code);
      ::gzclose(in);
      std::free(buffer);
      return false;
    }
    if (got == 0) {
      break;
    }
    used += static_cast<std::size_t>(got);
  }
  ::gzclose(in);
  *memory = buffer;
  *bytes = used;
  return true;
}

}  // namespace fits
