// The table holds, for every key in the order of PcKey, its code plain and under Shift, Ctrl and
// Alt: a character byte, NUL and a PC key code (the scan code for Alt with a character key), or
// no key at all.
#include "input/pc_keys.hpp"

#include <array>

namespace pizora {

namespace {

constexpr int kNone = -1;
constexpr int ext(int code) {
  return 0x100 | code;
}

struct Row {
  PcKey key;                 // kept in the row so that the order can be checked
  std::array<int, 4> codes;  // plain, Shift, Ctrl, Alt
};

// A letter key: its two characters, its control character and the scan code Alt gives.
constexpr Row letter(PcKey key, char lower, int scanCode) {
  return {key, {lower, lower - 'a' + 'A', controlCode(lower), ext(scanCode)}};
}

// Function keys have a code of their own in every state; the cursor keys ignore Shift, since the
// PC leaves cursor movement to the programs.
constexpr std::array<Row, kPcKeyCount> kTable{{
    {PcKey::F1, {ext(59), ext(84), ext(94), ext(104)}},
    {PcKey::F2, {ext(60), ext(85), ext(95), ext(105)}},
    {PcKey::F3, {ext(61), ext(86), ext(96), ext(106)}},
    {PcKey::F4, {ext(62), ext(87), ext(97), ext(107)}},
    {PcKey::F5, {ext(63), ext(88), ext(98), ext(108)}},
    {PcKey::F6, {ext(64), ext(89), ext(99), ext(109)}},
    {PcKey::F7, {ext(65), ext(90), ext(100), ext(110)}},
    {PcKey::F8, {ext(66), ext(91), ext(101), ext(111)}},
    {PcKey::F9, {ext(67), ext(92), ext(102), ext(112)}},
    {PcKey::F10, {ext(68), ext(93), ext(103), ext(113)}},
    {PcKey::F11, {ext(133), ext(135), ext(137), ext(139)}},
    {PcKey::F12, {ext(134), ext(136), ext(138), ext(140)}},
    {PcKey::Home, {ext(71), ext(71), ext(119), ext(151)}},
    {PcKey::Up, {ext(72), ext(72), ext(141), ext(152)}},
    {PcKey::PgUp, {ext(73), ext(73), ext(132), ext(153)}},
    {PcKey::Left, {ext(75), ext(75), ext(115), ext(155)}},
    // Alt with the keypad's keys composes a character code instead.
    {PcKey::Centre, {ext(76), ext(76), ext(143), kNone}},
    {PcKey::Right, {ext(77), ext(77), ext(116), ext(157)}},
    {PcKey::End, {ext(79), ext(79), ext(117), ext(159)}},
    {PcKey::Down, {ext(80), ext(80), ext(145), ext(160)}},
    {PcKey::PgDn, {ext(81), ext(81), ext(118), ext(161)}},
    {PcKey::Ins, {ext(82), ext(82), ext(146), ext(162)}},
    {PcKey::Del, {ext(83), ext(83), ext(147), ext(163)}},
    {PcKey::Enter, {keychar::Enter, keychar::Enter, keychar::LineFeed, ext(28)}},
    {PcKey::KeypadEnter, {keychar::Enter, keychar::Enter, keychar::LineFeed, ext(166)}},
    {PcKey::Esc, {keychar::Esc, keychar::Esc, keychar::Esc, ext(1)}},
    {PcKey::Backspace, {keychar::Backspace, keychar::Backspace, 127, ext(14)}},
    {PcKey::Tab, {keychar::Tab, ext(15), ext(148), ext(165)}},
    // Alt with the space bar types the blank.
    {PcKey::Space, {' ', ' ', ' ', ' '}},
    // Ctrl+Break is NUL NUL; Pause alone and Print Screen alone give no key.
    {PcKey::Pause, {kNone, kNone, ext(0), kNone}},
    {PcKey::PrintScreen, {kNone, kNone, ext(114), kNone}},
    {PcKey::KeypadSlash, {'/', '/', ext(149), ext(164)}},
    {PcKey::KeypadStar, {'*', '*', ext(150), ext(55)}},
    {PcKey::KeypadMinus, {'-', '-', ext(142), ext(74)}},
    {PcKey::KeypadPlus, {'+', '+', ext(144), ext(78)}},
    letter(PcKey::A, 'a', 30),
    letter(PcKey::B, 'b', 48),
    letter(PcKey::C, 'c', 46),
    letter(PcKey::D, 'd', 32),
    letter(PcKey::E, 'e', 18),
    letter(PcKey::F, 'f', 33),
    letter(PcKey::G, 'g', 34),
    letter(PcKey::H, 'h', 35),
    letter(PcKey::I, 'i', 23),
    letter(PcKey::J, 'j', 36),
    letter(PcKey::K, 'k', 37),
    letter(PcKey::L, 'l', 38),
    letter(PcKey::M, 'm', 50),
    letter(PcKey::N, 'n', 49),
    letter(PcKey::O, 'o', 24),
    letter(PcKey::P, 'p', 25),
    letter(PcKey::Q, 'q', 16),
    letter(PcKey::R, 'r', 19),
    letter(PcKey::S, 's', 31),
    letter(PcKey::T, 't', 20),
    letter(PcKey::U, 'u', 22),
    letter(PcKey::V, 'v', 47),
    letter(PcKey::W, 'w', 17),
    letter(PcKey::X, 'x', 45),
    letter(PcKey::Y, 'y', 21),
    letter(PcKey::Z, 'z', 44),
    // The digits have no control character but Ctrl+2 (code 0, which the PC gives as NUL 3) and
    // Ctrl+6 (Ctrl+^); under Alt they follow the letters' scan codes from 120 on.
    {PcKey::Digit0, {'0', ')', kNone, ext(129)}},
    {PcKey::Digit1, {'1', '!', kNone, ext(120)}},
    {PcKey::Digit2, {'2', '@', ext(3), ext(121)}},
    {PcKey::Digit3, {'3', '#', kNone, ext(122)}},
    {PcKey::Digit4, {'4', '$', kNone, ext(123)}},
    {PcKey::Digit5, {'5', '%', kNone, ext(124)}},
    {PcKey::Digit6, {'6', '^', controlCode('^'), ext(125)}},
    {PcKey::Digit7, {'7', '&', kNone, ext(126)}},
    {PcKey::Digit8, {'8', '*', kNone, ext(127)}},
    {PcKey::Digit9, {'9', '(', kNone, ext(128)}},
    {PcKey::Minus, {'-', '_', controlCode('_'), ext(130)}},
    {PcKey::Equals, {'=', '+', kNone, ext(131)}},
    {PcKey::LeftBracket, {'[', '{', controlCode('['), ext(26)}},
    {PcKey::RightBracket, {']', '}', controlCode(']'), ext(27)}},
    {PcKey::Backslash, {'\\', '|', controlCode('\\'), ext(43)}},
    {PcKey::Semicolon, {';', ':', kNone, ext(39)}},
    {PcKey::Apostrophe, {'\'', '"', kNone, ext(40)}},
    {PcKey::Grave, {'`', '~', kNone, ext(41)}},
    {PcKey::Comma, {',', '<', kNone, ext(51)}},
    {PcKey::Period, {'.', '>', kNone, ext(52)}},
    {PcKey::Slash, {'/', '?', kNone, ext(53)}},
}};

constexpr bool inOrder() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (static_cast<std::size_t>(kTable[i].key) != i) {
      return false;
    }
  }
  return true;
}
static_assert(inOrder(), "the table's rows follow PcKey");

constexpr int codeOf(PcKey key, PcModifier modifier) {
  return kTable[static_cast<std::size_t>(key)].codes[static_cast<std::size_t>(modifier)];
}

}  // namespace

std::optional<KeyString> pcKeyString(PcKey key, PcModifier modifier) {
  const int code = codeOf(key, modifier);
  if (code == kNone) {
    return std::nullopt;
  }
  if ((code & 0x100) != 0) {
    return extendedKey(static_cast<char>(code & 0xFF));
  }
  return KeyString(1, static_cast<char>(code));
}

std::optional<TypingKey> keyTyping(char c) {
  for (auto key = static_cast<std::size_t>(PcKey::A); key < kTable.size(); ++key) {
    const std::array<int, 4>& codes = kTable[key].codes;
    if (codes[0] == c || codes[1] == c) {
      return TypingKey{static_cast<PcKey>(key), codes[0] != c};
    }
  }
  return std::nullopt;
}

}  // namespace pizora
