// Signals held off for this thread while an object lives, taken when it
// ends: around a step that a signal must not cut short (a new file that
// would be left behind). pthread_sigmask, since the programs have threads.
// Touches the calling thread's signal mask only.
#pragma once

#include <pthread.h>
#include <signal.h>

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

}  // namespace common
