// Key presses are sorted by the shift state they arrive in (plain, Shift, Ctrl, Alt) and looked
// up in tables of PC BIOS codes; characters themselves come only from the text SDL delivers, so
// keyboard layouts, AltGr and dead keys work as the desktop has them.
#include "platforms/sdl/sdl_keymap.hpp"

#include <array>

#include "screen/cp437.hpp"

namespace pizora {

namespace {

// A table code: a character byte 1 to 255, an extended key (NUL and the code), or one of the
// two markers.
constexpr int kNone = -1;  // the combination gives no key
constexpr int kText = -2;  // the key types the text the press produced
constexpr int ext(int code) {
  return 0x100 | code;
}

KeyString keyOfCode(int code) {
  if (code & 0x100) {
    return KeyString{'\0', static_cast<char>(code & 0xFF)};
  }
  return KeyString(1, static_cast<char>(code));
}

std::optional<KeyString> keyOfCodeOrNone(int code) {
  if (code == kNone) {
    return std::nullopt;
  }
  return keyOfCode(code);
}

enum class ShiftState { Plain, Shift, Ctrl, Alt };

// A key without a character of its own, by its SDL key code, in the four shift states.
struct NamedKey {
  SDL_Keycode sym;
  std::array<int, 4> codes;  // plain, Shift, Ctrl, Alt
};

constexpr std::array kNamedKeys = {
    NamedKey{SDLK_F1, {ext(59), ext(84), ext(94), ext(104)}},
    NamedKey{SDLK_F2, {ext(60), ext(85), ext(95), ext(105)}},
    NamedKey{SDLK_F3, {ext(61), ext(86), ext(96), ext(106)}},
    NamedKey{SDLK_F4, {ext(62), ext(87), ext(97), ext(107)}},
    NamedKey{SDLK_F5, {ext(63), ext(88), ext(98), ext(108)}},
    NamedKey{SDLK_F6, {ext(64), ext(89), ext(99), ext(109)}},
    NamedKey{SDLK_F7, {ext(65), ext(90), ext(100), ext(110)}},
    NamedKey{SDLK_F8, {ext(66), ext(91), ext(101), ext(111)}},
    NamedKey{SDLK_F9, {ext(67), ext(92), ext(102), ext(112)}},
    NamedKey{SDLK_F10, {ext(68), ext(93), ext(103), ext(113)}},
    NamedKey{SDLK_F11, {ext(133), ext(135), ext(137), ext(139)}},
    NamedKey{SDLK_F12, {ext(134), ext(136), ext(138), ext(140)}},
    // The separate cursor block: Shift changes nothing there.
    NamedKey{SDLK_HOME, {ext(71), ext(71), ext(119), ext(151)}},
    NamedKey{SDLK_UP, {ext(72), ext(72), ext(141), ext(152)}},
    NamedKey{SDLK_PAGEUP, {ext(73), ext(73), ext(132), ext(153)}},
    NamedKey{SDLK_LEFT, {ext(75), ext(75), ext(115), ext(155)}},
    NamedKey{SDLK_RIGHT, {ext(77), ext(77), ext(116), ext(157)}},
    NamedKey{SDLK_END, {ext(79), ext(79), ext(117), ext(159)}},
    NamedKey{SDLK_DOWN, {ext(80), ext(80), ext(145), ext(160)}},
    NamedKey{SDLK_PAGEDOWN, {ext(81), ext(81), ext(118), ext(161)}},
    NamedKey{SDLK_INSERT, {ext(82), ext(82), ext(146), ext(162)}},
    NamedKey{SDLK_DELETE, {ext(83), ext(83), ext(147), ext(163)}},
    // Keys with a control character.
    NamedKey{SDLK_RETURN, {13, 13, 10, ext(28)}},
    NamedKey{SDLK_KP_ENTER, {13, 13, 10, ext(166)}},
    NamedKey{SDLK_ESCAPE, {27, 27, 27, ext(1)}},
    NamedKey{SDLK_BACKSPACE, {8, 8, 127, ext(14)}},
    NamedKey{SDLK_TAB, {9, ext(15), ext(148), ext(165)}},
    NamedKey{SDLK_SPACE, {kText, kText, 32, 32}},
    // Ctrl+Break is NUL NUL; Pause alone and Print Screen alone give no key.
    NamedKey{SDLK_PAUSE, {kNone, kNone, ext(0), kNone}},
    NamedKey{SDLK_PRINTSCREEN, {kNone, kNone, ext(114), kNone}},
};

// The numeric keypad, by scan code since its key codes follow Num Lock: the digit (or -1 for
// the point), the cursor function it has with Num Lock off, and that function under Ctrl.
struct KeypadKey {
  SDL_Scancode scancode;
  int digit;
  int plain;
  int ctrl;
};

constexpr std::array kKeypadKeys = {
    KeypadKey{SDL_SCANCODE_KP_7, 7, ext(71), ext(119)},
    KeypadKey{SDL_SCANCODE_KP_8, 8, ext(72), ext(141)},
    KeypadKey{SDL_SCANCODE_KP_9, 9, ext(73), ext(132)},
    KeypadKey{SDL_SCANCODE_KP_4, 4, ext(75), ext(115)},
    KeypadKey{SDL_SCANCODE_KP_5, 5, ext(76), ext(143)},
    KeypadKey{SDL_SCANCODE_KP_6, 6, ext(77), ext(116)},
    KeypadKey{SDL_SCANCODE_KP_1, 1, ext(79), ext(117)},
    KeypadKey{SDL_SCANCODE_KP_2, 2, ext(80), ext(145)},
    KeypadKey{SDL_SCANCODE_KP_3, 3, ext(81), ext(118)},
    KeypadKey{SDL_SCANCODE_KP_0, 0, ext(82), ext(146)},
    KeypadKey{SDL_SCANCODE_KP_PERIOD, -1, ext(83), ext(147)},
};

// The operator keys of the keypad type their character; under Ctrl and Alt they have codes.
struct KeypadOperator {
  SDL_Scancode scancode;
  int ctrl;
  int alt;
};

constexpr std::array kKeypadOperators = {
    KeypadOperator{SDL_SCANCODE_KP_DIVIDE, ext(149), ext(164)},
    KeypadOperator{SDL_SCANCODE_KP_MULTIPLY, ext(150), ext(55)},
    KeypadOperator{SDL_SCANCODE_KP_MINUS, ext(142), ext(74)},
    KeypadOperator{SDL_SCANCODE_KP_PLUS, ext(144), ext(78)},
};

// Ctrl and Alt with a key that types a character, by the character of its unshifted key.
struct CharacterKey {
  char base;
  int ctrl;
  int alt;
};

// Alt+letter gives the PC scan code of that letter's key (US layout positions).
constexpr std::array kCharacterKeys = {
    CharacterKey{'a', 1, ext(30)},
    CharacterKey{'b', 2, ext(48)},
    CharacterKey{'c', 3, ext(46)},
    CharacterKey{'d', 4, ext(32)},
    CharacterKey{'e', 5, ext(18)},
    CharacterKey{'f', 6, ext(33)},
    CharacterKey{'g', 7, ext(34)},
    CharacterKey{'h', 8, ext(35)},
    CharacterKey{'i', 9, ext(23)},
    CharacterKey{'j', 10, ext(36)},
    CharacterKey{'k', 11, ext(37)},
    CharacterKey{'l', 12, ext(38)},
    CharacterKey{'m', 13, ext(50)},
    CharacterKey{'n', 14, ext(49)},
    CharacterKey{'o', 15, ext(24)},
    CharacterKey{'p', 16, ext(25)},
    CharacterKey{'q', 17, ext(16)},
    CharacterKey{'r', 18, ext(19)},
    CharacterKey{'s', 19, ext(31)},
    CharacterKey{'t', 20, ext(20)},
    CharacterKey{'u', 21, ext(22)},
    CharacterKey{'v', 22, ext(47)},
    CharacterKey{'w', 23, ext(17)},
    CharacterKey{'x', 24, ext(45)},
    CharacterKey{'y', 25, ext(21)},
    CharacterKey{'z', 26, ext(44)},
    CharacterKey{'1', kNone, ext(120)},
    CharacterKey{'2', ext(3), ext(121)},
    CharacterKey{'3', kNone, ext(122)},
    CharacterKey{'4', kNone, ext(123)},
    CharacterKey{'5', kNone, ext(124)},
    CharacterKey{'6', 30, ext(125)},
    CharacterKey{'7', kNone, ext(126)},
    CharacterKey{'8', kNone, ext(127)},
    CharacterKey{'9', kNone, ext(128)},
    CharacterKey{'0', kNone, ext(129)},
    CharacterKey{'-', 31, ext(130)},
    CharacterKey{'=', kNone, ext(131)},
    CharacterKey{'[', 27, ext(26)},
    CharacterKey{']', 29, ext(27)},
    CharacterKey{'\\', 28, ext(43)},
    CharacterKey{';', kNone, ext(39)},
    CharacterKey{'\'', kNone, ext(40)},
    CharacterKey{'`', kNone, ext(41)},
    CharacterKey{',', kNone, ext(51)},
    CharacterKey{'.', kNone, ext(52)},
    CharacterKey{'/', kNone, ext(53)},
    // Layouts that have these characters on a key of their own.
    CharacterKey{'^', 30, kNone},
    CharacterKey{'_', 31, kNone},
    CharacterKey{'@', ext(3), kNone},
};

// Decodes one UTF-8 character at `at`, advancing it; nothing for a malformed sequence (which
// is skipped a byte at a time).
std::optional<char32_t> nextCharacter(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) {
    return lead;
  }
  int length = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 3;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + static_cast<std::size_t>(length) > text.size()) {
    return std::nullopt;
  }
  for (int i = 0; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    value = (value << 6) | (next & 0x3F);
  }
  at += static_cast<std::size_t>(length);
  return value;
}

