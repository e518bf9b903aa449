// The terminal's modes set and restored, text written, keys read.
#include "viewer/display/platform/terminal_console.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viewer/display/platform/pc_keys.h"

namespace display {

namespace {

// How long key_pending waits for a key before it says there is none.
constexpr int kPendingWait_ms = 5;
// How long read_key waits in one go before it looks at the interrupt flag.
constexpr int kReadSlice_ms = 100;
// A terminal sends an escape sequence in one write, so its bytes follow the
// Esc at once; an Esc key pressed alone has nothing behind it.
constexpr int kSequenceGap_ms = 25;
constexpr std::size_t kLongestSequence_bytes = 16;
// read_one_key found a key that has no PC code and dropped it.
constexpr int kNoCode = -1;

// What the signal handlers need: plain values, written only where a handler
// cannot be running at the same time or with sig_atomic_t stores.
struct TerminalState {
  volatile std::sig_atomic_t interrupts = 0;
  volatile std::sig_atomic_t key_mode_wanted = 0;  // until the console goes or an interrupt
  volatile std::sig_atomic_t raw_active = 0;       // `saved` is to be put back on `fd`
  int fd = -1;
  termios saved{};
};
TerminalState g_terminal;

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
struct sigaction g_previous_actions[std::size(kHandledSignals)];
bool g_console_exists = false;

// Every handled signal, blocked while the state above changes outside them.
sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kHandledSignals) {
    sigaddset(&set, sig);
  }
  return set;
}

// True unless another process group of our session has the terminal. A
// terminal that is not our controlling terminal has no job control, so it
// counts as ours.
bool in_foreground(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground == -1 || foreground == getpgrp();
}

// Sets `mode` on the terminal from the foreground only. SIGTTOU stays
// blocked meanwhile, so that a move to the background between the test and
// the change cannot stop the process.
void set_mode_in_foreground(const termios& mode) {
  if (!in_foreground(g_terminal.fd)) {
    return;
  }
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &ttou, &before);
  tcsetattr(g_terminal.fd, TCSANOW, &mode);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Non-canonical, no-echo input (signals, ISIG, stay on so Ctrl-C still
// interrupts). TCSANOW, not TCSAFLUSH: keys already typed stay unread.
termios key_mode_of(const termios& mode) {
  termios raw = mode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Puts the terminal back as it was. In the background the terminal belongs
// to the foreground job, whose modes are not ours to change; the saved modes
// then stay for a return to the foreground.
void restore_terminal() {
  if (g_terminal.raw_active != 0 && in_foreground(g_terminal.fd)) {
    set_mode_in_foreground(g_terminal.saved);
    g_terminal.raw_active = 0;
  }
}

// Key mode, if it is wanted and the process is in the foreground. The modes
// to put back later are those found now (after a stop the shell may have
// changed them), unless the terminal was never given back.
void key_mode_if_foreground() {
  if (g_terminal.key_mode_wanted == 0 || !in_foreground(g_terminal.fd)) {
    return;
  }
  if (g_terminal.raw_active == 0) {
    if (tcgetattr(g_terminal.fd, &g_terminal.saved) != 0) {
      return;
    }
    g_terminal.raw_active = 1;
  }
  set_mode_in_foreground(key_mode_of(g_terminal.saved));
}

extern "C" void on_terminal_signal(int sig);

void install_handler(int sig) {
  struct sigaction action {};
  action.sa_handler = on_terminal_signal;
  action.sa_mask = handled_signals();
  // An interrupt ends a read of the terminal at once (no SA_RESTART). A stop
  // and a continue are only to be noticed, by whatever the window system's
  // libraries are doing at the time too.
  action.sa_flags = sig == SIGTSTP || sig == SIGCONT ? SA_RESTART : 0;
  sigaction(sig, &action, nullptr);
}

extern "C" void on_terminal_signal(int sig) {
  const int saved_errno = errno;
  if (sig == SIGTSTP) {
    // Stop as the default action would, with the terminal given back first.
    restore_terminal();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    std::raise(SIGTSTP);  // stopped here until SIGCONT
    // cppcheck-suppress unreachableCode ; raise returns once the process goes on
    install_handler(SIGTSTP);
    key_mode_if_foreground();
    errno = saved_errno;
    return;
  }
  if (sig == SIGCONT) {
    key_mode_if_foreground();
    errno = saved_errno;
    return;
  }
  g_terminal.key_mode_wanted = 0;
  restore_terminal();
  if ((sig == SIGINT || sig == SIGTERM) && g_terminal.interrupts == 0) {
    g_terminal.interrupts = 1;
    errno = saved_errno;
    return;
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

extern "C" void restore_terminal_at_exit() {
  g_terminal.key_mode_wanted = 0;
  restore_terminal();
}

// Key mode until the console goes, the program exits or an interrupt
// arrives: switching back and forth between key tests would let a key typed
// in between be echoed. In the background the terminal is left alone, and
// key mode starts when the process is brought to the foreground (SIGCONT).
void enter_raw_input(int fd) {
  if (g_terminal.raw_active != 0) {
    return;
  }
  const sigset_t handled = handled_signals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &handled, &before);
  g_terminal.fd = fd;
  g_terminal.key_mode_wanted = 1;
  key_mode_if_foreground();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool g_exit_hook_installed = false;

// Whether the terminal named by TERM takes the clear sequence: not when it
// is "dumb" or names none.
bool terminal_type_clears(const char* term) {
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

TerminalConsole::TerminalConsole(int input_fd, std::FILE* output)
    : input_fd_(input_fd),
      output_(output),
      input_is_terminal_(isatty(input_fd) == 1),
      output_is_terminal_(isatty(fileno(output)) == 1),
      terminal_clears_(terminal_type_clears(std::getenv("TERM"))) {
  g_terminal.interrupts = 0;
  g_terminal.key_mode_wanted = 0;
  g_terminal.raw_active = 0;
  if (!g_console_exists) {
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
      sigaction(kHandledSignals[i], nullptr, &g_previous_actions[i]);
      // A program started with Ctrl-Z ignored is not to be stopped by it.
      if (kHandledSignals[i] != SIGTSTP || g_previous_actions[i].sa_handler != SIG_IGN) {
        install_handler(kHandledSignals[i]);
      }
    }
    g_console_exists = true;
  }
  if (!g_exit_hook_installed) {
    std::atexit(restore_terminal_at_exit);
    g_exit_hook_installed = true;
  }
  // Keys typed before the program asks for one are not echoed either (they
  // wait, as in the PC's keyboard buffer).
  if (input_is_terminal_) {
    enter_raw_input(input_fd_);
  }
}

TerminalConsole::~TerminalConsole() {
  g_terminal.key_mode_wanted = 0;
  restore_terminal();
  std::fflush(output_);
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &g_previous_actions[i], nullptr);
  }
  g_console_exists = false;
}

void TerminalConsole::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), output_);
  if (output_is_terminal_) {
    std::fflush(output_);
  }
}

