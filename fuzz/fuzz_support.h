// Helpers shared by the fuzz targets: a scratch folder for the files an
// input becomes, and a check that stops the run with a message, which
// libFuzzer then reports as a crash with the input that caused it.
// Touches only its own scratch folder under the temporary directory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/scratch_folder.h"

namespace fuzz {

// A folder made once per process under TMPDIR (or /tmp); the runs reuse it,
// and it is removed when the process exits normally.
inline const std::string& scratch_dir() {
  static const test_support::ScratchFolder folder("morvik_fuzz");
  return folder.path();
}

// Writes `size` bytes to `path`, replacing it.
inline void write_file(const std::string& path, const unsigned char* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::fail(__FILE__, __LINE__, #condition))
