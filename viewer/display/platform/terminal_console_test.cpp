/*
 * Checks the text console through real descriptors: a pipe, the null device or a pseudo-terminal
 * stands in for the keyboard, and what the console reads, prints or does to the terminal's modes
 * is compared with fixed values. The console lives in an inner scope in each test, so its
 * destructor has run before the modes and signal handlers are compared and before its output
 * stream is closed. The signal handlers are process-wide, so consoles follow one another and never
 * overlap.
 */
#include "viewer/display/platform/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace display {
namespace {

// A pipe whose read end is the console's input.
struct Pipe {
  // The -1 marks an end that is not open, which close_writer relies on to close the write end only
  // once, whether a test or the destructor calls it.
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
  // The slave starts with the system's default modes, because no settings are passed; tests take
  // those as the state to come back to.
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    close(master);
    close(slave);
  }
  void type(const std::string& s) {
    ASSERT_EQ(::write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  termios mode() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave, &t), 0);
    return t;
  }
};

// Compares the four flag words and the two non-canonical read settings, VMIN and VTIME. Line
// speeds and the other control characters are left out, so a change in those goes unnoticed here.
bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// The caller owns the stream and closes it after the console that writes to it is gone.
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
    // Asked twice before reading: a test that took a byte would lose the k, and the reads below
    // would not see k and then + in order.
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
    // The byte already in the pipe outlives the closed writer, so a must be read before the end of
    // input shows. The end then repeats on every read instead of being reported once.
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
  // Reading the null device gives end of file at once, unlike an empty pipe with an open writer.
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
  // The test needs a terminal that starts in canonical mode; otherwise the check that the old mode
  // comes back would prove nothing.
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    TerminalConsole console(pty.slave, out);
    EXPECT_EQ(pty.mode().c_lflag & (ICANON | ECHO), 0u);  // at once: nothing typed is echoed
    EXPECT_FALSE(console.key_pending());
    // ISIG must stay set so that Ctrl-C and Ctrl-Z still raise signals instead of arriving as
    // plain bytes.
    EXPECT_NE(pty.mode().c_lflag & ISIG, 0u);
    pty.type("k");
    EXPECT_TRUE(console.key_pending());
    EXPECT_TRUE(console.key_pending());
    EXPECT_EQ(console.read_key(), 'k');
    // Typed in one go: Up gives 0 then 72, Page Down gives 0 then 81, and the last Esc, with
    // nothing after it, must come out as 27 and not be held as the start of a sequence.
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
    // raise returns only after the handler has run on this thread, so the checks that follow need
    // no wait.
    std::raise(SIGINT);
    EXPECT_TRUE(same_mode(pty.mode(), before));
    EXPECT_TRUE(console.interrupted());
    EXPECT_TRUE(console.key_pending());
    EXPECT_EQ(console.read_key(), kQuitKey);
    // Reading after the interrupt must not switch the terminal to key mode again.
    EXPECT_TRUE(same_mode(pty.mode(), before));
  }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, original.sa_handler);
  {
    // An interrupt belongs to the console that received it; the next one starts without it.
    TerminalConsole fresh(pty.slave, out);
    EXPECT_FALSE(fresh.interrupted());
  }
  std::fclose(out);
}

TEST(TerminalConsole, ClearsOnlyATerminal) {
  Pipe captured;
  // The stream gets its own duplicate, since fclose closes the descriptor beneath it and Pipe
  // closes the original. With both closed, the read below ends even if nothing was written.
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

}  // namespace
}  // namespace display
