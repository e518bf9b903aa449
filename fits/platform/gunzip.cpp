// Decompressing a gzip file into memory, through zlib.
#include "fits/platform/gunzip.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fits {

namespace {

// zlib's words for what went wrong, without the "<fd:N>: " it puts before
// them for a file it was handed open: the message names the file already.
std::string zlib_words(gzFile in) {
  int code = 0;
  std::string text = ::gzerror(in, &code);
  if (text.rfind("<fd:", 0) == 0) {
    const std::size_t end = text.find(">: ");
    if (end != std::string::npos) {
      text.erase(0, end + 3);
    }
  }
  return text;
}

}  // namespace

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
      *why = "cannot decompress it: " + zlib_words(in);
      ::gzclose(in);
      std::free(buffer);
      return false;
    }
    if (got == 0) {
      break;
    }
    used += static_cast<std::size_t>(got);
  }
  // zlib ends a stream cut short, its trailer too, as if it were whole and
  // says so only here.
  int code = Z_OK;
  ::gzerror(in, &code);
  if (::gzclose(in) != Z_OK || code != Z_OK) {
    std::free(buffer);
    *why = "cannot decompress it: the file ends before its gzip stream does";
    return false;
  }
  *memory = buffer;
  *bytes = used;
  return true;
}

}  // namespace fits
