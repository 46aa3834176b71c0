// A key press is told as the window shells' key decision takes it: the key looked up by its
// virtual-key code, the modifiers, and the WM_CHAR text Windows made of the press.
#include "platforms/win32/win32_keymap.hpp"

#include <array>
#include <utility>

#include "input/pc_keys.hpp"

namespace pizora {

namespace {

// Keys that have a code of their own whatever the layout. The cursor keys here are those of the
// cursor block (extended); the same codes without the extended bit are the keypad's.
struct NamedKey {
  unsigned vk;
  PcKey key;
};

constexpr std::array kNamedKeys = {
    NamedKey{vk::F1 + 0, PcKey::F1},
    NamedKey{vk::F1 + 1, PcKey::F2},
    NamedKey{vk::F1 + 2, PcKey::F3},
    NamedKey{vk::F1 + 3, PcKey::F4},
    NamedKey{vk::F1 + 4, PcKey::F5},
    NamedKey{vk::F1 + 5, PcKey::F6},
    NamedKey{vk::F1 + 6, PcKey::F7},
    NamedKey{vk::F1 + 7, PcKey::F8},
    NamedKey{vk::F1 + 8, PcKey::F9},
    NamedKey{vk::F1 + 9, PcKey::F10},
    NamedKey{vk::F1 + 10, PcKey::F11},
    NamedKey{vk::F1 + 11, PcKey::F12},
    NamedKey{vk::Home, PcKey::Home},
    NamedKey{vk::Up, PcKey::Up},
    NamedKey{vk::Prior, PcKey::PgUp},
    NamedKey{vk::Left, PcKey::Left},
    NamedKey{vk::Right, PcKey::Right},
    NamedKey{vk::End, PcKey::End},
    NamedKey{vk::Down, PcKey::Down},
    NamedKey{vk::Next, PcKey::PgDn},
    NamedKey{vk::Insert, PcKey::Ins},
    NamedKey{vk::Delete, PcKey::Del},
    NamedKey{vk::Return, PcKey::Enter},
    NamedKey{vk::Escape, PcKey::Esc},
    NamedKey{vk::Back, PcKey::Backspace},
    NamedKey{vk::Tab, PcKey::Tab},
    NamedKey{vk::Space, PcKey::Space},
    NamedKey{vk::Pause, PcKey::Pause},
    // Windows turns Pause under Ctrl into a key code of its own.
    NamedKey{vk::Cancel, PcKey::Pause},
    NamedKey{vk::Snapshot, PcKey::PrintScreen},
};

// The numeric keypad: with Num Lock on its digit keys have codes of their own; with it off (or
// Shift held, which Windows reports by letting Shift go) they arrive as the cursor keys without
// the extended bit.
struct KeypadKey {
  unsigned numberVk;
  unsigned cursorVk;
  int digit;  // -1 for the point
  PcKey cursor;
};

constexpr std::array kKeypadKeys = {
    KeypadKey{vk::Numpad0 + 7, vk::Home, 7, PcKey::Home},
    KeypadKey{vk::Numpad0 + 8, vk::Up, 8, PcKey::Up},
    KeypadKey{vk::Numpad0 + 9, vk::Prior, 9, PcKey::PgUp},
    KeypadKey{vk::Numpad0 + 4, vk::Left, 4, PcKey::Left},
    KeypadKey{vk::Numpad0 + 5, vk::Clear, 5, PcKey::Centre},
    KeypadKey{vk::Numpad0 + 6, vk::Right, 6, PcKey::Right},
    KeypadKey{vk::Numpad0 + 1, vk::End, 1, PcKey::End},
    KeypadKey{vk::Numpad0 + 2, vk::Down, 2, PcKey::Down},
    KeypadKey{vk::Numpad0 + 3, vk::Next, 3, PcKey::PgDn},
    KeypadKey{vk::Numpad0 + 0, vk::Insert, 0, PcKey::Ins},
    KeypadKey{vk::Decimal, vk::Delete, -1, PcKey::Del},
};

// The keypad's operator keys type their character; under Ctrl and Alt they have codes.
struct KeypadOperator {
  unsigned vk;
  PcKey key;
};

constexpr std::array kKeypadOperators = {
    KeypadOperator{vk::Divide, PcKey::KeypadSlash},
    KeypadOperator{vk::Multiply, PcKey::KeypadStar},
    KeypadOperator{vk::Subtract, PcKey::KeypadMinus},
    KeypadOperator{vk::Add, PcKey::KeypadPlus},
};

bool isModifierKey(unsigned code) {
  switch (code) {
    case vk::Shift:
    case vk::Control:
    case vk::Menu:
    case vk::LShift:
    case vk::RShift:
    case vk::LControl:
    case vk::RControl:
    case vk::LMenu:
    case vk::RMenu:
    case vk::Capital:
    case vk::NumLock:
    case vk::Scroll:
    case vk::LWin:
    case vk::RWin:
      return true;
    default:
      return false;
  }
}

const KeypadKey* keypadKeyOf(const Win32KeyDown& press) {
  for (const KeypadKey& key : kKeypadKeys) {
    if (press.vk == key.numberVk || (press.vk == key.cursorVk && !press.extended)) {
      return &key;
    }
  }
  return nullptr;
}

// The character of the key's unshifted position, by which Ctrl and Alt find the key: letters
// and punctuation as the layout has them, digits by their physical place (so Alt+1 works on
// layouts whose digit row types other characters unshifted).
char baseCharacter(const Win32KeyDown& press) {
  if (press.vk >= vk::Digit0 && press.vk <= vk::Digit0 + 9) {
    return static_cast<char>('0' + (press.vk - vk::Digit0));
  }
  char32_t base = press.base;
  if (base >= 'A' && base <= 'Z') {
    base += 'a' - 'A';
  }
  if (base > 32 && base < 127) {
    return static_cast<char>(base);
  }
  // Layouts without Latin letters: the letter of the key's place.
  if (press.vk >= vk::A && press.vk <= vk::A + 25) {
    return static_cast<char>('a' + (press.vk - vk::A));
  }
  return '\0';
}

// The press as the key decision takes it.
WindowKey windowKeyOf(const Win32KeyDown& press) {
  WindowKey key;
  key.shift = (press.mods & keymod::Shift) != 0;
  key.ctrl = (press.mods & keymod::Ctrl) != 0;
  // Right Alt without Ctrl is plain Alt: on layouts where it is AltGr, Windows adds Ctrl.
  key.alt = (press.mods & keymod::Alt) != 0;
  key.typed = utf16ToKeyBytes(press.text);
  if (isModifierKey(press.vk)) {
    key.kind = WindowKeyKind::Modifier;
    return key;
  }
  if (const KeypadKey* keypad = keypadKeyOf(press)) {
    key.kind = WindowKeyKind::Keypad;
    key.key = keypad->cursor;
    key.digit = keypad->digit;
    if (press.vk == keypad->numberVk) {
      key.typesNumber = true;
      return key;
    }
    // Shift turns Num Lock round for the keypad, as on a PC. With Num Lock on Windows has let
    // Shift go already, so a cursor code with Shift held means Num Lock is off; Windows then
    // types no character for it, and the digit is typed here.
    key.typesNumber = key.shift && (press.mods & keymod::NumLock) == 0;
    if (key.typesNumber && press.text.empty() && !key.ctrl && !key.alt) {
      key.typed = KeyString(1, keypad->digit < 0 ? '.' : static_cast<char>('0' + keypad->digit));
    }
    return key;
  }
  for (const KeypadOperator& keypad : kKeypadOperators) {
    if (keypad.vk == press.vk) {
      key.kind = WindowKeyKind::KeypadOperator;
      key.key = keypad.key;
      return key;
    }
  }
  for (const NamedKey& named : kNamedKeys) {
    if (named.vk == press.vk) {
      key.kind = WindowKeyKind::Named;
      key.key = named.key == PcKey::Enter && press.extended ? PcKey::KeypadEnter : named.key;
      return key;
    }
  }
  key.kind = WindowKeyKind::Character;
  key.base = baseCharacter(press);
  return key;
}

}  // namespace

KeyString utf16ToKeyBytes(std::u16string_view text) {
  KeyString bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      // Code page 437 has nothing beyond the basic plane: a pair is skipped whole, and so is a
      // surrogate on its own.
      if (unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
          text[at + 1] <= 0xDFFF) {
        ++at;
      }
      continue;
    }
    if (const std::optional<char> byte = keyByteOf(unit)) {
      bytes.push_back(*byte);
    }
  }
  return bytes;
}

