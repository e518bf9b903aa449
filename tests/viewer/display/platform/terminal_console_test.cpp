#include "viewer/display/platform/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <sys/ioctl.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace display {
namespace {

// A pipe whose read end is the console's input.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close_writer();
    close(fds[0]);
  }
  void write_text(const std::string& s) {
    ASSERT_EQ(::write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  void close_writer() {
    if (fds[1] >= 0) {
      close(fds[1]);
      fds[1] = -1;
    }
  }
  int reader() const { return fds[0]; }
};

// A pseudo-terminal: the console reads the slave, the test types on the master.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    close(master);
    close(slave);
  }
  // NOLINTNEXTLINE(readability-make-member-function-const): it types on the terminal
  void type(const std::string& s) {
    ASSERT_EQ(::write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  termios mode() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave, &t), 0);
    return t;
  }
};

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

std::FILE* null_output() {
  return std::fopen("/dev/null", "w");
}

TEST(TerminalConsole, PendingKeyInAPipeIsNotConsumed) {
  Pipe in;
  std::FILE* out = null_output();
  {
    TerminalConsole console(in.reader(), out);
    EXPECT_FALSE(console.key_pending());  // writer open, nothing written
    in.write_text("k+");
    EXPECT_TRUE(console.key_pending());
    EXPECT_TRUE(console.key_pending());
    EXPECT_EQ(console.read_key(), 'k');
    EXPECT_EQ(console.read_key(), '+');
    EXPECT_FALSE(console.key_pending());
  }
  std::fclose(out);
}

TEST(TerminalConsole, EndOfInputCountsAsPendingAndReadsAtOnce) {
  Pipe in;
  std::FILE* out = null_output();
  {
    TerminalConsole console(in.reader(), out);
    in.write_text("a");
    in.close_writer();
    EXPECT_TRUE(console.key_pending());
    EXPECT_EQ(console.read_key(), 'a');
    EXPECT_TRUE(console.key_pending());
    EXPECT_EQ(console.read_key(), kEndOfInputKey);
    EXPECT_EQ(console.read_key(), kEndOfInputKey);
  }
  std::fclose(out);
}

TEST(TerminalConsole, ClosedOrUnreadableInputNeverWaits) {
  std::FILE* out = null_output();
  const int null_in = open("/dev/null", O_RDONLY);
  {
    TerminalConsole console(null_in, out);
    EXPECT_TRUE(console.key_pending());
    EXPECT_EQ(console.read_key(), kEndOfInputKey);
  }
  close(null_in);
  {
    TerminalConsole console(987, out);  // no such descriptor
    EXPECT_TRUE(console.key_pending());
    EXPECT_EQ(console.read_key(), kEndOfInputKey);
  }
  std::fclose(out);
}

TEST(TerminalConsole, TerminalKeysInRawModeAndTheModeComesBack) {
  Pty pty;
  std::FILE* out = null_output();
  const termios before = pty.mode();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    TerminalConsole console(pty.slave, out);
    EXPECT_EQ(pty.mode().c_lflag & (ICANON | ECHO), 0u);  // at once: nothing typed is echoed
    EXPECT_FALSE(console.key_pending());
    EXPECT_NE(pty.mode().c_lflag & ISIG, 0u);
    pty.type("k");
    EXPECT_TRUE(console.key_pending());
    EXPECT_TRUE(console.key_pending());
    EXPECT_EQ(console.read_key(), 'k');
    pty.type("\x1b[A\x1b[6~\x1b");
    EXPECT_EQ(console.read_key(), 0);
    EXPECT_EQ(console.read_key(), 72);
    EXPECT_TRUE(console.key_pending());  // the second code waits in the console
    EXPECT_EQ(console.read_key(), 0);
    EXPECT_EQ(console.read_key(), 81);
    EXPECT_EQ(console.read_key(), 27);  // Esc alone
    pty.type("\x1b[24~z");              // F12 has no code: dropped, z follows
    EXPECT_EQ(console.read_key(), 'z');
  }
  EXPECT_TRUE(same_mode(pty.mode(), before));
  std::fclose(out);
}

