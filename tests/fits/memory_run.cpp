#include "memory_run.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "fits/morvik_fits.h"

namespace fits_test {

namespace {

// A stream whose bytes are read back once the run is over.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()) {
    if (file_ == nullptr) {
      throw std::runtime_error("tmpfile failed");
    }
  }
  ~CapturedStream() { std::fclose(file_); }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  std::FILE* get() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      bytes.append(buffer, n);
    }
    return bytes;
  }

 private:
  std::FILE* file_;
};

}  // namespace

Outcome MemoryRun::operator()(const std::vector<std::string>& args) {
  const CapturedStream out;
  const CapturedStream err;
  const fits::OpenScreen open_screen = [this](const std::string& title) {
    titles.push_back(title);
    // The drivers are the test's: the run lets go of the screen, not them.
    return std::shared_ptr<display::Display>(&screen, [](display::Display*) {});
  };
  Outcome outcome;
  outcome.status = fits::morvik_fits_main(args, open_screen, out.get(), err.get());
  outcome.out = out.text();
  outcome.err = err.text();
  return outcome;
}

Outcome run_in_memory(const std::vector<std::string>& args) {
  MemoryRun memory;
  return memory(args);
}

}  // namespace fits_test
