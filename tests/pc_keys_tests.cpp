// The PC key table on its own: the key string of each key in each shift state, its agreement
// with the key codes the program compares with, and the US layout's characters found back.
#include "input/pc_keys.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pizora {
namespace {

using namespace std::string_literals;

// The leading NUL marks an extended key and the second character carries its code, so ext(59) is
// the two characters 0 and 59. The braces give both characters explicitly; a C string starting
// with NUL would read as empty. Codes above 127 may be negative as char, which does no harm while
// both sides of a comparison hold the same char.
KeyString ext(int code) {
  return KeyString{'\0', static_cast<char>(code)};
}
// The parentheses matter here: they choose the constructor taking a count and a character. With
// braces the 1 would become a character of its own and the string would have two.
KeyString chr(int code) {
  return KeyString(1, static_cast<char>(code));
}

// Stands for a key that gives no key string in that state. It differs from ext(0), which is a real
// two-character string with code 0, as Ctrl+Pause gives.
constexpr std::optional<KeyString> none = std::nullopt;

// One row of the table. The rows are filled by position, so the order of the four states here must
// stay that of the columns below.
struct KeyCase {
  PcKey key;
  std::optional<KeyString> plain;
  std::optional<KeyString> shift;
  std::optional<KeyString> ctrl;
  std::optional<KeyString> alt;
};

// The expected codes are written as plain numbers, independent of the program's named constants.
// F1 to F10 run in sequence in each state: F7 lies six above F1, so 59, 84, 94, 104 become 65, 90,
// 100, 110, and "\0A"s is the same string as ext(65). The two Enter keys differ only with Alt, 28
// against 166.
TEST(PcKeys, EveryKindOfKeyInItsFourStates) {
  const std::vector<KeyCase> cases{
      {PcKey::F1, ext(59), ext(84), ext(94), ext(104)},
      {PcKey::F7, "\0A"s, ext(90), ext(100), ext(110)},
      {PcKey::F10, ext(68), ext(93), ext(103), ext(113)},
      {PcKey::F11, ext(133), ext(135), ext(137), ext(139)},
      {PcKey::F12, ext(134), ext(136), ext(138), ext(140)},
      {PcKey::Home, ext(71), ext(71), ext(119), ext(151)},
      {PcKey::Up, "\0H"s, "\0H"s, ext(141), ext(152)},
      {PcKey::PgUp, ext(73), ext(73), ext(132), ext(153)},
      {PcKey::Left, "\0K"s, "\0K"s, ext(115), ext(155)},
      {PcKey::Centre, ext(76), ext(76), ext(143), none},
      {PcKey::Right, "\0M"s, "\0M"s, ext(116), ext(157)},
      {PcKey::End, ext(79), ext(79), ext(117), ext(159)},
      {PcKey::Down, "\0P"s, "\0P"s, ext(145), ext(160)},
      {PcKey::PgDn, "\0Q"s, "\0Q"s, ext(118), ext(161)},
      {PcKey::Ins, ext(82), ext(82), ext(146), ext(162)},
      {PcKey::Del, ext(83), ext(83), ext(147), ext(163)},
      {PcKey::Enter, chr(13), chr(13), chr(10), ext(28)},
      {PcKey::KeypadEnter, chr(13), chr(13), chr(10), ext(166)},
      {PcKey::Esc, chr(27), chr(27), chr(27), ext(1)},
      {PcKey::Backspace, chr(8), chr(8), chr(127), ext(14)},
      {PcKey::Tab, chr(9), ext(15), ext(148), ext(165)},
      {PcKey::Space, " ", " ", " ", " "},
      {PcKey::Pause, none, none, ext(0), none},
      {PcKey::PrintScreen, none, none, ext(114), none},
      {PcKey::KeypadSlash, "/", "/", ext(149), ext(164)},
      {PcKey::KeypadStar, "*", "*", ext(150), ext(55)},
      {PcKey::KeypadMinus, "-", "-", ext(142), ext(74)},
      {PcKey::KeypadPlus, "+", "+", ext(144), ext(78)},
      {PcKey::A, "a", "A", chr(1), ext(30)},
      {PcKey::M, "m", "M", chr(13), ext(50)},
      {PcKey::Q, "q", "Q", chr(17), ext(16)},
      {PcKey::Z, "z", "Z", chr(26), ext(44)},
      {PcKey::Digit1, "1", "!", none, ext(120)},
      {PcKey::Digit2, "2", "@", ext(3), ext(121)},
      {PcKey::Digit6, "6", "^", chr(30), ext(125)},
      {PcKey::Digit9, "9", "(", none, ext(128)},
      {PcKey::Digit0, "0", ")", none, ext(129)},
      {PcKey::Minus, "-", "_", chr(31), ext(130)},
      {PcKey::Equals, "=", "+", none, ext(131)},
      {PcKey::LeftBracket, "[", "{", chr(27), ext(26)},
      {PcKey::RightBracket, "]", "}", chr(29), ext(27)},
      {PcKey::Backslash, "\\", "|", chr(28), ext(43)},
      {PcKey::Semicolon, ";", ":", none, ext(39)},
      {PcKey::Apostrophe, "'", "\"", none, ext(40)},
      {PcKey::Grave, "`", "~", none, ext(41)},
      {PcKey::Comma, ",", "<", none, ext(51)},
      {PcKey::Period, ".", ">", none, ext(52)},
      {PcKey::Slash, "/", "?", none, ext(53)},
  };
  for (const KeyCase& c : cases) {
    // The number identifies the row in a failure message, since the loop goes on after a mismatch.
    const int key = static_cast<int>(c.key);
    EXPECT_EQ(pcKeyString(c.key, PcModifier::None), c.plain) << "key " << key;
    EXPECT_EQ(pcKeyString(c.key, PcModifier::Shift), c.shift) << "Shift, key " << key;
    EXPECT_EQ(pcKeyString(c.key, PcModifier::Ctrl), c.ctrl) << "Ctrl, key " << key;
    EXPECT_EQ(pcKeyString(c.key, PcModifier::Alt), c.alt) << "Alt, key " << key;
  }
}

// The codes the program compares keys with are the table's.
TEST(PcKeys, AgreeWithTheKeyCodesAndCharactersTheProgramTests) {
  // A row here tests a single state, unlike KeyCase, because a named code belongs to one key in
  // one state.
  struct Case {
    PcKey key;
    PcModifier modifier;
    KeyString expected;
  };
  // The expected strings come from the named constants, so renumbering either the table or a
  // constant alone fails here. Ctrl+Enter, for example, must be 10 in the test above and LineFeed
  // here.
  const std::vector<Case> cases{
      {PcKey::F1, PcModifier::None, extendedKey(keycode::F1)},
      {PcKey::F7, PcModifier::None, extendedKey(keycode::F7)},
      {PcKey::F10, PcModifier::None, extendedKey(keycode::F10)},
      {PcKey::F11, PcModifier::None, extendedKey(keycode::F11)},
      {PcKey::F12, PcModifier::None, extendedKey(keycode::F12)},
      {PcKey::Home, PcModifier::None, extendedKey(keycode::Home)},
      {PcKey::Up, PcModifier::None, extendedKey(keycode::Up)},
      {PcKey::PgUp, PcModifier::None, extendedKey(keycode::PgUp)},
      {PcKey::Left, PcModifier::None, extendedKey(keycode::Left)},
      {PcKey::Right, PcModifier::None, extendedKey(keycode::Right)},
      {PcKey::End, PcModifier::None, extendedKey(keycode::End)},
      {PcKey::Down, PcModifier::None, extendedKey(keycode::Down)},
      {PcKey::PgDn, PcModifier::None, extendedKey(keycode::PgDn)},
      {PcKey::Ins, PcModifier::None, extendedKey(keycode::Ins)},
      {PcKey::Del, PcModifier::None, extendedKey(keycode::Del)},
      {PcKey::Left, PcModifier::Ctrl, extendedKey(keycode::CtrlLeft)},
      {PcKey::Right, PcModifier::Ctrl, extendedKey(keycode::CtrlRight)},
      {PcKey::End, PcModifier::Ctrl, extendedKey(keycode::CtrlEnd)},
      {PcKey::PgDn, PcModifier::Ctrl, extendedKey(keycode::CtrlPgDn)},
      {PcKey::Home, PcModifier::Ctrl, extendedKey(keycode::CtrlHome)},
      {PcKey::Tab, PcModifier::Shift, extendedKey(keycode::ShiftTab)},
      {PcKey::Digit2, PcModifier::Ctrl, extendedKey(keycode::Ctrl2)},
      {PcKey::Pause, PcModifier::Ctrl, extendedKey(keycode::CtrlBreak)},
      {PcKey::Backspace, PcModifier::None, KeyString(1, keychar::Backspace)},
      {PcKey::Tab, PcModifier::None, KeyString(1, keychar::Tab)},
      {PcKey::Enter, PcModifier::Ctrl, KeyString(1, keychar::LineFeed)},
      {PcKey::Enter, PcModifier::None, KeyString(1, keychar::Enter)},
      {PcKey::Esc, PcModifier::None, KeyString(1, keychar::Esc)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pcKeyString(c.key, c.modifier), c.expected)
        << "key " << static_cast<int>(c.key) << " in state " << static_cast<int>(c.modifier);
  }
}

TEST(PcKeys, CtrlWithALetterIsItsControlCodeAndNoTwoKeysShareAnExtendedCode) {
  // Stepping from PcKey::A by the letter's distance needs the letter keys to be consecutive and in
  // alphabetical order in the enum. For 'M' the distance is 12, which gives the key M and control
  // code 13; the lower-case 'm' must give 13 too.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto key = static_cast<PcKey>(static_cast<int>(PcKey::A) + (letter - 'A'));
    EXPECT_EQ(pcKeyString(key, PcModifier::Ctrl), KeyString(1, controlCode(letter))) << letter;
    EXPECT_EQ(controlCode(letter), letter - 'A' + 1) << letter;
    EXPECT_EQ(controlCode(static_cast<char>(letter - 'A' + 'a')), letter - 'A' + 1) << letter;
  }
  // The characters around the letters follow the same rule, their ASCII code less 64: '@' is 64
  // and gives 0, '[' is 91 and gives 27, '_' is 95 and gives 31.
  EXPECT_EQ(controlCode('@'), 0);
  EXPECT_EQ(controlCode('['), keychar::Esc);
  EXPECT_EQ(controlCode('_'), 31);