TEST(TerminalConsole, FirstInterruptRestoresTheTerminalAndStopsWaiting) {
  Pty pty;
  std::FILE* out = null_output();
  const termios before = pty.mode();
  struct sigaction original {};
  sigaction(SIGINT, nullptr, &original);
  {
    TerminalConsole console(pty.slave, out);
    EXPECT_FALSE(console.interrupted());
    EXPECT_FALSE(console.key_pending());
    EXPECT_EQ(pty.mode().c_lflag & (ICANON | ECHO), 0u);
    std::raise(SIGINT);
    // cppcheck-suppress unreachableCode ; the console's handler takes it and returns
    EXPECT_TRUE(same_mode(pty.mode(), before));
    EXPECT_TRUE(console.interrupted());
    EXPECT_TRUE(console.key_pending());
    EXPECT_EQ(console.read_key(), kQuitKey);
    EXPECT_TRUE(same_mode(pty.mode(), before));
  }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, original.sa_handler);
  {
    TerminalConsole fresh(pty.slave, out);
    EXPECT_FALSE(fresh.interrupted());
  }
  std::fclose(out);
}

TEST(TerminalConsole, ClearsOnlyATerminal) {
  Pipe captured;
  std::FILE* to_pipe = fdopen(dup(captured.fds[1]), "w");
  const int null_in = open("/dev/null", O_RDONLY);
  {
    TerminalConsole console(null_in, to_pipe);
    console.write("Press a key...");
    console.clear();
    console.write("done\n");
  }
  std::fclose(to_pipe);
  captured.close_writer();
  char buffer[64] = {};
  const ssize_t n = read(captured.reader(), buffer, sizeof buffer - 1);
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "Press a key...done\n");

  Pty pty;
  std::FILE* to_terminal = fdopen(dup(pty.slave), "w");
  {
    TerminalConsole console(null_in, to_terminal);
    console.clear();
  }
  std::fclose(to_terminal);
  char echoed[64] = {};
  const ssize_t m = read(pty.master, echoed, sizeof echoed - 1);
  EXPECT_EQ(std::string(echoed, m > 0 ? m : 0), "\x1b[H\x1b[2J");
  close(null_in);
}

// Job control needs a session: a leader that holds the pseudo-terminal as its
// controlling terminal, and the console in a process group of its own, which
// the leader puts in the foreground or the background when the test asks.
// The console process does what the viewer does with its window open: it
// makes the console and waits until an interrupt, then ends normally.
class JobSession {
 public:
  JobSession() {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(tcgetattr(slave_, &shell_mode_), 0);
    EXPECT_EQ(pipe(to_leader_), 0);
    EXPECT_EQ(pipe(from_leader_), 0);
    leader_ = fork();
    if (leader_ == 0) {
      run_leader();
    }
    close(to_leader_[0]);
    close(from_leader_[1]);
    EXPECT_EQ(::read(from_leader_[0], &console_, sizeof console_),
              static_cast<ssize_t>(sizeof console_));
  }
  ~JobSession() {
    if (!console_ended_) {
      kill(console_, SIGKILL);
    }
    close(to_leader_[1]);  // the leader ends when its commands end
    waitpid(leader_, nullptr, 0);
    close(from_leader_[0]);
    close(master_);
    close(slave_);
  }
  JobSession(const JobSession&) = delete;
  JobSession& operator=(const JobSession&) = delete;

