// A look at every header of a FITS file before CFITSIO reads it, for the
// claims that would make it allocate without bound, loop or divide by zero:
// data sizes beyond what the file holds, tiles of no pixels, more tiles
// than the table of a compressed image has rows for.
// Pure: reads the header blocks through the reader it is given; no CFITSIO.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace fits {

// Reads `count` bytes at `offset` into `out`; the number read (fewer at the
// end of the file).
using ReadAt = std::function<long(long long offset, long count, char* out)>;

// The reason the file is not to be handed to CFITSIO, or "" when it may be.
// `size` is the file's size in bytes.
std::string check_headers(const ReadAt& read_at, long long size);

}  // namespace fits
