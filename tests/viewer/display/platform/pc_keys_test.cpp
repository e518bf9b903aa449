/*
 * Checks the three translations that turn keyboard input into codes: a key press, a typed byte,
 * and the characters a terminal sends after an Esc. The first two yield PcCodes, two code slots
 * and a count of 0, 1 or 2; the third yields a HostKey and a length. Key presses and text share
 * the work, so keypad digits move from one to the other with Num Lock.
 */
#include "viewer/display/platform/pc_keys.h"

#include <gtest/gtest.h>

namespace display {
namespace {

// The 0 comes first and marks the next code as a scan code: ext(72), for Up, reads as 0, then 72.
PcCodes ext(int scan) {
  return PcCodes{{0, scan}, 2};
}
PcCodes one(int code) {
  return PcCodes{{code, 0}, 1};
}

// Num Lock is not part of a row because each test picks the states to try for the same key.
struct KeyCase {
  HostKey key;
  PcCodes codes;
};

TEST(PcKeys, KeysWithoutCharacterGiveZeroThenScanCode) {
  const KeyCase cases[] = {
      {HostKey::kHome, ext(71)},     {HostKey::kUp, ext(72)},          {HostKey::kPageUp, ext(73)},
      {HostKey::kLeft, ext(75)},     {HostKey::kRight, ext(77)},       {HostKey::kEnd, ext(79)},
      {HostKey::kDown, ext(80)},     {HostKey::kPageDown, ext(81)},    {HostKey::kInsert, ext(82)},
      {HostKey::kDelete, ext(83)},   {HostKey::kF1, ext(59)},          {HostKey::kF2, ext(60)},
      {HostKey::kF5, ext(63)},       {HostKey::kF9, ext(67)},          {HostKey::kF10, ext(68)},
      {HostKey::kEnter, one(13)},    {HostKey::kKeypadEnter, one(13)}, {HostKey::kEscape, one(27)},
      {HostKey::kBackspace, one(8)}, {HostKey::kTab, one(9)},          {HostKey::kOther, PcCodes{}},
  };
  for (const KeyCase& c : cases) {
    // Both states must give equal codes: Home is 0, 71 either way, unlike 7 on the keypad.
    for (bool num_lock : {false, true}) {
      EXPECT_EQ(pc_codes_for_key(KeyPress{c.key, num_lock}), c.codes)
          << "key " << static_cast<int>(c.key) << " num lock " << num_lock;
    }
  }
}

TEST(PcKeys, KeypadIsCursorKeysWithoutNumLockAndTextWithIt) {
  const KeyCase cases[] = {
      {HostKey::kKeypad0, ext(82)},     {HostKey::kKeypad1, ext(79)},
      {HostKey::kKeypad2, ext(80)},     {HostKey::kKeypad3, ext(81)},
      {HostKey::kKeypad4, ext(75)},     {HostKey::kKeypad5, PcCodes{}},
      {HostKey::kKeypad6, ext(77)},     {HostKey::kKeypad7, ext(71)},
      {HostKey::kKeypad8, ext(72)},     {HostKey::kKeypad9, ext(73)},
      {HostKey::kKeypadPoint, ext(83)},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(pc_codes_for_key(KeyPress{c.key, false}), c.codes) << static_cast<int>(c.key);
    // With Num Lock the digit comes as typed text, so the key itself gives nothing.
    EXPECT_EQ(pc_codes_for_key(KeyPress{c.key, true}), PcCodes{}) << static_cast<int>(c.key);
  }
}

TEST(PcKeys, TextGivesPrintableAsciiOnly) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    const PcCodes codes = pc_codes_for_text(static_cast<unsigned char>(byte));
    // Both ends count: 32 (space) and 126 give themselves, 31 and 127 nothing. Enter and Escape
    // get 13 and 27 from the key press, not from here.
    if (byte >= 32 && byte <= 126) {
      EXPECT_EQ(codes, one(byte)) << byte;
    } else {
      EXPECT_EQ(codes, PcCodes{}) << byte;
    }
  }
  // The viewer's own command keys.
  EXPECT_EQ(pc_codes_for_text('+'), one(43));
  EXPECT_EQ(pc_codes_for_text('-'), one(45));
  EXPECT_EQ(pc_codes_for_text('/'), one(47));
}

TEST(PcKeys, TerminalSequences) {
  // The number in expected is how many characters after the Esc belong to the sequence: "[15~"
  // takes 4. With kOther, a length above 0 is a complete sequence without a code, and 0 means that
  // nothing after the Esc was taken.
  struct SequenceCase {
    const char* after_escape;
    TerminalKey expected;
  };
  const SequenceCase cases[] = {
      {"[A", {HostKey::kUp, 2}},
      {"[B", {HostKey::kDown, 2}},
      {"[C", {HostKey::kRight, 2}},
      {"[D", {HostKey::kLeft, 2}},
      {"[H", {HostKey::kHome, 2}},
      {"[F", {HostKey::kEnd, 2}},
      {"OA", {HostKey::kUp, 2}},
      {"OH", {HostKey::kHome, 2}},
      {"OP", {HostKey::kF1, 2}},
      {"OS", {HostKey::kF4, 2}},
      {"[1~", {HostKey::kHome, 3}},
      {"[2~", {HostKey::kInsert, 3}},
      {"[3~", {HostKey::kDelete, 3}},
      {"[4~", {HostKey::kEnd, 3}},
      {"[5~", {HostKey::kPageUp, 3}},
      {"[6~", {HostKey::kPageDown, 3}},
      {"[15~", {HostKey::kF5, 4}},
      {"[17~", {HostKey::kF6, 4}},
      {"[21~", {HostKey::kF10, 4}},
      {"[[A", {HostKey::kF1, 3}},
      {"[[E", {HostKey::kF5, 3}},
      {"[Ax", {HostKey::kUp, 2}},       // a key typed behind it is not part of it
      {"[24~", {HostKey::kOther, 4}},   // F12: complete, no code here
      {"[1;5C", {HostKey::kOther, 5}},  // Ctrl+Right: complete, no code here
      {"", {HostKey::kOther, 0}},       // Esc alone
      {"x", {HostKey::kOther, 0}},      // Esc, then x
      {"[", {HostKey::kOther, 0}},      // unfinished
      {"[12", {HostKey::kOther, 0}},    // unfinished
  };
  for (const SequenceCase& c : cases) {
    EXPECT_EQ(decode_terminal_sequence(c.after_escape), c.expected) << c.after_escape;
  }
}

}  // namespace
}  // namespace display