  pid_t console() const { return console_; }
  // The terminal's mode before the console process started. Read later, it
  // may already be the console's key mode: the console takes the terminal
  // as soon as the leader has given it the foreground.
  const termios& shell_mode() const { return shell_mode_; }
  termios mode() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }
  bool in_key_mode() const { return (mode().c_lflag & (ICANON | ECHO)) == 0; }
  // Waits (up to a generous limit) until the terminal is in key mode.
  bool reaches_key_mode() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!in_key_mode()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // 'S' once the console process has stopped, 'E' once it has exited with
  // status 0, 'F' for any other end, 'T' if none of these came in time.
  char next_state() {
    const char state = ask('w');
    console_ended_ = console_ended_ || state == 'E' || state == 'F';
    return state;
  }
  void to_foreground() { EXPECT_EQ(ask('f'), 'k'); }
  void to_background() { EXPECT_EQ(ask('b'), 'k'); }

 private:
  char ask(char command) {
    char reply = 0;
    EXPECT_EQ(::write(to_leader_[1], &command, 1), 1);
    EXPECT_EQ(::read(from_leader_[0], &reply, 1), 1);
    return reply;
  }

  [[noreturn]] void run_leader() {
    close(to_leader_[1]);
    close(from_leader_[0]);
    close(master_);
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    std::signal(SIGTTOU, SIG_IGN);  // the leader hands the terminal over from the background
    const pid_t console = fork();   // cppcheck-suppress shadowFunction ; console() reads it back
    if (console == 0) {
      run_console();
    }
    setpgid(console, console);
    tcsetpgrp(slave_, console);
    if (::write(from_leader_[1], &console, sizeof console) != sizeof console) {
      _exit(1);
    }
    char command = 0;
    while (::read(to_leader_[0], &command, 1) == 1) {
      char reply = 'k';
      if (command == 'f') {
        tcsetpgrp(slave_, console);
      } else if (command == 'b') {
        tcsetpgrp(slave_, getpgrp());
      } else {
        reply = 'T';
        for (int i = 0; i < 20000 && reply == 'T'; ++i) {
          int status = 0;
          const pid_t got = waitpid(console, &status, WUNTRACED | WNOHANG);
          if (got == console) {
            reply = WIFSTOPPED(status)                              ? 'S'
                    : WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 'E'
                                                                    : 'F';
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
      }
      if (::write(from_leader_[1], &reply, 1) != 1) {
        _exit(1);
      }
    }
    _exit(0);
  }

  // NOLINTNEXTLINE(readability-make-member-function-const): it runs a process on the terminal
  [[noreturn]] void run_console() {
    std::signal(SIGTTOU, SIG_DFL);  // as a job started from a shell has it
    setpgid(0, 0);
    for (int i = 0; i < 20000 && tcgetpgrp(slave_) != getpgrp(); ++i) {
      // Until the leader has given this group the terminal.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::FILE* out = std::fopen("/dev/null", "w");
    {
      TerminalConsole console(slave_, out);  // cppcheck-suppress shadowFunction ; in the child
      while (!console.interrupted()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    std::exit(0);  // through the exit hooks, as the viewer ends
  }

  int master_ = -1;
  int slave_ = -1;
  int to_leader_[2] = {-1, -1};
  int from_leader_[2] = {-1, -1};
  pid_t leader_ = -1;
  pid_t console_ = -1;
  bool console_ended_ = false;
  termios shell_mode_{};
};

TEST(TerminalConsole, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
  JobSession job;
  const termios before = job.shell_mode();
  ASSERT_TRUE(job.reaches_key_mode());
  kill(job.console(), SIGTSTP);
  ASSERT_EQ(job.next_state(), 'S');
  EXPECT_TRUE(same_mode(job.mode(), before));
  kill(job.console(), SIGCONT);  // fg: still in the foreground
  EXPECT_TRUE(job.reaches_key_mode());
  // Stopped again and continued in the background (bg): the terminal stays
  // as the shell has it, and an interrupt there ends the run normally.
  kill(job.console(), SIGTSTP);
  ASSERT_EQ(job.next_state(), 'S');
  EXPECT_TRUE(same_mode(job.mode(), before));
  job.to_background();
  kill(job.console(), SIGCONT);
  kill(job.console(), SIGTERM);
  EXPECT_EQ(job.next_state(), 'E');
  EXPECT_TRUE(same_mode(job.mode(), before));
}

TEST(TerminalConsole, InTheBackgroundTheEndNeverStopsOnTheTerminal) {
  // Stopped where it cannot give the terminal back (SIGSTOP), then continued
  // in the background: ending there must not touch the foreground job's
  // terminal, which would stop the process (SIGTTOU) before its end.
  JobSession job;
  ASSERT_TRUE(job.reaches_key_mode());
  const termios held = job.mode();
  kill(job.console(), SIGSTOP);
  ASSERT_EQ(job.next_state(), 'S');
  job.to_background();
  kill(job.console(), SIGCONT);
  kill(job.console(), SIGTERM);
  EXPECT_EQ(job.next_state(), 'E');
  EXPECT_TRUE(same_mode(job.mode(), held));
}

TEST(TerminalConsole, KeyModeWaitsForTheForeground) {
  JobSession job;
  ASSERT_TRUE(job.reaches_key_mode());
  kill(job.console(), SIGTSTP);
  ASSERT_EQ(job.next_state(), 'S');
  const termios given_back = job.mode();
  job.to_background();
  kill(job.console(), SIGCONT);
  kill(job.console(), SIGTSTP);  // a stop while in the background leaves the terminal alone
  ASSERT_EQ(job.next_state(), 'S');
  EXPECT_TRUE(same_mode(job.mode(), given_back));
  job.to_foreground();
  kill(job.console(), SIGCONT);
  EXPECT_TRUE(job.reaches_key_mode());
  kill(job.console(), SIGTERM);
  EXPECT_EQ(job.next_state(), 'E');
  EXPECT_TRUE(same_mode(job.mode(), given_back));
}

}  // namespace
}  // namespace display
