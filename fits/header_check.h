// A look at every header of a FITS file before CFITSIO reads it, for the
// claims that would make it allocate without bound, loop or divide by zero:
// data sizes beyond what the file holds, tiles of no pixels, more tiles
// than the table of a compressed image has rows for, and integer keywords
// written as anything but integers (CFITSIO would truncate 0.5 to 0).
// Pure: reads the header blocks through the reader it is given; no CFITSIO.
#pragma once

#include <functional>
#include <optional>

#include "common/error.h"

namespace fits {

// Reads `count` bytes at `offset` into `out`; the number read (fewer at the
// end of the file).
using ReadAt = std::function<long(long long offset, long count, char* out)>;

// Why the file is not to be handed to CFITSIO; nothing when it may be.
// `size` is the file's size in bytes. A keyword given twice counts with its
// first value, as FITS readers take it. The reason names the HDU ("the
// primary HDU", "extension N") and holds printable ASCII only.
std::optional<common::Error> check_headers(const ReadAt& read_at, long long size);

}  // namespace fits
