// The text console on a terminal: what the viewer prints before the graphics
// screen starts and after it closes, and the keys it reads then.
//
// Output goes to the given stream, flushed at once when it is a terminal.
// Keys come from the given descriptor. A terminal is switched to
// non-canonical, no-echo input (key mode) when the console is made (for a
// program in the background, once it is brought to the foreground); it is
// put back as it was when the console is destroyed, when the program exits
// and from the signal handlers, so the terminal always comes back. Keys typed but not read
// stay in the terminal for whatever reads it next (the shell).
//
// Signals: the first SIGINT or SIGTERM puts the terminal back and marks the
// console interrupted (the viewer then leaves the way `-` does and prints its
// report); a second one, or SIGHUP or SIGQUIT, puts the terminal back and
// takes the signal's default action.
//
// Job control: Ctrl-Z (SIGTSTP) puts the terminal back before the process
// stops, and SIGCONT switches it to key mode again when the process is then
// in the foreground. A process in the background leaves the terminal to the
// job that is in the foreground: it never changes the modes there (the shell
// keeps its own), so it is never stopped for trying to (SIGTTOU).
//
// Only one console may exist at a time; it installs its handlers when made and
// puts the previous ones back when destroyed.
//
// Touches the terminal it is given (its modes and signals) and nothing else.
#pragma once

#include <cstdio>
#include <deque>
#include <string_view>

#include "viewer/display/display.h"

namespace display {

// What getch returns at the end of input (or when input cannot be read):
// Ctrl-Z, the end-of-file character.
inline constexpr int kEndOfInputKey = 26;

class TerminalConsole final : public Console {
 public:
  TerminalConsole(int input_fd, std::FILE* output);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void write(std::string_view text) override;
  // Clears the screen when the output is a terminal that can (TERM names
  // one and not "dumb"); on one that cannot, ends the line and leaves a
  // blank one; otherwise nothing, so redirected output holds no escape codes.
  void clear() override;
  // A key typed, a byte in a pipe or file, or the end of input. Waits a few
  // milliseconds when nothing is there, so a polling loop does not spin.
  bool key_pending() override;
  int read_key() override;
  bool interrupted() const override;

 private:
  int read_byte_waiting();
  int read_one_key();
  bool byte_within(int wait_ms);

  int input_fd_;
  std::FILE* output_;
  bool input_is_terminal_;
  bool output_is_terminal_;
  bool terminal_clears_;
  std::deque<int> pending_codes_;  // the scan code after a 0 already returned
};

}  // namespace display