  // A code given by two keys would make them one key for the program.
  std::map<KeyString, int> owner;
  // The index is cast straight to a key, so the enum has to number its keys from 0 without gaps
  // for this loop to reach them all.
  for (std::size_t key = 0; key < kPcKeyCount; ++key) {
    for (const PcModifier modifier :
         {PcModifier::None, PcModifier::Shift, PcModifier::Ctrl, PcModifier::Alt}) {
      const std::optional<KeyString> string = pcKeyString(static_cast<PcKey>(key), modifier);
      // One-character strings are left out because keys may share them: Enter and Ctrl+M both give
      // 13, Esc and Ctrl+[ both give 27. The empty optional is tested first, as its size must not
      // be read.
      if (!string || string->size() != 2) {
        continue;
      }
      // emplace keeps an entry already present, so on a repeat the iterator points at the first
      // key that gave the code.
      const auto [at, added] = owner.emplace(*string, static_cast<int>(key));
      // The same key may give a code twice, as Home does with 71 both plain and with Shift; only a
      // different owner fails. The cast through unsigned char prints 133 as 133, not as -123 where
      // char is signed.
      EXPECT_TRUE(added || at->second == static_cast<int>(key))
          << "code " << static_cast<int>(static_cast<unsigned char>((*string)[1])) << " of keys "
          << at->second << " and " << key;
    }
  }
}

