// Stand-in drivers until the terminal and window drivers land: text goes to
// standard output, keys come from standard input, and there is no graphics
// hardware.
#include <cstdio>

#include "viewer/display/platform/platform.h"

namespace display {

namespace {

class StdioConsole final : public Console {
 public:
  void write(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  void clear() override {}
  bool key_pending() override { return true; }
  int read_key() override {
    int c = std::getchar();
    return c == EOF ? '\r' : c;
  }
};

class NoWindow final : public GraphicsWindow {
 public:
  int open(const VgaScreen&) override { return kGraphicsNotDetected; }
  void close() override {}
  bool key_pending() override { return false; }
  int read_key() override { return kQuitKey; }
  bool closed() const override { return false; }
};

}  // namespace

Platform make_platform(const std::string&) {
  return Platform{std::make_unique<StdioConsole>(), std::make_unique<NoWindow>()};
}

}  // namespace display
