/*
 * Turns written key names and key scripts into the key strings they stand for. A script is read
 * left to right: plain characters become one-character key strings, and a name in braces is looked
 * up, first in a fixed table, then by the patterns for Ctrl, Alt and Byte. The table and the Ctrl
 * and Alt patterns settle on a key and a shift state and leave the string itself to pcKeyString,
 * while Byte builds its string directly. Nothing is kept between calls.
 */
#include "input/key_names.hpp"

#include <array>
#include <charconv>

#include "input/keys.hpp"
#include "input/pc_keys.hpp"

namespace pizora {

namespace {

// The names of keys without a character of their own, and of the control keys, with the key
// and shift state each stands for.
struct KeyName {
  std::string_view name;
  PcKey key;
  PcModifier modifier;
};

// The size must equal the number of rows: a larger one would leave rows with an empty name at the
// end, and those would match an empty name in keyNamed.
constexpr std::array<KeyName, 39> kKeyNames{{
    {"F1", PcKey::F1, PcModifier::None},
    {"F2", PcKey::F2, PcModifier::None},
    {"F3", PcKey::F3, PcModifier::None},
    {"F4", PcKey::F4, PcModifier::None},
    {"F5", PcKey::F5, PcModifier::None},
    {"F6", PcKey::F6, PcModifier::None},
    {"F7", PcKey::F7, PcModifier::None},
    {"F8", PcKey::F8, PcModifier::None},
    {"F9", PcKey::F9, PcModifier::None},
    {"F10", PcKey::F10, PcModifier::None},
    {"F11", PcKey::F11, PcModifier::None},
    {"F12", PcKey::F12, PcModifier::None},
    {"Up", PcKey::Up, PcModifier::None},
    {"Down", PcKey::Down, PcModifier::None},
    {"Left", PcKey::Left, PcModifier::None},
    {"Right", PcKey::Right, PcModifier::None},
    {"Home", PcKey::Home, PcModifier::None},
    {"End", PcKey::End, PcModifier::None},
    {"PgUp", PcKey::PgUp, PcModifier::None},
    {"PgDn", PcKey::PgDn, PcModifier::None},
    {"Ins", PcKey::Ins, PcModifier::None},
    {"Del", PcKey::Del, PcModifier::None},
    {"Ctrl+Left", PcKey::Left, PcModifier::Ctrl},
    {"Ctrl+Right", PcKey::Right, PcModifier::Ctrl},
    {"Ctrl+Home", PcKey::Home, PcModifier::Ctrl},
    {"Ctrl+End", PcKey::End, PcModifier::Ctrl},
    {"Ctrl+PgDn", PcKey::PgDn, PcModifier::Ctrl},
    {"Shift+Tab", PcKey::Tab, PcModifier::Shift},
    {"Enter", PcKey::Enter, PcModifier::None},
    {"Esc", PcKey::Esc, PcModifier::None},
    {"Tab", PcKey::Tab, PcModifier::None},
    {"Bksp", PcKey::Backspace, PcModifier::None},
    {"Ctrl+[", PcKey::LeftBracket, PcModifier::Ctrl},
    {"Ctrl+\\", PcKey::Backslash, PcModifier::Ctrl},
    {"Ctrl+]", PcKey::RightBracket, PcModifier::Ctrl},
    // The shifted characters of 6 and -, as the PC names their control codes.
    {"Ctrl+^", PcKey::Digit6, PcModifier::Ctrl},
    {"Ctrl+_", PcKey::Minus, PcModifier::Ctrl},
    {"Ctrl+Break", PcKey::Pause, PcModifier::Ctrl},
    {"Ctrl+2", PcKey::Digit2, PcModifier::Ctrl},
}};

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The key string of the letter or digit `c`'s key in `modifier`'s state.
std::optional<KeyString> characterKey(char c, PcModifier modifier) {
  // Only the key is taken from the typing; the shift state comes from the caller.
  const std::optional<TypingKey> typing = keyTyping(c);
  return typing ? pcKeyString(typing->key, modifier) : std::nullopt;
}

// The count constructor keeps code 0 as a string of length one, where a C string would end up
// empty.
KeyString oneByte(int code) {
  return KeyString(1, static_cast<char>(code));
}

}  // namespace

// Names match exactly, letter case and spaces included, so "enter" or "Ctrl+a" gives nothing. A
// known name can still give nothing if pcKeyString has no string for its key and state.
std::optional<KeyString> keyNamed(std::string_view name) {
  for (const KeyName& known : kKeyNames) {
    if (name == known.name) {
      return pcKeyString(known.key, known.modifier);
    }
  }
  // Ctrl with a capital letter, Alt with a letter of either case or a digit.
  if (name.size() == 6 && name.starts_with("Ctrl+") && name[5] >= 'A' && name[5] <= 'Z') {
    return characterKey(name[5], PcModifier::Ctrl);
  }
  if (name.size() == 5 && name.starts_with("Alt+") && (isLetter(name[4]) || isDigit(name[4]))) {
    return characterKey(name[4], PcModifier::Alt);
  }
  if (name.starts_with("Byte ")) {
    const std::string_view digits = name.substr(5);
    int value = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole rest must be a decimal number: "Byte 27" gives one byte, while "Byte 27x" stops
    // early, "Byte " has no digits and "Byte 256" is out of range.
    if (error == std::errc{} && end == digits.data() + digits.size() && value >= 0 &&
        value <= 255) {
      return oneByte(value);
    }
  }
  return std::nullopt;
}

// Stops at the first error, with the keys read before it still in the result.
KeyScript parseKeyScript(std::string_view script) {
  KeyScript result;
  std::size_t i = 0;
  while (i < script.size()) {
    const char c = script[i];
    // Doubled braces are tested before names, so "{{Enter}" is a literal brace, the five letters
    // and a closing brace, not the Enter key.
    if (c == '{' && i + 1 < script.size() && script[i + 1] == '{') {
      result.keys.push_back("{");
      i += 2;
    } else if (c == '}' && i + 1 < script.size() && script[i + 1] == '}') {
      result.keys.push_back("}");
      i += 2;
    } else if (c == '{') {
      const std::size_t close = script.find('}', i + 1);
      if (close == std::string_view::npos) {
        // An unclosed brace reports the rest of the script from the brace on; an unknown name is
        // reported without its braces.
        result.error = std::string(script.substr(i));
        return result;
      }
      const std::string_view name = script.substr(i + 1, close - i - 1);
      const auto key = keyNamed(name);
      if (!key) {
        result.error = std::string(name);
        return result;
      }
      result.keys.push_back(*key);
      i = close + 1;
    } else {
      // A single closing brace outside a name also lands here and stands for itself.
      result.keys.push_back(KeyString(1, c));
      ++i;
    }
  }
  return result;
}

}  // namespace pizora
