// Helpers for the viewer's tests: raw image files in a temporary folder, a
// run of the program on the in-memory drivers, and readers for the screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "viewer/display/display.h"
#include "viewer/display/memory_driver.h"
#include "viewer/image_file.h"

namespace viewer_test {

// A scratch folder named after the test, removed afterwards.
class TempDir {
 public:
  TempDir();
  std::string file(const std::string& name) const { return scratch_.file(name); }

 private:
  test_support::ScratchFolder scratch_;
};

// Writes `header_bytes` bytes of 0xA5, then `rows` rows of `width` samples
// sample(i, j), high byte first when `motorola`; `extra_samples` more
// samples of row `rows` follow (a partial last row).
void write_image(const std::string& path, int width, int rows,
                 const std::function<int(int, int)>& sample, bool motorola = false,
                 int header_bytes = 0, int extra_samples = 0);

// One run of morvik_main on memory drivers.
struct ViewerRun {
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen{console, window};
  int status = -1;
  viewer::RowReads reads = viewer::RowReads::kAuto;

  explicit ViewerRun(int open_result = display::kGraphicsOk) : window(open_result) {}
  int operator()(const std::vector<std::string>& args);  // args after the name
  const std::string& text() const { return console.text(); }
};

// The 80 characters of text row `row` (1-based) of a framebuffer, read back
// by matching each 8 x 16 cell against the console font (colour 15 on 0);
// a cell that matches no glyph reads as '\x01'.
std::string text_row(const std::uint8_t* pixels, int row);
inline std::string text_row(const display::VgaScreen& s, int row) {
  return text_row(s.pixels.data(), row);
}

// Checks the image window against `colour(i, j)` for the image pixels
// inside width x height: every pixel of rows 19..479 and all columns. Row
// 19 is the separator (colour 15), rows y + drawn_rows on and column 639
// and row 479 colour 0. Returns "" or the first difference.
std::string check_window(const std::uint8_t* pixels, int x, int y, int width, int height,
                         const std::function<int(int, int)>& colour, int drawn_rows = 459);

// A sample whose colour with min 0 and exp 12 is a hash of (i, j), so any
// misplaced pixel shows.
int hashed_colour(int i, int j);
int hashed_sample(int i, int j);

}  // namespace viewer_test
