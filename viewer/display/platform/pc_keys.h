// Keys as the PC's keyboard BIOS reports them.
//
// A printable character arrives as its ASCII code. A key without a character
// (arrows, Home, function keys, ...) arrives as two codes: 0, then the key's
// scan code. Enter, Esc, Backspace and Tab have control codes of their own.
//
// Window systems and terminals describe keys in their own terms; their drivers
// turn an event into a HostKey (which key, by position) or into typed text
// (which symbol), and this one table gives the PC codes for both. Characters
// come from typed text so that they follow the user's keyboard layout; keys
// without a character are taken by position.
//
// Pure: window system key facts in, PC key codes out.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "viewer/display/display.h"

namespace display {

inline constexpr int kEnterCode = 13;
inline constexpr int kEscapeCode = 27;
inline constexpr int kBackspaceCode = 8;
inline constexpr int kTabCode = 9;

enum class HostKey {
  kOther,  // a key whose meaning comes through typed text, or none at all
  kHome,
  kUp,
  kPageUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kEnter,
  kEscape,
  kBackspace,
  kTab,
  // The numeric keypad's digit and point keys: with Num Lock on they type
  // their character (which arrives as text); with it off they are the
  // cursor keys printed on them.
  kKeypad0,
  kKeypad1,
  kKeypad2,
  kKeypad3,
  kKeypad4,
  kKeypad5,
  kKeypad6,
  kKeypad7,
  kKeypad8,
  kKeypad9,
  kKeypadPoint,
  kKeypadEnter,
};

struct KeyPress {
  HostKey key = HostKey::kOther;
  bool num_lock = false;
};

// Up to two codes: one for a character or control key, two for an extended
// key (0 and the scan code).
struct PcCodes {
  std::array<int, 2> code{};
  std::size_t count = 0;
  friend bool operator==(const PcCodes&, const PcCodes&) = default;
};

// The codes for a key pressed; none for keys whose meaning comes as text.
PcCodes pc_codes_for_key(KeyPress press);

// The codes for one character of typed text: printable ASCII (32..126) as
// itself, anything else (non-ASCII, control characters) none.
PcCodes pc_codes_for_text(unsigned char byte);

// A terminal sends keys without a character as escape sequences. Given the
// bytes that followed an Esc (without it), the key they name and how many of
// them belong to it. {kOther, 0}: no sequence, so the Esc is the Esc key;
// {kOther, n}: a complete sequence for a key the PC has no code for here
// (F12, a modified arrow), to be dropped whole.
struct TerminalKey {
  HostKey key = HostKey::kOther;
  std::size_t length = 0;
  friend bool operator==(const TerminalKey&, const TerminalKey&) = default;
};
TerminalKey decode_terminal_sequence(std::string_view s);

}  // namespace display
