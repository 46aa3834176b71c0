// Key presses are sorted by the shift state they arrive in (plain, Shift, Ctrl, Alt), and the
// key is looked up by its SDL key code or scan code; the PC key table gives the key string.
// Characters themselves come only from the text SDL delivers, so keyboard layouts, AltGr and dead
// keys work as the desktop has them.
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

// Characters that some layouts have on a key of their own, where the US layout has them shifted:
// Ctrl with them gives their control code (Ctrl+^ is Ctrl+6), Alt nothing.
constexpr std::string_view kOwnKeyControls = "^_@";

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

PcModifier shiftStateOf(const KeyPress& press) {
  const bool ctrl = (press.mod & KMOD_CTRL) != 0;
  const bool alt =
      (press.mod & KMOD_LALT) != 0 || ((press.mod & KMOD_RALT) != 0 && rightAltIsAlt(press));
  if (ctrl) {
    return PcModifier::Ctrl;
  }
  if (alt) {
    return PcModifier::Alt;
  }
  return (press.mod & KMOD_SHIFT) != 0 ? PcModifier::Shift : PcModifier::None;
}

std::optional<KeyString> textKey(std::string_view text) {
  KeyString bytes = textToKeyBytes(text);
  if (bytes.empty()) {
    return std::nullopt;
  }
  return bytes;
}

bool isModifierKey(SDL_Scancode scancode) {
  return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
         scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
         scancode == SDL_SCANCODE_SCROLLLOCK || scancode == SDL_SCANCODE_MODE;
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
    const char32_t character = read.character;
    if (read.kind != Utf8Read::Kind::Character || character < 32 || character == 127) {
      continue;
    }
    const std::optional<std::uint8_t> code = unicodeToCp437(character);
    // The graphic forms of the control codes (a typed heart would otherwise be Ctrl+C) are not
    // characters of the keyboard.
    if (code && *code >= 32) {
      bytes.push_back(static_cast<char>(*code));
    }
  }
  return bytes;
}

bool isFullScreenToggle(const KeyPress& press) {
  return (press.sym == SDLK_RETURN || press.sym == SDLK_KP_ENTER) && (press.mod & KMOD_ALT) != 0 &&
         (press.mod & KMOD_CTRL) == 0;
}

std::optional<KeyString> keyStringOfPress(AltCompose& compose, const KeyPress& press) {
  if (isModifierKey(press.scancode)) {
    return std::nullopt;
  }
  const bool ctrl = (press.mod & KMOD_CTRL) != 0;
  const bool anyAlt = (press.mod & KMOD_ALT) != 0;
  if (ctrl && anyAlt) {
    compose.code = -1;
    return std::nullopt;
  }

  for (const KeypadKey& key : kKeypadKeys) {
    if (key.scancode != press.scancode) {
      continue;
    }
    // Alt with a keypad digit adds it to the code being composed, whatever Num Lock says.
    if (anyAlt) {
      if (key.digit >= 0) {
        compose.code = ((compose.code < 0 ? 0 : compose.code) * 10 + key.digit) % 256;
      } else {
        compose.code = -1;
      }
      return std::nullopt;
    }
    compose.code = -1;
    if (ctrl) {
      return pcKeyString(key.cursor, PcModifier::Ctrl);
    }
    // Shift turns Num Lock round for the keypad, as on a PC.
    const bool numbers = ((press.mod & KMOD_NUM) != 0) != ((press.mod & KMOD_SHIFT) != 0);
    return numbers ? textKey(press.text) : pcKeyString(key.cursor, PcModifier::None);
  }
  compose.code = -1;

  const PcModifier state = shiftStateOf(press);
  const bool typing = state == PcModifier::None || state == PcModifier::Shift;
  for (const KeypadOperator& key : kKeypadOperators) {
    if (key.scancode == press.scancode) {
      return typing ? textKey(press.text) : pcKeyString(key.key, state);
    }
  }
  for (const NamedKey& key : kNamedKeys) {
    if (key.sym == press.sym) {
      // The space bar types the text it produced, but for its Ctrl and Alt forms.
      if (key.key == PcKey::Space && typing) {
        return textKey(press.text);
      }
      return pcKeyString(key.key, state);
    }
  }
  if (typing) {
    return textKey(press.text);
  }
  const char base = baseCharacter(press);
  const std::optional<TypingKey> key = keyTyping(base);
  if (!key) {
    return std::nullopt;
  }
  if (!key->shifted ||
      (state == PcModifier::Ctrl && kOwnKeyControls.find(base) != std::string_view::npos)) {
    return pcKeyString(key->key, state);
  }
  return std::nullopt;
}

std::optional<KeyString> keyStringOfRelease(AltCompose& compose, SDL_Scancode scancode,
                                            std::uint16_t mod) {
  if (scancode != SDL_SCANCODE_LALT && scancode != SDL_SCANCODE_RALT) {
    return std::nullopt;
  }
  if ((mod & KMOD_ALT) != 0 || compose.code < 0) {
    return std::nullopt;
  }
  const int code = compose.code;
  compose.code = -1;
  // A composed 0 would read as Ctrl+Break (NUL NUL); it gives no key.
  if (code == 0) {
    return std::nullopt;
  }
  return KeyString(1, static_cast<char>(code));
}

}  // namespace pizora
