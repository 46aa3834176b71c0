#include "input/key_names.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "input/keys.hpp"

namespace pizora {

namespace {

// Names of keys without a character, with their PC key codes.
constexpr std::array<std::pair<std::string_view, int>, 28> kExtendedKeys{{
    {"F1", 59},         {"F2", 60},        {"F3", 61},         {"F4", 62},
    {"F5", 63},         {"F6", 64},        {"F7", 65},         {"F8", 66},
    {"F9", 67},         {"F10", 68},       {"F11", 133},       {"F12", 134},
    {"Up", 72},         {"Down", 80},      {"Left", 75},       {"Right", 77},
    {"Home", 71},       {"End", 79},       {"PgUp", 73},       {"PgDn", 81},
    {"Ins", 82},        {"Del", 83},       {"Ctrl+Left", 115}, {"Ctrl+Right", 116},
    {"Ctrl+Home", 119}, {"Ctrl+End", 117}, {"Ctrl+PgDn", 118}, {"Shift+Tab", 15},
}};

// Keys that give one character.
constexpr std::array<std::pair<std::string_view, int>, 9> kCharacterKeys{{
    {"Enter", 13},
    {"Esc", 27},
    {"Tab", 9},
    {"Bksp", 8},
    {"Ctrl+[", 27},
    {"Ctrl+\\", 28},
    {"Ctrl+]", 29},
    {"Ctrl+^", 30},
    {"Ctrl+_", 31},
}};

// PC scan codes of the Alt combinations: the letter rows of the keyboard, then the digits.
constexpr std::string_view kAltRow1 = "QWERTYUIOP";  // 16 to 25
constexpr std::string_view kAltRow2 = "ASDFGHJKL";   // 30 to 38
constexpr std::string_view kAltRow3 = "ZXCVBNM";     // 44 to 50

std::optional<int> altScanCode(char c) {
  if (c >= 'a' && c <= 'z') {
    c = static_cast<char>(c - 'a' + 'A');
  }
  if (c >= '1' && c <= '9') {
    return 120 + (c - '1');
  }
  if (c == '0') {
    return 129;
  }
  for (auto [row, base] :
       {std::pair{kAltRow1, 16}, std::pair{kAltRow2, 30}, std::pair{kAltRow3, 44}}) {
    const std::size_t at = row.find(c);
    if (at != std::string_view::npos) {
      return base + static_cast<int>(at);
    }
  }
  return std::nullopt;
}

KeyString oneByte(int code) {
  return KeyString(1, static_cast<char>(code));
}

}  // namespace

std::optional<KeyString> keyNamed(std::string_view name) {
  for (const auto& [known, code] : kExtendedKeys) {
    if (name == known) {
      return extendedKey(static_cast<char>(code));
    }
  }
  for (const auto& [known, code] : kCharacterKeys) {
    if (name == known) {
      return oneByte(code);
    }
  }
  if (name == "Ctrl+Break") {
    return extendedKey(keycode::CtrlBreak);
  }
  if (name == "Ctrl+2") {
    return extendedKey(keycode::Ctrl2);
  }
  if (name.size() == 6 && name.starts_with("Ctrl+")) {
    const char letter = name[5];
    if (letter >= 'A' && letter <= 'Z') {
      return oneByte(letter - 'A' + 1);
    }
  }
  if (name.size() == 5 && name.starts_with("Alt+")) {
    if (const auto code = altScanCode(name[4])) {
      return extendedKey(static_cast<char>(*code));
    }
  }
  if (name.starts_with("Byte ")) {
    const std::string_view digits = name.substr(5);
    int value = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc{} && end == digits.data() + digits.size() && value >= 0 &&
        value <= 255) {
      return oneByte(value);
    }
  }
  return std::nullopt;
}

KeyScript parseKeyScript(std::string_view script) {
  KeyScript result;
  std::size_t i = 0;
  while (i < script.size()) {
    const char c = script[i];
    if (c == '{' && i + 1 < script.size() && script[i + 1] == '{') {
      result.keys.push_back("{");
      i += 2;
    } else if (c == '}' && i + 1 < script.size() && script[i + 1] == '}') {
      result.keys.push_back("}");
      i += 2;
    } else if (c == '{') {
      const std::size_t close = script.find('}', i + 1);
      if (close == std::string_view::npos) {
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
      result.keys.push_back(KeyString(1, c));
      ++i;
    }
  }
  return result;
}

}  // namespace pizora