// Looks characters up in the reverse direction, from a character to its key and whether Shift is
// needed, first on chosen cases and then over a whole range.
TEST(PcKeys, EveryPrintableCharacterIsFoundOnItsKey) {
  struct Case {
    char c;
    std::optional<TypingKey> expected;
  };
  // '/' is also typed by KeypadSlash, so its row fixes which of the two keys is found. '\x82' lies
  // outside ASCII and is negative where char is signed, and must still give no key.
  const std::vector<Case> cases{
      {'a', TypingKey{PcKey::A, false}},
      {'A', TypingKey{PcKey::A, true}},
      {'z', TypingKey{PcKey::Z, false}},
      {'0', TypingKey{PcKey::Digit0, false}},
      {')', TypingKey{PcKey::Digit0, true}},
      {'!', TypingKey{PcKey::Digit1, true}},
      {'@', TypingKey{PcKey::Digit2, true}},
      {'_', TypingKey{PcKey::Minus, true}},
      {'"', TypingKey{PcKey::Apostrophe, true}},
      {'~', TypingKey{PcKey::Grave, true}},
      {'/', TypingKey{PcKey::Slash, false}},
      {'?', TypingKey{PcKey::Slash, true}},
      // Only the character keys of the main block: not the space bar, the keypad or the keys of
      // control characters.
      {' ', std::nullopt},
      {'\t', std::nullopt},
      {'\r', std::nullopt},
      {'\0', std::nullopt},
      {'\x7f', std::nullopt},
      {'\x82', std::nullopt},
  };
  for (const Case& c : cases) {
    // Printed as a number because several of the cases are control characters.
    EXPECT_EQ(keyTyping(c.c), c.expected) << static_cast<int>(c.c);
  }
  // The key found types the character back.
  for (char c = '!'; c <= '~'; ++c) {
    // The range from '!' to '~' is ASCII 33 to 126, which leaves out the space, for which no key
    // is found.
    const std::optional<TypingKey> typing = keyTyping(c);
    // An assertion that ends the test is needed, since the next check dereferences the result.
    ASSERT_TRUE(typing.has_value()) << c;
    // For '?' the lookup gives Slash with Shift, and the table must turn that pair back into "?".
    EXPECT_EQ(pcKeyString(typing->key, typing->shifted ? PcModifier::Shift : PcModifier::None),
              KeyString(1, c))
        << c;
  }
}

}  // namespace
}  // namespace pizora
