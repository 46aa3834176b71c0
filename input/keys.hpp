// Key polling: one key from the keyboard queue without waiting, as a key string, and the two
// comparisons the callers use.
#pragma once

#include <string_view>

#include "platform/platform.hpp"

namespace pizora {

// PC key codes of keys without a character (the second byte of a two-byte key string).
namespace keycode {
inline constexpr char F1 = 59;
inline constexpr char F7 = 65;
inline constexpr char F10 = 68;
inline constexpr char F11 = static_cast<char>(133);
inline constexpr char F12 = static_cast<char>(134);
inline constexpr char Home = 71;
inline constexpr char Up = 72;
inline constexpr char PgUp = 73;
inline constexpr char Left = 75;
inline constexpr char Right = 77;
inline constexpr char End = 79;
inline constexpr char Down = 80;
inline constexpr char PgDn = 81;
inline constexpr char Ins = 82;
inline constexpr char Del = 83;
inline constexpr char CtrlLeft = 115;
inline constexpr char CtrlRight = 116;
inline constexpr char CtrlEnd = 117;
inline constexpr char CtrlPgDn = 118;
inline constexpr char CtrlHome = 119;
inline constexpr char ShiftTab = 15;
inline constexpr char Ctrl2 = 3;
inline constexpr char CtrlBreak = 0;
}  // namespace keycode

// The two-byte key string of a key without a character.
inline KeyString extendedKey(char code) {
  return KeyString{'\0', code};
}

// Thrown by pollKey and waitKey when the user closed the window: the main loop saves and ends as
// after F7, from whatever screen or entry was running.
struct WindowClosed {};

// Takes one key without waiting. With redirected standard input it reads the next byte instead
// (waiting for it), and at the end of the input the program ends normally.
KeyString pollKey(Platform& platform);

// Takes one key, waiting for it: the line editor's read.
KeyString waitKey(Platform& platform);

// The whole key string equals `text`, byte for byte and in length.
bool keyIs(const KeyString& key, std::string_view text);
// The last byte equals `code`; an empty key string matches nothing.
bool lastCharIs(const KeyString& key, char code);

}  // namespace pizora