// The character of the key's unshifted position that the Ctrl and Alt tables use: letters and
// punctuation as the layout has them, digits by their physical place (so Alt+1 works on layouts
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
  std::size_t at = 0;
  const std::optional<char32_t> typed = nextCharacter(press.text, at);
  if (!typed || at != press.text.size()) {
    return false;
  }
  char32_t lower = *typed;
  if (lower >= 'A' && lower <= 'Z') {
    lower += 'a' - 'A';
  }
  return press.sym < 127 && lower == static_cast<char32_t>(press.sym);
}

ShiftState shiftStateOf(const KeyPress& press) {
  const bool ctrl = (press.mod & KMOD_CTRL) != 0;
  const bool alt =
      (press.mod & KMOD_LALT) != 0 || ((press.mod & KMOD_RALT) != 0 && rightAltIsAlt(press));
  if (ctrl) {
    return ShiftState::Ctrl;
  }
  if (alt) {
    return ShiftState::Alt;
  }
  return (press.mod & KMOD_SHIFT) != 0 ? ShiftState::Shift : ShiftState::Plain;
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
    const std::optional<char32_t> character = nextCharacter(utf8, at);
    if (!character || *character < 32 || *character == 127) {
      continue;
    }
    const std::optional<std::uint8_t> code = unicodeToCp437(*character);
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
      return keyOfCode(key.ctrl);
    }
    // Shift turns Num Lock round for the keypad, as on a PC.
    const bool numbers = ((press.mod & KMOD_NUM) != 0) != ((press.mod & KMOD_SHIFT) != 0);
    return numbers ? textKey(press.text) : keyOfCode(key.plain);
  }
  compose.code = -1;

  const ShiftState state = shiftStateOf(press);
  const auto column = static_cast<std::size_t>(state);
  for (const KeypadOperator& key : kKeypadOperators) {
    if (key.scancode == press.scancode) {
      if (state == ShiftState::Ctrl) {
        return keyOfCode(key.ctrl);
      }
      if (state == ShiftState::Alt) {
        return keyOfCode(key.alt);
      }
      return textKey(press.text);
    }
  }
  for (const NamedKey& key : kNamedKeys) {
    if (key.sym == press.sym) {
      const int code = key.codes[column];
      return code == kText ? textKey(press.text) : keyOfCodeOrNone(code);
    }
  }
  if (state == ShiftState::Plain || state == ShiftState::Shift) {
    return textKey(press.text);
  }
  const char base = baseCharacter(press);
  for (const CharacterKey& key : kCharacterKeys) {
    if (key.base == base) {
      return keyOfCodeOrNone(state == ShiftState::Ctrl ? key.ctrl : key.alt);
    }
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
