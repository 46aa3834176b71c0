// A key press as the program sees it, the key string: empty (no key), one character byte, or
// NUL followed by the PC key code of a key that has no character. Every platform delivers the
// same strings.
#pragma once

#include <string>

namespace pizora {

using KeyString = std::string;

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

}  // namespace pizora
