// A file compressed as a whole with gzip, decompressed into memory.
// zlib only: reads the open file it is given.
#pragma once

#include <cstddef>
#include <string>

namespace fits {

// The most a file compressed as a whole may hold once decompressed: it is
// decompressed into memory.
inline constexpr long long kMaxDecompressed_bytes = 160LL << 20;

// Decompresses the gzip file on `fd` into a malloc'd buffer, refusing one
// that holds more than kMaxDecompressed_bytes, and one whose stream ends
// early or whose trailer (the CRC and length of the data) does not match.
bool gunzip(int fd, void** memory, std::size_t* bytes, std::string* why);

}  // namespace fits
