// Signals held off for this thread while an object lives, taken when it
// ends: around a step that a signal must not cut short (a new file that
// would be left behind, a file half written). pthread_sigmask, since the
// programs have threads. Touches the calling thread's signal mask only.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <initializer_list>

namespace common {

class SignalsHeld {
 public:
  explicit SignalsHeld(std::initializer_list<int> signals) {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : signals) {
      sigaddset(&held, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// Holds off every signal that ends a run from outside (Ctrl-C, a terminal's
// hang-up, a kill, a timer, a file size limit): they are taken when it ends.
// Faults the program causes itself are not held. SIGKILL cannot be held.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigfillset(&held);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
      sigdelset(&held, fault);
    }
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// Holds SIGXFSZ for as long as it lives, so that a write or a length that
// meets the file size limit (RLIMIT_FSIZE) comes back as an error (EFBIG)
// instead of ending the run in the middle of the file; the signal such a
// call raises is taken when it ends, since the error has said it. One that
// was already waiting (sent from outside) is left to end the run.
class FileSizeSignalHeld {
 public:
  FileSizeSignalHeld() {
    sigset_t size_signal = only_size_signal();
    ::pthread_sigmask(SIG_BLOCK, &size_signal, &before_);
    waiting_before_ = is_waiting();
  }
  ~FileSizeSignalHeld() {
    if (!waiting_before_ && is_waiting()) {
      const sigset_t size_signal = only_size_signal();
      const struct timespec now {};
      while (::sigtimedwait(&size_signal, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
  FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

 private:
  static sigset_t only_size_signal() {
    sigset_t size_signal;
    sigemptyset(&size_signal);
    sigaddset(&size_signal, SIGXFSZ);
    return size_signal;
  }
  static bool is_waiting() {
    sigset_t waiting;
    sigemptyset(&waiting);
    return ::sigpending(&waiting) == 0 && sigismember(&waiting, SIGXFSZ) == 1;
  }

  sigset_t before_{};
  bool waiting_before_ = false;
};

}  // namespace common