void TerminalConsole::clear() {
  if (!output_is_terminal_) {
    return;
  }
  if (terminal_clears_) {
    // Cursor home, then erase the whole display.
    std::fputs("\x1b[H\x1b[2J", output_);
  } else {
    // A terminal that cannot clear: the line ends and a blank line follows.
    std::fputs("\n\n", output_);
  }
  std::fflush(output_);
}

bool TerminalConsole::interrupted() const {
  return g_terminal.interrupts != 0;
}

bool TerminalConsole::byte_within(int wait_ms) {
  pollfd p{input_fd_, POLLIN, 0};
  const int rc = poll(&p, 1, wait_ms);
  // End of input, a hang-up or a bad descriptor all count: reading then
  // returns at once.
  return rc > 0 && p.revents != 0;
}

bool TerminalConsole::key_pending() {
  if (interrupted() || !pending_codes_.empty()) {
    return true;
  }
  std::fflush(output_);
  if (input_is_terminal_) {
    enter_raw_input(input_fd_);
  }
  return byte_within(kPendingWait_ms) || interrupted();
}

int TerminalConsole::read_byte_waiting() {
  for (;;) {
    if (interrupted()) {
      return kQuitKey;
    }
    if (!byte_within(kReadSlice_ms)) {
      continue;
    }
    unsigned char byte = 0;
    const ssize_t n = ::read(input_fd_, &byte, 1);
    if (n == 1) {
      return byte;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    return kEndOfInputKey;
  }
}

int TerminalConsole::read_key() {
  for (;;) {
    if (!pending_codes_.empty()) {
      const int code = pending_codes_.front();
      pending_codes_.pop_front();
      return code;
    }
    std::fflush(output_);
    if (input_is_terminal_ && !interrupted()) {
      enter_raw_input(input_fd_);
    }
    const int code = read_one_key();
    if (code != kNoCode) {
      return code;
    }
  }
}

int TerminalConsole::read_one_key() {
  const int first = read_byte_waiting();
  if (first != kEscapeCode || !input_is_terminal_ || interrupted()) {
    return first;
  }
  // An Esc on a terminal may start the sequence of a key without a character.
  std::string after;
  while (after.size() < kLongestSequence_bytes && byte_within(kSequenceGap_ms)) {
    unsigned char byte = 0;
    if (::read(input_fd_, &byte, 1) != 1) {
      break;
    }
    after.push_back(static_cast<char>(byte));
    if (decode_terminal_sequence(after).length == after.size()) {
      break;
    }
  }
  const TerminalKey key = decode_terminal_sequence(after);
  int result = kEscapeCode;
  if (key.length > 0) {
    const PcCodes codes = pc_codes_for_key(KeyPress{key.key, false});
    // A key with no code here is dropped whole.
    result = codes.count > 0 ? codes.code[0] : kNoCode;
    for (std::size_t i = 1; i < codes.count; ++i) {
      pending_codes_.push_back(codes.code[i]);
    }
  }
  // Bytes typed after the key stay for the next reads.
  for (std::size_t i = key.length; i < after.size(); ++i) {
    pending_codes_.push_back(static_cast<unsigned char>(after[i]));
  }
  return result;
}

}  // namespace display
