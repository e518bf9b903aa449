// The one table from the window system's keys to the PC's key codes.
#include "viewer/display/platform/pc_keys.h"

#include <cstdint>

namespace display {

namespace {

// Translates key presses, typed bytes and terminal escape sequences towards the codes of a PC
// keyboard. In pc_codes_for_key a keypad digit or point is first either left to the text path or
// replaced by its cursor key, then looked up; typed bytes go through pc_codes_for_text. A terminal
// sequence is decoded only to a HostKey and a length, so that key still has to go through
// pc_codes_for_key to get its codes. Nothing keeps state between calls, and a count of 0 means no
// code.
constexpr PcCodes none() {
  return PcCodes{};
}
constexpr PcCodes one(int code) {
  // The unused second entry is set to 0 because the defaulted comparison of PcCodes looks at both
  // entries, whatever the count.
  return PcCodes{{code, 0}, 1};
}
constexpr PcCodes extended(int scan) {
  return PcCodes{{kExtendedKeyPrefix, scan}, 2};
}

// The keypad keys with Num Lock off are these cursor keys (7 Home, 8 Up,
// 9 PgUp, 4 Left, 6 Right, 1 End, 2 Down, 3 PgDn, 0 Ins, point Del; 5 has
// no cursor meaning).
HostKey keypad_cursor_key(HostKey key) {
  switch (key) {
    case HostKey::kKeypad0:
      return HostKey::kInsert;
    case HostKey::kKeypad1:
      return HostKey::kEnd;
    case HostKey::kKeypad2:
      return HostKey::kDown;
    case HostKey::kKeypad3:
      return HostKey::kPageDown;
    case HostKey::kKeypad4:
      return HostKey::kLeft;
    case HostKey::kKeypad6:
      return HostKey::kRight;
    case HostKey::kKeypad7:
      return HostKey::kHome;
    case HostKey::kKeypad8:
      return HostKey::kUp;
    case HostKey::kKeypad9:
      return HostKey::kPageUp;
    case HostKey::kKeypadPoint:
      return HostKey::kDelete;
    default:
      // Keypad 5 ends here, and pc_codes_for_key then gives no codes for it.
      return HostKey::kOther;
  }
}

bool is_keypad_character_key(HostKey key) {
  // The range test needs kKeypad0 to kKeypad9 to stay in a row in HostKey. kKeypadEnter is left
  // out, so it gives Enter whatever Num Lock says.
  return (key >= HostKey::kKeypad0 && key <= HostKey::kKeypad9) || key == HostKey::kKeypadPoint;
}

}  // namespace

PcCodes pc_codes_for_key(KeyPress press) {
  HostKey key = press.key;
  if (is_keypad_character_key(key)) {
    // With Num Lock on the character arrives as typed text instead.
    if (press.num_lock) {
      return none();
    }
    key = keypad_cursor_key(key);
  }
  switch (key) {
    case HostKey::kHome:
      return extended(kScanHome);
    case HostKey::kUp:
      return extended(kScanUp);
    case HostKey::kPageUp:
      return extended(kScanPageUp);
    case HostKey::kLeft:
      return extended(kScanLeft);
    case HostKey::kRight:
      return extended(kScanRight);
    case HostKey::kEnd:
      return extended(kScanEnd);
    case HostKey::kDown:
      return extended(kScanDown);
    case HostKey::kPageDown:
      return extended(kScanPageDown);
    case HostKey::kInsert:
      return extended(kScanInsert);
    case HostKey::kDelete:
      return extended(kScanDelete);
    case HostKey::kF1:
    case HostKey::kF2:
    case HostKey::kF3:
    case HostKey::kF4:
    case HostKey::kF5:
    case HostKey::kF6:
    case HostKey::kF7:
    case HostKey::kF8:
    case HostKey::kF9:
    case HostKey::kF10:
      // Relies on F1 to F10 being in a row both in HostKey and in the scan codes: F3 gives kScanF1
      // + 2.
      return extended(kScanF1 + (static_cast<int>(key) - static_cast<int>(HostKey::kF1)));
    case HostKey::kEnter:
    case HostKey::kKeypadEnter:
      return one(kEnterCode);
    case HostKey::kEscape:
      return one(kEscapeCode);
    case HostKey::kBackspace:
      return one(kBackspaceCode);
    case HostKey::kTab:
      return one(kTabCode);
    default:
      return none();
  }
}

PcCodes pc_codes_for_text(unsigned char byte) {
  // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so such a character yields
  // nothing rather than stray codes.
  if (byte >= 0x20 && byte <= 0x7E) {
    return one(byte);
  }
  return none();
}

namespace {

// "ESC [ n ~" sequences (VT220 and xterm): the key for parameter n.
HostKey tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return HostKey::kHome;
    case 2:
      return HostKey::kInsert;
    case 3:
      return HostKey::kDelete;
    case 4:
    case 8:
      return HostKey::kEnd;
    case 5:
      return HostKey::kPageUp;
    case 6:
      return HostKey::kPageDown;
    case 11:
      return HostKey::kF1;
    case 12:
      return HostKey::kF2;
    case 13:
      return HostKey::kF3;
    case 14:
      return HostKey::kF4;
    case 15:
      return HostKey::kF5;
    case 17:
      return HostKey::kF6;
    case 18:
      return HostKey::kF7;
    case 19:
      return HostKey::kF8;
    case 20:
      return HostKey::kF9;
    case 21:
      return HostKey::kF10;
    default:
      return HostKey::kOther;
  }
}

