// Runs a program as a user would, with its output captured in files, and
// the folders the tests work in.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace fits_test {

// A fresh folder under the temporary folder, removed with its contents at
// the end of the test.
class Scratch {
 public:
  const std::string& path() const { return folder_.path(); }
  std::string file(const std::string& name) const { return folder_.file(name); }
  // The names in a folder below this one, "." and ".." left out.
  std::vector<std::string> list(const std::string& folder) const;

 private:
  test_support::ScratchFolder folder_{"fits_test"};
};

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long peak_rss_kb = 0;  // the program's peak resident memory
};

// How a program is started, beyond the usual.
struct Launch {
  std::string cwd;          // its working folder; "" keeps the test's
  std::string stdout_path;  // its standard output; "" for a file of the test's
  bool stdout_closed = false;
};

struct Started {
  pid_t pid = -1;
  std::string out_path;
  std::string err_path;
};

// Starts program with args; standard input is /dev/null, output goes to
// files in `folder`; `env` entries ("NAME=value") are added to the
// environment in place of any of the same name (DISPLAY and WAYLAND_DISPLAY
// are always removed).
Started start(const std::string& program, const std::vector<std::string>& args,
              const std::string& folder, const std::vector<std::string>& env = {},
              const Launch& launch = {});
// Waits for it (at most `seconds`, then kills it and fails the test).
Outcome finish(const Started& started, int seconds = 60);
Outcome run(const std::string& program, const std::vector<std::string>& args,
            const std::string& folder, const std::vector<std::string>& env = {},
            const Launch& launch = {});

std::string read_file(const std::string& path);

// The program of that name in a folder of PATH, as a shell would find it;
// "" when there is none.
std::string program_on_path(const std::string& name);
// Waits until the file exists (at most `seconds`); false if it never came.
bool wait_for_file(const std::string& path, int seconds = 60);

}  // namespace fits_test
