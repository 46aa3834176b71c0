// A key press is sorted by the shift state it arrives in (plain, Shift, Ctrl, Alt); the PC key
// table gives its key string. Characters come only from the text the window system typed for the
// press, so keyboard layouts, AltGr and dead keys work as the desktop has them.
#include "input/window_keys.hpp"

#include <string_view>

#include "screen/cp437.hpp"

namespace pizora {

namespace {

// Characters that some layouts have on a key of their own, where the US layout has them shifted:
// Ctrl with them gives their control code (Ctrl+^ is Ctrl+6), Alt nothing.
constexpr std::string_view kOwnKeyControls = "^_@";

PcModifier shiftStateOf(const WindowKey& press) {
  if (press.ctrl) {
    return PcModifier::Ctrl;
  }
  if (press.alt && !press.altGr) {
    return PcModifier::Alt;
  }
  return press.shift ? PcModifier::Shift : PcModifier::None;
}

std::optional<KeyString> typedKey(const WindowKey& press) {
  if (press.typed.empty()) {
    return std::nullopt;
  }
  return press.typed;
}

}  // namespace

std::optional<char> keyByteOf(char32_t character) {
  if (character < 32 || character == 127) {
    return std::nullopt;
  }
  const std::optional<std::uint8_t> code = unicodeToCp437(character);
  if (!code || *code < 32) {
    return std::nullopt;
  }
  return static_cast<char>(*code);
}

std::optional<KeyString> keyStringOfWindowKey(AltCompose& compose, const WindowKey& press) {
  if (press.kind == WindowKeyKind::Modifier) {
    return std::nullopt;
  }
  if (press.ctrl && press.alt) {
    // Ctrl with Alt gives only the character the press typed, if any (AltGr, where the window
    // system reports it so); their combinations give no key, as on a PC.
    compose.code = -1;
    return typedKey(press);
  }

  if (press.kind == WindowKeyKind::Keypad) {
    // Alt with a keypad digit adds it to the code being composed, whatever Num Lock says.
    if (press.alt) {
      if (press.digit >= 0) {
        compose.code = ((compose.code < 0 ? 0 : compose.code) * 10 + press.digit) % 256;
      } else {
        compose.code = -1;
      }
      return std::nullopt;
    }
    compose.code = -1;
    if (press.ctrl) {
      return pcKeyString(press.key, PcModifier::Ctrl);
    }
    return press.typesNumber ? typedKey(press) : pcKeyString(press.key, PcModifier::None);
  }
  compose.code = -1;

  const PcModifier state = shiftStateOf(press);
  const bool typing = state == PcModifier::None || state == PcModifier::Shift;
  switch (press.kind) {
    case WindowKeyKind::KeypadOperator:
      return typing ? typedKey(press) : pcKeyString(press.key, state);
    case WindowKeyKind::Named:
      // The space bar types the text it produced, but for its Ctrl and Alt forms.
      if (press.key == PcKey::Space && typing) {
        return typedKey(press);
      }
      return pcKeyString(press.key, state);
    default:
      break;
  }
  if (typing) {
    return typedKey(press);
  }
  const std::optional<TypingKey> key = keyTyping(press.base);
  if (!key) {
    return std::nullopt;
  }
  if (!key->shifted ||
      (state == PcModifier::Ctrl && kOwnKeyControls.find(press.base) != std::string_view::npos)) {
    return pcKeyString(key->key, state);
  }
  return std::nullopt;
}

std::optional<KeyString> keyStringOfAltRelease(AltCompose& compose, bool altHeld) {
  if (altHeld || compose.code < 0) {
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