bool isFullScreenToggle(const Win32KeyDown& press) {
  return press.vk == vk::Return && (press.mods & keymod::Alt) != 0 &&
         (press.mods & keymod::Ctrl) == 0;
}

bool isCloseKey(const Win32KeyDown& press) {
  return press.vk == vk::F4 && (press.mods & keymod::Alt) != 0 &&
         (press.mods & (keymod::Ctrl | keymod::Shift)) == 0;
}

std::optional<KeyString> keyStringOfKeyDown(Win32Compose& compose, const Win32KeyDown& press) {
  compose.delivered = false;
  return keyStringOfWindowKey(compose.alt, windowKeyOf(press));
}

std::optional<KeyString> keyStringOfKeyUp(Win32Compose& compose, unsigned code,
                                          unsigned modsAfter) {
  if (code != vk::Menu && code != vk::LMenu && code != vk::RMenu) {
    return std::nullopt;
  }
  const bool altHeld = (modsAfter & keymod::Alt) != 0;
  if (!altHeld && compose.alt.code >= 0) {
    compose.delivered = true;
  }
  return keyStringOfAltRelease(compose.alt, altHeld);
}

std::optional<KeyString> keyStringOfChars(Win32Compose& compose, std::u16string_view text,
                                          unsigned mods) {
  if (std::exchange(compose.delivered, false)) {
    return std::nullopt;
  }
  const bool ctrl = (mods & keymod::Ctrl) != 0;
  const bool alt = (mods & keymod::Alt) != 0;
  if (ctrl != alt) {
    return std::nullopt;
  }
  KeyString bytes = utf16ToKeyBytes(text);
  if (bytes.empty()) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace pizora
