// Starting Morvik: the one beside this program or on PATH, in place of this
// process, or as a child while a temporary view waits to be removed.
#pragma once

#include <string>
#include <vector>

namespace fits {

// The Morvik in the same folder as this program's executable, else "Morvik"
// to be looked up on PATH.
std::string morvik_program();

// Replaces this process with Morvik. Returns only on failure, saying why.
std::string exec_morvik(const std::string& program, const std::vector<std::string>& args);

// While one exists, SIGINT, SIGTERM and SIGHUP no longer end this process:
// they are noted, and passed on to the Morvik that run_morvik started.
class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  // The last of those signals received, or 0.
  static int received();
};

// Runs Morvik as a child and waits for it (under a SignalGuard, passing the
// signals on). Its exit status, 128 + n when signal n ended it, 127 when it
// could not be started; 128 + n without starting it when signal n came first.
int run_morvik(const std::string& program, const std::vector<std::string>& args);

// A new private folder (mode 0700) under $TMPDIR, else /tmp, removed with
// the files named in it when this object goes.
class TempFolder {
 public:
  // Empty path() and *why set on failure.
  explicit TempFolder(std::string* why);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  // A file in the folder, to be removed with it.
  std::string file(const std::string& name);

 private:
  std::string path_;
  std::vector<std::string> files_;
};

}  // namespace fits
