// Standard input and output for running program logic in memory: the input
// is a fixed text, the output is collected into a string.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace camera_test {

class Streams {
 public:
  explicit Streams(const std::string& input) : input_(input) {
    // fmemopen refuses a zero-sized buffer; an empty input is a buffer that
    // is at its end from the start.
    in =
        input_.empty() ? std::fopen("/dev/null", "r") : fmemopen(input_.data(), input_.size(), "r");
    out = open_memstream(&buffer_, &size_);
  }
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;
  ~Streams() {
    std::fclose(in);
    std::fclose(out);
    std::free(buffer_);
  }

  std::string output() {
    std::fflush(out);
    return std::string(buffer_, size_);
  }

  // The input not read yet.
  // NOLINTNEXTLINE(readability-make-member-function-const): it consumes the input
  std::string rest_of_input() {
    std::string rest;
    for (int c = std::getc(in); c != EOF; c = std::getc(in)) {
      rest.push_back(static_cast<char>(c));
    }
    return rest;
  }

  std::FILE* in = nullptr;
  std::FILE* out = nullptr;

 private:
  std::string input_;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace camera_test
