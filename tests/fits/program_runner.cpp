/*
 * Launches a child process with its output sent to files, waits for it under a deadline and hands
 * back its exit status, captured text and peak memory. One call to start builds the child's
 * environment, arguments and descriptors and returns the pid with the two capture paths; finish
 * polls that pid, reaps it and only then reads the files. Each Started should go to finish once,
 * since the pid is gone after it has been reaped. The remaining helpers look up a program, read a
 * file whole, list a folder and wait for a file to appear.
 */
#include "program_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;  // NOLINT(readability-redundant-declaration): unistd.h has it for GNU only

namespace fits_test {

// The order is whatever the directory iterator gives, so sort before comparing with a fixed list.
// A folder that does not exist throws.
std::vector<std::string> Scratch::list(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(file(folder))) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t from = 0;
  for (;;) {
    // For "/usr/bin:/bin" the first colon is at 8, giving "/usr/bin"; the search resumes at 9,
    // finds no colon and takes "/bin" as the last folder.
    const std::size_t colon = folders.find(':', from);
    const std::string folder =
        folders.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    // An empty PATH entry means the current folder.
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string::npos) {
      return "";
    }
    from = colon + 1;
  }
}

Started start(const std::string& program, const std::vector<std::string>& args,
              const std::string& folder, const std::vector<std::string>& env,
              const Launch& launch) {
  Started s;
  // Numbers the captures across the whole process, so several starts in one folder keep separate
  // files: out.1 and err.1, then out.2 and err.2.
  static int counter = 0;
  ++counter;
  s.out_path = folder + "/out." + std::to_string(counter);
  s.err_path = folder + "/err." + std::to_string(counter);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Only inherited entries are filtered here; a DISPLAY given in `env` is still added below.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) {
      continue;
    }
    // The name keeps its "=", so replacing PATH= leaves a variable such as PATH_X alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (std::any_of(env.begin(), env.end(),
                    [&](const std::string& e) { return e.rfind(name, 0) == 0; })) {
      continue;
    }
    environment.push_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  // The pointers refer into `environment`, which must not grow or change from here until the
  // spawn.
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& e : environment) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& a : argv_text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (launch.stdout_closed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    // With a stdout_path given, out_path is never created and the outcome's `out` is empty.
    posix_spawn_file_actions_addopen(
        &actions, 1, launch.stdout_path.empty() ? s.out_path.c_str() : launch.stdout_path.c_str(),
        O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, s.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Added after the opens, so relative output paths still resolve against the test's own working
  // folder.
  if (!launch.cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());
  }
  const int error =
      posix_spawn(&s.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself rather than setting errno.
  if (error != 0) {
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
  }
  return s;
}

Outcome finish(const Started& started, int seconds) {
  Outcome o;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    rusage usage{};
    // WNOHANG returns 0 while the child still runs; the call that reaps it fills in its final
    // usage.
    const pid_t done = ::wait4(started.pid, &status, WNOHANG, &usage);
    o.peak_rss_kb = usage.ru_maxrss;
    if (done == started.pid) {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(started.pid, SIGKILL);
      ::waitpid(started.pid, &status, 0);
      ADD_FAILURE() << "program did not end within " << seconds << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child killed by SIGKILL (9) gives 137, as a shell reports it.
  o.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  o.out = read_file(started.out_path);
  o.err = read_file(started.err_path);
  return o;
}

Outcome run(const std::string& program, const std::vector<std::string>& args,
            const std::string& folder, const std::vector<std::string>& env, const Launch& launch) {
  return finish(start(program, args, folder, env, launch));
}

// Existence is checked before the deadline, so a file already there succeeds even with `seconds`
// at 0. It may still be partly written when this returns.
bool wait_for_file(const std::string& path, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  struct stat info {};
  while (::stat(path.c_str(), &info) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace fits_test
