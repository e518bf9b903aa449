// The floor of reading a file's bytes once on every core: the file mapped
// and summed as 64-bit words, a band of it a thread. What any program that
// looks at every byte of a frame in the page cache cannot beat.
#pragma once

#include <string>

namespace bench_support {

// Seconds to sum the file's bytes on `threads` threads (0: one a core), or
// a negative number when it cannot be mapped.
double parallel_read_seconds(const std::string& path, unsigned threads = 0);

}  // namespace bench_support
