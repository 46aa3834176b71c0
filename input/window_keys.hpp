// The key decision of the window shells (SDL, Win32): a key press, told by the shell in terms of
// no window system, as a PC key string, and Alt with the numeric keypad's digits composing a
// character code that is delivered when Alt is released. Each shell only says what its event is;
// the rules are here once, so that a key gives the same string in either window.
#pragma once

#include <cstdint>
#include <optional>

#include "core/key_string.hpp"
#include "input/pc_keys.hpp"

namespace pizora {

// The digits typed on the numeric keypad while Alt is held; -1 when none.
struct AltCompose {
  int code = -1;
};

// What kind of key the shell found pressed, by its place on the keyboard.
enum class WindowKeyKind : std::uint8_t {
  // Shift, Ctrl, Alt, the locks, the logo keys: no key of their own.
  Modifier,
  // A digit or the point of the numeric keypad.
  Keypad,
  // The keypad's /, *, - and +.
  KeypadOperator,
  // A key with a code of its own whatever the layout: the function keys, the cursor block,
  // Enter, Esc, Backspace, Tab, the space bar, Pause, Print Screen.
  Named,
  // Any other key: one of the main block, typing what the layout has on it.
  Character,
};

struct WindowKey {
  WindowKeyKind kind = WindowKeyKind::Character;
  // Named and KeypadOperator: the key. Keypad: the cursor key it is with Num Lock off.
  PcKey key = PcKey::Space;
  // Keypad: the digit, -1 for the point.
  int digit = -1;
  // Keypad: whether it types its character (Num Lock on, or off with Shift held) rather than
  // being its cursor key, when neither Ctrl nor Alt is held.
  bool typesNumber = false;
  // Character: the character of the key's unshifted position, by which Ctrl and Alt find the
  // key (letters in lower case, digits by their place); '\0' when it has none.
  char base = '\0';
  bool shift = false;
  bool ctrl = false;
  // Either Alt key.
  bool alt = false;
  // The Alt held is AltGr, typing characters of its own: no Alt for the shift state.
  bool altGr = false;
  // The characters the press typed, each turned by keyByteOf, as the shell takes them.
  KeyString typed{};
};

// The key string of a key press, or nothing when the press gives no key (a modifier, a dead key,
// a character that code page 437 lacks, a keypad digit being composed under Alt).
std::optional<KeyString> keyStringOfWindowKey(AltCompose& compose, const WindowKey& press);

// The key string of releasing an Alt key: the composed character when no Alt key is held any
// more (`altHeld` is the state after the release). A composed 0 gives no key.
std::optional<KeyString> keyStringOfAltRelease(AltCompose& compose, bool altHeld);

// The key byte a typed character gives: its code in code page 437; nothing for a character the
// code page lacks, a control character, or the graphic form of a control code (a typed heart
// would otherwise be Ctrl+C).
std::optional<char> keyByteOf(char32_t character);

}  // namespace pizora
