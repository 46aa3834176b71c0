// A key press is told as the window shells' key decision takes it: the key looked up by its SDL
// key code or scan code, the modifiers, and the text SDL delivered for it.
#include "platforms/sdl/sdl_keymap.hpp"

#include <array>

#include "input/pc_keys.hpp"
#include "screen/cp437.hpp"

namespace pizora {

namespace {

// The keys that SDL names by a key code of their own.
struct NamedKey {
  SDL_Keycode sym;
  PcKey key;
};

constexpr std::array kNamedKeys = {
    NamedKey{SDLK_F1, PcKey::F1},
    NamedKey{SDLK_F2, PcKey::F2},
    NamedKey{SDLK_F3, PcKey::F3},
    NamedKey{SDLK_F4, PcKey::F4},
    NamedKey{SDLK_F5, PcKey::F5},
    NamedKey{SDLK_F6, PcKey::F6},
    NamedKey{SDLK_F7, PcKey::F7},
    NamedKey{SDLK_F8, PcKey::F8},
    NamedKey{SDLK_F9, PcKey::F9},
    NamedKey{SDLK_F10, PcKey::F10},
    NamedKey{SDLK_F11, PcKey::F11},
    NamedKey{SDLK_F12, PcKey::F12},
    // The separate cursor block.
    NamedKey{SDLK_HOME, PcKey::Home},
    NamedKey{SDLK_UP, PcKey::Up},
    NamedKey{SDLK_PAGEUP, PcKey::PgUp},
    NamedKey{SDLK_LEFT, PcKey::Left},
    NamedKey{SDLK_RIGHT, PcKey::Right},
    NamedKey{SDLK_END, PcKey::End},
    NamedKey{SDLK_DOWN, PcKey::Down},
    NamedKey{SDLK_PAGEDOWN, PcKey::PgDn},
    NamedKey{SDLK_INSERT, PcKey::Ins},
    NamedKey{SDLK_DELETE, PcKey::Del},
    NamedKey{SDLK_RETURN, PcKey::Enter},
    NamedKey{SDLK_KP_ENTER, PcKey::KeypadEnter},
    NamedKey{SDLK_ESCAPE, PcKey::Esc},
    NamedKey{SDLK_BACKSPACE, PcKey::Backspace},
    NamedKey{SDLK_TAB, PcKey::Tab},
    NamedKey{SDLK_SPACE, PcKey::Space},
    NamedKey{SDLK_PAUSE, PcKey::Pause},
    NamedKey{SDLK_PRINTSCREEN, PcKey::PrintScreen},
};

// The numeric keypad, by scan code since its key codes follow Num Lock: the digit (or -1 for
// the point), and the cursor key it is with Num Lock off.
struct KeypadKey {
  SDL_Scancode scancode;
  int digit;
  PcKey cursor;
};

constexpr std::array kKeypadKeys = {
    KeypadKey{SDL_SCANCODE_KP_7, 7, PcKey::Home},
    KeypadKey{SDL_SCANCODE_KP_8, 8, PcKey::Up},
    KeypadKey{SDL_SCANCODE_KP_9, 9, PcKey::PgUp},
    KeypadKey{SDL_SCANCODE_KP_4, 4, PcKey::Left},
    KeypadKey{SDL_SCANCODE_KP_5, 5, PcKey::Centre},
    KeypadKey{SDL_SCANCODE_KP_6, 6, PcKey::Right},
    KeypadKey{SDL_SCANCODE_KP_1, 1, PcKey::End},
    KeypadKey{SDL_SCANCODE_KP_2, 2, PcKey::Down},
    KeypadKey{SDL_SCANCODE_KP_3, 3, PcKey::PgDn},
    KeypadKey{SDL_SCANCODE_KP_0, 0, PcKey::Ins},
    KeypadKey{SDL_SCANCODE_KP_PERIOD, -1, PcKey::Del},
};

// The operator keys of the keypad type their character; under Ctrl and Alt they have codes.
struct KeypadOperator {
  SDL_Scancode scancode;
  PcKey key;
};

constexpr std::array kKeypadOperators = {
    KeypadOperator{SDL_SCANCODE_KP_DIVIDE, PcKey::KeypadSlash},
    KeypadOperator{SDL_SCANCODE_KP_MULTIPLY, PcKey::KeypadStar},
    KeypadOperator{SDL_SCANCODE_KP_MINUS, PcKey::KeypadMinus},
    KeypadOperator{SDL_SCANCODE_KP_PLUS, PcKey::KeypadPlus},
};

// The character of the key's unshifted position, by which Ctrl and Alt find the key: letters
// and punctuation as the layout has them, digits by their physical place (so Alt+1 works on layouts
// whose digit row types other characters unshifted).
char baseCharacter(const KeyPress& press) {
  if (press.scancode >= SDL_SCANCODE_1 && press.scancode <= SDL_SCANCODE_0) {
    return press.scancode == SDL_SCANCODE_0
               ? '0'
               : static_cast<char>('1' + (press.scancode - SDL_SCANCODE_1));
  }
  if (press.sym > 32 && press.sym < 127) {
    return static_cast<char>(press.sym);
  }
  // Layouts without Latin letters: the letter of the key's place.
  if (press.scancode >= SDL_SCANCODE_A && press.scancode <= SDL_SCANCODE_Z) {
    return static_cast<char>('a' + (press.scancode - SDL_SCANCODE_A));
  }
  return '\0';
}

// Right Alt is Alt on layouts where it types nothing else, and AltGr where it does: it counts
// as Alt when the press typed nothing or the key's own character.
bool rightAltIsAlt(const KeyPress& press) {
  if (press.text.empty()) {
    return true;
  }
  const Utf8Read typed = readUtf8(press.text);
  if (typed.kind != Utf8Read::Kind::Character || typed.length != press.text.size()) {
    return false;
  }
  char32_t lower = typed.character;
  if (lower >= 'A' && lower <= 'Z') {
    lower += 'a' - 'A';
  }
  return press.sym < 127 && lower == static_cast<char32_t>(press.sym);
}

bool isModifierKey(SDL_Scancode scancode) {
  return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
         scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
         scancode == SDL_SCANCODE_SCROLLLOCK || scancode == SDL_SCANCODE_MODE;
}

// The press as the key decision takes it.
WindowKey windowKeyOf(const KeyPress& press) {
  WindowKey key;
  key.shift = (press.mod & KMOD_SHIFT) != 0;
  key.ctrl = (press.mod & KMOD_CTRL) != 0;
  key.alt = (press.mod & KMOD_ALT) != 0;
  key.altGr = (press.mod & KMOD_LALT) == 0 && (press.mod & KMOD_RALT) != 0 && !rightAltIsAlt(press);
  // SDL reports AltGr as right Alt alone: text that came with Ctrl and Alt both held is not the
  // key's to type.
  if (!(key.ctrl && key.alt)) {
    key.typed = textToKeyBytes(press.text);
  }
  if (isModifierKey(press.scancode)) {
    key.kind = WindowKeyKind::Modifier;
    return key;
  }
  for (const KeypadKey& keypad : kKeypadKeys) {
    if (keypad.scancode == press.scancode) {
      key.kind = WindowKeyKind::Keypad;
      key.key = keypad.cursor;
      key.digit = keypad.digit;
      // Shift turns Num Lock round for the keypad, as on a PC.
      key.typesNumber = ((press.mod & KMOD_NUM) != 0) != key.shift;
      return key;
    }
  }
  for (const KeypadOperator& keypad : kKeypadOperators) {
    if (keypad.scancode == press.scancode) {
      key.kind = WindowKeyKind::KeypadOperator;
      key.key = keypad.key;
      return key;
    }
  }
  for (const NamedKey& named : kNamedKeys) {
    if (named.sym == press.sym) {
      key.kind = WindowKeyKind::Named;
      key.key = named.key;
      return key;
    }
  }
  key.kind = WindowKeyKind::Character;
  key.base = baseCharacter(press);
  return key;
}

}  // namespace

KeyString textToKeyBytes(std::string_view utf8) {
  KeyString bytes;
  std::size_t at = 0;
  while (at < utf8.size()) {
    // SDL's own text is well formed; a form that UTF-8 does not allow is taken for the character
    // its bits spell.
    const Utf8Read read = readUtf8(utf8.substr(at));
    at += read.length;
    if (read.kind != Utf8Read::Kind::Character) {
      continue;
    }
    if (const std::optional<char> byte = keyByteOf(read.character)) {
      bytes.push_back(*byte);
    }
  }
  return bytes;
}

bool isFullScreenToggle(const KeyPress& press) {
  return (press.sym == SDLK_RETURN || press.sym == SDLK_KP_ENTER) && (press.mod & KMOD_ALT) != 0 &&
         (press.mod & KMOD_CTRL) == 0;
}

std::optional<KeyString> keyStringOfPress(AltCompose& compose, const KeyPress& press) {
  return keyStringOfWindowKey(compose, windowKeyOf(press));
}

std::optional<KeyString> keyStringOfRelease(AltCompose& compose, SDL_Scancode scancode,
                                            std::uint16_t mod) {
  if (scancode != SDL_SCANCODE_LALT && scancode != SDL_SCANCODE_RALT) {
    return std::nullopt;
  }
  return keyStringOfAltRelease(compose, (mod & KMOD_ALT) != 0);
}

}  // namespace pizora
