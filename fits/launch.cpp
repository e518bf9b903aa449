/*
 * Finds the Morvik executable and runs it either in place of this process or as a child that is
 * waited for. For the child case, a SignalGuard installs a handler that shares two globals with
 * run_morvik: the last signal noted and the PID to pass it on to. The guard has to exist before
 * run_morvik is called, since its constructor clears both. A TempFolder hands out paths for files
 * the child may read, and removes them when it goes, so it must outlive the run.
 */
#include "fits/launch.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fits {

namespace {

constexpr int kPassedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kNotStarted = 127;

// Written by the handler; the child's PID is set before signals are
// unblocked after the fork, so none is lost in between.
volatile sig_atomic_t g_received = 0;
volatile sig_atomic_t g_child = 0;
// One saved action for each entry of kPassedSignals, at the same index. There is a single set, so
// two guards must not overlap: the second would save the first's handler over the user's.
struct sigaction g_previous[3];

// A signal the terminal raised (Ctrl-C, hang-up) reaches Morvik too, since
// it shares the foreground process group; a second copy would be taken as
// an insistent second Ctrl-C. Only signals sent to this process alone are
// passed on.
extern "C" void on_passed_signal(int sig, siginfo_t* info, void*) {
  g_received = sig;
  const pid_t child = g_child;
  if (child > 0 && info->si_code != SI_KERNEL) {
    ::kill(child, sig);
  }
}

// The pointers lead into `program` and `args`, so both must outlive the result and stay unchanged.
// The null at the end is what exec stops at.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

void exec_program(const std::string& program, char** argv) {
  if (program.find('/') != std::string::npos) {
    ::execv(program.c_str(), argv);
  } else {
    ::execvp(program.c_str(), argv);
  }
}

sigset_t passed_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kPassedSignals) {
    sigaddset(&set, sig);
  }
  return set;
}

}  // namespace

std::string morvik_program() {
  char self[PATH_MAX];
  // readlink writes no terminating null, so the string is built from the length it returns.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string path(self, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      std::string beside = path.substr(0, slash + 1) + "Morvik";
      if (::access(beside.c_str(), X_OK) == 0) {
        return beside;
      }
    }
  }
  return "Morvik";
}

std::string exec_morvik(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv = argv_of(program, args);
  // Exec discards stdio's buffers with the old process image, so pending output is written first.
  std::fflush(nullptr);
  exec_program(program, argv.data());
  return std::strerror(errno);
}

SignalGuard::SignalGuard() {
  g_received = 0;
  g_child = 0;
  struct sigaction action {};
  action.sa_sigaction = on_passed_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  for (std::size_t i = 0; i < std::size(kPassedSignals); ++i) {
    ::sigaction(kPassedSignals[i], &action, &g_previous[i]);
  }
}

SignalGuard::~SignalGuard() {
  for (std::size_t i = 0; i < std::size(kPassedSignals); ++i) {
    ::sigaction(kPassedSignals[i], &g_previous[i], nullptr);
  }
  g_child = 0;
}

int SignalGuard::received() {
  return g_received;
}

int run_morvik(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv = argv_of(program, args);
  // Flushed before the fork, or the child would hold a copy of any unwritten output.
  std::fflush(nullptr);
  const sigset_t passed = passed_set();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &passed, &before);
  // Checked with the signals blocked, so none can slip in between this test and the fork. An
  // earlier SIGTERM (15) gives 143 and starts nothing.
  if (g_received != 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return 128 + g_received;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The child drops the handler while the signals are still blocked, so one sent to it early
    // ends it once unblocked.
    for (int sig : kPassedSignals) {
      ::signal(sig, SIG_DFL);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    exec_program(program, argv.data());
    const std::string message = "morvik-fits: " + program + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] ssize_t written = ::write(2, message.data(), message.size());
    ::_exit(kNotStarted);
  }
  if (child < 0) {
    // Kept at once, because the calls that follow may change errno.
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    std::fprintf(stderr, "morvik-fits: %s: %s\n", program.c_str(), std::strerror(error));
    return kNotStarted;
  }
  g_child = child;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  g_child = 0;
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

TempFolder::TempFolder(std::string* why) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
  // mkdtemp replaces the six X's in place, so on success the pattern is the folder's path.
  pattern += "/morvik-fits.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *why = "cannot make a temporary folder in " + pattern.substr(0, pattern.rfind('/')) + ": " +
           std::strerror(errno);
    return;
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  if (path_.empty()) {
    return;
  }
  // A listed file that was never created just fails to unlink. rmdir removes only an empty folder,
  // so a file not named through file() leaves it behind.
  for (const std::string& name : files_) {
    ::unlink(name.c_str());
  }
  ::rmdir(path_.c_str());
}

std::string TempFolder::file(const std::string& name) {
  files_.push_back(path_ + "/" + name);
  return files_.back();
}

}  // namespace fits
