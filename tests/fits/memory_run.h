// morvik-fits run in this process, on the in-memory console and window:
// what it prints, its status, and what it showed.
#pragma once

#include <string>
#include <vector>

#include "program_runner.h"
#include "viewer/display/display.h"
#include "viewer/display/memory_driver.h"

namespace fits_test {

struct MemoryRun {
  // `open_result` is what the window's open gives: kGraphicsOk or a BGI
  // error code.
  explicit MemoryRun(int open_result = display::kGraphicsOk) : window(open_result) {}

  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen{console, window};
  // The window title of each screen the run asked for.
  std::vector<std::string> titles;

  // morvik_fits_main with `args` (those after the program's name): its
  // status, and what it wrote to its output and error streams.
  Outcome operator()(const std::vector<std::string>& args);
};

// One run on fresh memory drivers, for the cases that only read what it
// prints.
Outcome run_in_memory(const std::vector<std::string>& args);

}  // namespace fits_test
