// Helpers shared by the fuzz targets: a scratch folder for the files an
// input becomes, and a check that stops the run with a message, which
// libFuzzer then reports as a crash with the input that caused it.
// Touches only its own scratch folder under the temporary directory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace fuzz {

// A folder made once per process under TMPDIR (or /tmp); the runs reuse it,
// and it is removed when the process exits normally.
inline const std::string& scratch_dir() {
  // The exit handler reads the name from a plain array, which outlives the
  // string below (destroyed first, having been made last).
  static char name[4096];
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/morvik_fuzz_XXXXXX";
    if (pattern.size() >= sizeof name || ::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::memcpy(name, pattern.c_str(), pattern.size() + 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(name, ignored);
    });
    return pattern;
  }();
  return dir;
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
