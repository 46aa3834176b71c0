// The keys of the PC keyboard and the key strings they give, plain and with Shift, Ctrl or Alt,
// as the PC BIOS delivers them: the one table every platform asks, so that a key gives the same
// string in the window, in the terminal and in a key script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/key_string.hpp"

namespace pizora {

// The character bytes of the keys that give a control character.
namespace keychar {
inline constexpr char Backspace = 8;
inline constexpr char Tab = 9;
inline constexpr char LineFeed = 10;  // Ctrl+Enter
inline constexpr char Enter = 13;
inline constexpr char Esc = 27;
}  // namespace keychar

// The control character Ctrl gives with a letter (either case) or one of "@[\]^_": the ASCII
// rule, bit 6 and bit 5 cleared. Ctrl+A is 1, Ctrl+[ is Esc.
constexpr char controlCode(char c) {
  return static_cast<char>(c & 0x1F);
}

// The keys by what their caps say (the US layout's). The order is the table's.
// clang-format off
enum class PcKey : std::uint8_t {
  // Function keys.
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  // The cursor keys, of the cursor block or of the keypad with Num Lock off; Centre is the
  // keypad's 5 there.
  Home, Up, PgUp, Left, Centre, Right, End, Down, PgDn, Ins, Del,
  // Keys that give a control character.
  Enter, KeypadEnter, Esc, Backspace, Tab,
  Space,
  // Pause is Break under Ctrl.
  Pause, PrintScreen,
  // The keypad's operator keys.
  KeypadSlash, KeypadStar, KeypadMinus, KeypadPlus,
  // The character keys of the main block.
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Minus, Equals, LeftBracket, RightBracket, Backslash, Semicolon, Apostrophe, Grave, Comma,
  Period, Slash,
};
// clang-format on

inline constexpr std::size_t kPcKeyCount = static_cast<std::size_t>(PcKey::Slash) + 1;

// The shift state a key is pressed in. The PC knows one at a time: a platform that sees several
// held decides which counts.
enum class PcModifier : std::uint8_t { None, Shift, Ctrl, Alt };

// The key string of `key` in `modifier`'s state; nothing where the PC gives no key (Ctrl+1,
// Alt+Pause). Character keys give the US layout's characters plain and with Shift.
std::optional<KeyString> pcKeyString(PcKey key, PcModifier modifier);

// The character key of the main block that types `c` on the US layout, and whether it takes
// Shift to do so ("A" is Shift with A, "!" Shift with 1).
struct TypingKey {
  PcKey key;
  bool shifted;
  bool operator==(const TypingKey&) const = default;
};
std::optional<TypingKey> keyTyping(char c);

}  // namespace pizora