// The final letter of "ESC [ ... X" and "ESC O X".
HostKey letter_key(char c) {
  switch (c) {
    case 'A':
      return HostKey::kUp;
    case 'B':
      return HostKey::kDown;
    case 'C':
      return HostKey::kRight;
    case 'D':
      return HostKey::kLeft;
    case 'H':
      return HostKey::kHome;
    case 'F':
      return HostKey::kEnd;
    case 'P':
      return HostKey::kF1;
    case 'Q':
      return HostKey::kF2;
    case 'R':
      return HostKey::kF3;
    case 'S':
      return HostKey::kF4;
    default:
      return HostKey::kOther;
  }
}

}  // namespace

TerminalKey decode_terminal_sequence(std::string_view s) {
  if (s.size() >= 2 && s[0] == 'O') {
    return TerminalKey{letter_key(s[1]), 2};
  }
  // This must come before the general case: '[' would pass there as a final byte, so "[[A" would
  // end after two bytes and leave the A over.
  if (s.size() >= 3 && s[0] == '[' && s[1] == '[') {
    // The Linux console's F1..F5: ESC [ [ A .. E.
    if (s[2] >= 'A' && s[2] <= 'E') {
      return TerminalKey{static_cast<HostKey>(static_cast<int>(HostKey::kF1) + (s[2] - 'A')), 3};
    }
    return TerminalKey{HostKey::kOther, 3};
  }
  if (s.size() < 2 || s[0] != '[') {
    return TerminalKey{};
  }
  // A control sequence: parameters (digits and ';'), then one final byte.
  std::size_t i = 1;
  int first_parameter = 0;
  bool in_first = true;
  bool modified = false;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
    if (s[i] == ';') {
      in_first = false;
    } else if (in_first) {
      first_parameter = first_parameter * 10 + (s[i] - '0');
      // Checked after each digit, so a long run of digits cannot overflow the int; such input
      // counts as no sequence.
      if (first_parameter > 1000) {
        return TerminalKey{};
      }
    } else {
      modified = true;  // a modifier parameter (Shift, Ctrl, ...)
    }
    ++i;
  }
  // Input that ends before its final byte, or has some other byte in that place, is no sequence,
  // so the Esc stands alone.
  if (i >= s.size() || static_cast<unsigned char>(s[i]) < 0x40 ||
      static_cast<unsigned char>(s[i]) > 0x7E) {
    return TerminalKey{};
  }
  const std::size_t length = i + 1;
  // In "[1;5A" the 5 sets modified, so the whole five bytes are consumed without acting as a plain
  // Up.
  if (modified) {
    return TerminalKey{HostKey::kOther, length};
  }
  // The first parameter matters only before '~': "[15~" gives F5 with length 4, while "[A" gives
  // Up with length 2.
  const HostKey key = s[i] == '~' ? tilde_key(first_parameter) : letter_key(s[i]);
  return TerminalKey{key, length};
}

}  // namespace display
