// The Win32 key map on its own: key-down messages, with the characters TranslateMessage made of
// them, as key strings; Alt with keypad digits; characters without a key press; the window's own
// keys. The expected strings are those the SDL shell gives for the same physical keys.
#include "platforms/win32/win32_keymap.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "input/pc_keys.hpp"

namespace pizora {
namespace {

// The two-byte form of a key without a character: ext(59) is NUL followed by ';'. The cast lets
// codes above 127, such as 133, through as a plain byte.
KeyString ext(int code) {
  return KeyString{'\0', static_cast<char>(code)};
}
// One byte, for a typed character or control code. The parentheses matter: with braces the 1 would
// become a character of its own and the string would hold two.
KeyString chr(int code) {
  return KeyString(1, static_cast<char>(code));
}

// Stands for "this message gives no key", which is not the same as an empty key string.
constexpr std::optional<KeyString> none = std::nullopt;
constexpr unsigned kShift = keymod::Shift;
constexpr unsigned kCtrl = keymod::Ctrl;
// Left Alt alone. Right Alt has its own bit because together with Ctrl it means AltGr, while by
// itself it acts as Alt.
constexpr unsigned kAlt = keymod::LeftAlt;
constexpr unsigned kRightAlt = keymod::RightAlt;
// AltGr as Windows reports it: left Ctrl with right Alt.
constexpr unsigned kAltGr = keymod::Ctrl | keymod::RightAlt;
// The state of the lock, not a held key, so it can still be set in mods after the keys have been
// released.
constexpr unsigned kNum = keymod::NumLock;
// Tells apart keys that share a virtual-key code: vk::Up with it is the cursor block, without it
// keypad 8; vk::Return with it is keypad Enter.
constexpr bool kExt = true;

// Windows uses the ASCII codes of digits and capital letters as their virtual-key codes, so pass
// 'Q' and not 'q': 'q' is 0x71, which is the code of F2.
constexpr unsigned key(char c) {
  return static_cast<unsigned char>(c);
}
// Counts from 1, as the key caps do: fn(1) is vk::F1 itself and fn(10) is vk::F1 + 9.
constexpr unsigned fn(int n) {
  return vk::F1 + static_cast<unsigned>(n - 1);
}
// The keypad's digit codes, for n from 0 to 9. With Num Lock off the same physical keys arrive as
// vk::Up, vk::Insert and so on, without the extended flag.
constexpr unsigned pad(int n) {
  return vk::Numpad0 + static_cast<unsigned>(n);
}

// Fields follow the order of Win32KeyDown, with the name in front and the expected key behind.
// base is the key's own character and text what the modifiers and layout made of it: for AltGr+Q
// on a German layout they are 'Q' and "@".
struct PressCase {
  const char* name;
  unsigned vk;
  bool extended;
  unsigned mods;
  char32_t base;
  std::u16string_view text;
  std::optional<KeyString> expected;
};

void expectPresses(const std::vector<PressCase>& cases) {
  for (const PressCase& c : cases) {
    // A new composition state for each row keeps rows independent; digits collected under Alt in
    // one row must not change the result of the next.
    Win32Compose compose;
    const Win32KeyDown press{c.vk, c.extended, c.mods, c.base, c.text};
    EXPECT_EQ(keyStringOfKeyDown(compose, press), c.expected) << c.name;
  }
}

// Function keys run in blocks by modifier: F1 to F10 start at 59, with Shift at 84, with Ctrl at
// 94 and with Alt at 104, so Ctrl+F7 is 94 + 6 = 100. F11 and F12 lie outside these blocks, at 133
// and 134. Alt+Backspace comes with the character 0x7F, yet must give NUL 14.
TEST(Win32KeyMap, KeysWithoutACharacterGiveNulAndTheirPcCode) {
  expectPresses({
      {"F1", fn(1), false, 0, 0, u"", ext(59)},
      {"F7 is NUL 'A'", fn(7), false, 0, 0, u"", KeyString{'\0', 'A'}},
      {"F10", fn(10), false, 0, 0, u"", ext(68)},
      {"F11", fn(11), false, 0, 0, u"", ext(133)},
      {"F12", fn(12), false, 0, 0, u"", ext(134)},
      {"Shift+F1", fn(1), false, kShift, 0, u"", ext(84)},
      {"Ctrl+F7", fn(7), false, kCtrl, 0, u"", ext(100)},
      {"Alt+F10 (WM_SYSKEYDOWN)", fn(10), false, kAlt, 0, u"", ext(113)},
      {"Shift+F12", fn(12), false, kShift, 0, u"", ext(136)},
      {"Home", vk::Home, kExt, 0, 0, u"", ext(71)},
      {"Up", vk::Up, kExt, 0, 0, u"", KeyString{'\0', 'H'}},
      {"PgUp", vk::Prior, kExt, 0, 0, u"", ext(73)},
      {"Left", vk::Left, kExt, 0, 0, u"", KeyString{'\0', 'K'}},
      {"Right", vk::Right, kExt, 0, 0, u"", KeyString{'\0', 'M'}},
      {"End", vk::End, kExt, 0, 0, u"", ext(79)},
      {"Down", vk::Down, kExt, 0, 0, u"", KeyString{'\0', 'P'}},
      {"PgDn", vk::Next, kExt, 0, 0, u"", KeyString{'\0', 'Q'}},
      {"Ins", vk::Insert, kExt, 0, 0, u"", ext(82)},
      {"Del", vk::Delete, kExt, 0, 0, u"", ext(83)},
      {"Shift+Up in the cursor block", vk::Up, kExt, kShift, 0, u"", ext(72)},
      {"Ctrl+Left", vk::Left, kExt, kCtrl, 0, u"", ext(115)},
      {"Ctrl+Right", vk::Right, kExt, kCtrl, 0, u"", ext(116)},
      {"Ctrl+End", vk::End, kExt, kCtrl, 0, u"", ext(117)},
      {"Ctrl+PgDn", vk::Next, kExt, kCtrl, 0, u"", ext(118)},
      {"Ctrl+Home", vk::Home, kExt, kCtrl, 0, u"", ext(119)},
      {"Ctrl+PgUp", vk::Prior, kExt, kCtrl, 0, u"", ext(132)},
      {"Alt+Up in the cursor block", vk::Up, kExt, kAlt, 0, u"", ext(152)},
      {"Shift+Tab", vk::Tab, false, kShift, 0, u"", ext(15)},
      {"Alt+Esc", vk::Escape, false, kAlt, 0, u"", ext(1)},
      {"Alt+Backspace", vk::Back, false, kAlt, 0, u"\x7f", ext(14)},
  });
}

// Every key with a code of its own, in each of the four states, gives the PC key table's string.
TEST(Win32KeyMap, EveryNamedKeyInEachStateIsTheTablesKey) {
  struct Named {
    const char* name;
    unsigned vk;
    bool extended;
    PcKey key;
  };
  // Enter and keypad Enter differ here in the extended flag alone, and map to separate PcKey
  // values.
  std::vector<Named> keys{
      {"Home", vk::Home, kExt, PcKey::Home},
      {"Up", vk::Up, kExt, PcKey::Up},
      {"PgUp", vk::Prior, kExt, PcKey::PgUp},
      {"Left", vk::Left, kExt, PcKey::Left},
      {"Right", vk::Right, kExt, PcKey::Right},
      {"End", vk::End, kExt, PcKey::End},
      {"Down", vk::Down, kExt, PcKey::Down},
      {"PgDn", vk::Next, kExt, PcKey::PgDn},
      {"Ins", vk::Insert, kExt, PcKey::Ins},
      {"Del", vk::Delete, kExt, PcKey::Del},
      {"Enter", vk::Return, false, PcKey::Enter},
      {"keypad Enter", vk::Return, kExt, PcKey::KeypadEnter},
      {"Esc", vk::Escape, false, PcKey::Esc},
      {"Backspace", vk::Back, false, PcKey::Backspace},
      {"Tab", vk::Tab, false, PcKey::Tab},
      {"Pause", vk::Pause, false, PcKey::Pause},
      {"Print Screen", vk::Snapshot, kExt, PcKey::PrintScreen},
  };
  const char* const functionNames[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                       "F7", "F8", "F9", "F10", "F11", "F12"};
  for (int n = 1; n <= 12; ++n) {
    // The arithmetic relies on PcKey::F1 to PcKey::F12 being consecutive. For n = 10 it takes the
    // name at index 9 and PcKey::F1 + 9.
    keys.push_back({functionNames[n - 1], fn(n), false,
                    static_cast<PcKey>(static_cast<int>(PcKey::F1) + n - 1)});
  }
  struct State {
    unsigned mods;
    PcModifier modifier;
  };
  for (const Named& named : keys) {
    // Text is empty and base is 0 in these presses, so the result has to come from the key code,
    // the extended flag and the modifier. The expected value is looked up in the shared table
    // instead of being written out again.
    for (const State state : {State{0, PcModifier::None}, State{kShift, PcModifier::Shift},
                              State{kCtrl, PcModifier::Ctrl}, State{kAlt, PcModifier::Alt}}) {
      Win32Compose compose;
      EXPECT_EQ(
          keyStringOfKeyDown(compose, Win32KeyDown{named.vk, named.extended, state.mods, 0, u""}),
          pcKeyString(named.key, state.modifier))
          << named.name << " in state " << static_cast<int>(state.modifier);
    }
  }
}

// Ctrl changes two of these keys: Enter from 13 to 10 and Backspace from 8 to 127. Space stays 32
// under Ctrl and under Alt, unlike letters, which turn into control codes or NUL and a scan code.
TEST(Win32KeyMap, EditingKeysGiveTheirControlCharacters) {
  expectPresses({
      {"Enter", vk::Return, false, 0, 0, u"\r", chr(13)},
      {"keypad Enter", vk::Return, kExt, 0, 0, u"\r", chr(13)},
      {"Esc", vk::Escape, false, 0, 0, u"\x1b", chr(27)},
      {"Backspace", vk::Back, false, 0, 0, u"\b", chr(8)},
      {"Tab", vk::Tab, false, 0, 0, u"\t", chr(9)},
      {"Ctrl+Enter", vk::Return, false, kCtrl, 0, u"\n", chr(10)},
      {"Ctrl+Backspace", vk::Back, false, kCtrl, 0, u"\x7f", chr(127)},
      {"space", vk::Space, false, 0, ' ', u" ", chr(32)},
      {"Ctrl+space", vk::Space, false, kCtrl, ' ', u" ", chr(32)},
      {"Alt+space types the blank", vk::Space, false, kAlt, ' ', u" ", chr(32)},
  });
}

// A control code is the low five bits of the character: 'Z' is 90, and 90 - 64 = 26. The keys 6
// and - stand for '^' and '_', giving 30 and 31. Ctrl+2 would be code 0, which is given as NUL 3,
// and Ctrl+Break is two NULs. On a Cyrillic layout base is no Latin letter, but Ctrl+C must still
// give 3.
TEST(Win32KeyMap, CtrlCombinationsGiveControlCodesWhateverCharacterCameWithThem) {
  expectPresses({
      {"Ctrl+A", key('A'), false, kCtrl, 'A', u"\x01", chr(1)},
      {"Ctrl+C", key('C'), false, kCtrl, 'C', u"\x03", chr(3)},
      {"Ctrl+Shift+Z", key('Z'), false, kCtrl | kShift, 'Z', u"\x1a", chr(26)},
      {"Ctrl+[", vk::Oem4, false, kCtrl, '[', u"\x1b", chr(27)},
      {"Ctrl+\\", 0xDC, false, kCtrl, '\\', u"\x1c", chr(28)},
      {"Ctrl+]", 0xDD, false, kCtrl, ']', u"\x1d", chr(29)},
      {"Ctrl+6 is Ctrl+^", key('6'), false, kCtrl, '6', u"\x1e", chr(30)},
      {"Ctrl+- is Ctrl+_", vk::OemMinus, false, kCtrl, '-', u"\x1f", chr(31)},
      {"Ctrl+2 types code 0: NUL 3", key('2'), false, kCtrl, '2', u"", ext(3)},
      {"Ctrl+1", key('1'), false, kCtrl, '1', u"", none},
      {"Ctrl+Break", vk::Cancel, kExt, kCtrl, 0, u"\x03", KeyString(2, '\0')},
      {"Pause alone", vk::Pause, false, 0, 0, u"", none},
      {"Ctrl+C on a Cyrillic layout", key('C'), false, kCtrl, U'\u0421', u"\x03", chr(3)},
      {"Ctrl+Alt+Del", vk::Delete, kExt, kCtrl | kAlt, 0, u"", none},
      {"Ctrl+^ on its own key (German layout)", 0xDC, false, kCtrl, '^', u"\x1e", chr(30)},
  });
}

// The second byte is the key's PC scan code for letters, such as 16 for Q, while the digit row has
// codes from 120 for 1 to 129 for 0. The character in text must not win, and Alt+1 stays 120 even
// where the layout types '&' on that key.
TEST(Win32KeyMap, AltCombinationsGivePcScanCodesNotTheirCharacter) {
  expectPresses({
      // WM_SYSCHAR carries the plain letter for Alt+letter; the key is the Alt combination.
      {"Alt+Q", key('Q'), false, kAlt, 'Q', u"q", ext(16)},
      {"Alt+A", key('A'), false, kAlt, 'A', u"a", ext(30)},
      {"Alt+M", key('M'), false, kAlt, 'M', u"m", ext(50)},
      {"Alt+Shift+Z", key('Z'), false, kAlt | kShift, 'Z', u"Z", ext(44)},
      {"Alt+1", key('1'), false, kAlt, '1', u"1", ext(120)},
      {"Alt+0", key('0'), false, kAlt, '0', u"0", ext(129)},
      {"Alt+-", vk::OemMinus, false, kAlt, '-', u"-", ext(130)},
      {"Alt+=", vk::OemPlus, false, kAlt, '=', u"=", ext(131)},
      {"Alt+1 where the digit row types '&'", key('1'), false, kAlt, '&', u"&", ext(120)},
      {"right Alt without Ctrl is Alt", key('Q'), false, kRightAlt, 'Q', u"q", ext(16)},
      {"Alt+apostrophe", 0xDE, false, kAlt, '\'', u"'", ext(40)},
      {"Alt+Q on an AZERTY layout is the key that types 'q'", key('Q'), false, kAlt, 'Q', u"q",
       ext(16)},
      {"Alt+F4 is the window's, but the table still knows it", fn(4), false, kAlt, 0, u"",
       ext(107)},
  });
}

// Ctrl and Alt held together are read as AltGr, so a printable character in text decides the key.
// If there is none, or it is a control character or one the code page lacks, the press gives
// nothing: AltGr+C must not turn into Ctrl+C or Alt+C.
TEST(Win32KeyMap, AltGrCharactersWinOverTheCtrlAndAltMapping) {
  expectPresses({
      {"AltGr+Q on a German layout types '@'", key('Q'), false, kAltGr, 'Q', u"@", chr('@')},
      {"AltGr+7 on a German layout types '{'", key('7'), false, kAltGr, '7', u"{", chr('{')},
      {"AltGr+M types the micro sign", key('M'), false, kAltGr, 'M', u"\u00b5", chr(0xE6)},
      {"AltGr+E types the euro sign, which code page 437 lacks", key('E'), false, kAltGr, 'E',
       u"\u20ac", none},
      {"left Ctrl and left Alt with a character are AltGr too", key('Q'), false, kCtrl | kAlt, 'Q',
       u"@", chr('@')},
      {"AltGr with a key that types nothing", key('A'), false, kAltGr, 'A', u"", none},
      {"AltGr with a control character is no key", key('C'), false, kAltGr, 'C', u"\x03", none},
  });
}

// Results are code page 437 bytes, so U+00E9 becomes 0x82. One press can give two characters: a
// dead '^' followed by X gives "^x". Its first byte is not NUL, which keeps it distinct from the
// two-byte form of a key without a character.
TEST(Win32KeyMap, CharactersComeFromTheirTextInCodePage437) {
  expectPresses({
      {"a", key('A'), false, 0, 'A', u"a", chr('a')},
      {"Shift+A", key('A'), false, kShift, 'A', u"A", chr('A')},
      {"digit 7", key('7'), false, 0, '7', u"7", chr('7')},
      {"point", 0xBE, false, 0, '.', u".", chr('.')},
      {"e acute after a dead key", key('E'), false, 0, 'E', u"\u00e9", chr(0x82)},
      {"dead key then a key it does not combine with", key('X'), false, 0, 'X', u"^x", "^x"},
      {"German sharp s", 0xDB, false, 0, U'\u00df', u"\u00df", chr(0xE1)},
      {"u umlaut", 0xBA, false, 0, U'\u00fc', u"\u00fc", chr(0x81)},
      {"the dead key itself types nothing", 0xDC, false, 0, '^', u"", none},
      {"a character code page 437 lacks", key('E'), false, 0, 'E', u"\u0119", none},
      {"a character beyond the basic plane", key('E'), false, 0, 'E', u"\U0001F600", none},
      {"Shift alone", vk::Shift, false, kShift, 0, u"", none},
      {"left Shift alone", vk::LShift, false, kShift, 0, u"", none},
      {"Caps Lock alone", vk::Capital, false, 0, 0, u"", none},
      {"Alt alone", vk::Menu, false, kAlt, 0, u"", none},
      {"Ctrl alone", vk::Control, false, kCtrl, 0, u"", none},
      {"Windows key", vk::LWin, kExt, 0, 0, u"", none},
      {"Menu key", vk::Apps, kExt, 0, 0, u"", none},
  });
}

// Without the extended flag, vk::Up is keypad 8. Shift with Num Lock off then gives '8' although
// the message carries no text, while the cursor block's Up under Shift stays NUL 72. With Ctrl the
// keypad acts as cursor keys even when Num Lock is on: pad(1) gives Ctrl+End. The point takes its
// character from text, so a German layout gives ','.
TEST(Win32KeyMap, KeypadFollowsNumLockWithShiftTurningItRound) {
  expectPresses({
      {"keypad 8, Num Lock off: Up", vk::Up, false, 0, 0, u"", ext(72)},
      {"keypad 8, Num Lock on: '8'", pad(8), false, kNum, 0, u"8", chr('8')},
      // Windows lets Shift go and sends the cursor code.
      {"Shift+keypad 8, Num Lock on: Up", vk::Up, false, kNum, 0, u"", ext(72)},
      {"Shift+keypad 8, Num Lock off: '8'", vk::Up, false, kShift, 0, u"", chr('8')},
      {"Shift+keypad point, Num Lock off: '.'", vk::Delete, false, kShift, 0, u"", chr('.')},
      {"keypad 7: Home", vk::Home, false, 0, 0, u"", ext(71)},
      {"keypad 9: PgUp", vk::Prior, false, 0, 0, u"", ext(73)},
      {"keypad 4: Left", vk::Left, false, 0, 0, u"", ext(75)},
      {"keypad 5", vk::Clear, false, 0, 0, u"", ext(76)},
      {"keypad 6: Right", vk::Right, false, 0, 0, u"", ext(77)},
      {"keypad 1: End", vk::End, false, 0, 0, u"", ext(79)},
      {"keypad 2: Down", vk::Down, false, 0, 0, u"", ext(80)},
      {"keypad 3: PgDn", vk::Next, false, 0, 0, u"", ext(81)},
      {"keypad 0: Ins", vk::Insert, false, 0, 0, u"", ext(82)},
      {"keypad point: Del", vk::Delete, false, 0, 0, u"", ext(83)},
      {"keypad point, Num Lock on", vk::Decimal, false, kNum, 0, u".", chr('.')},
      {"keypad point, Num Lock on, German layout", vk::Decimal, false, kNum, 0, u",", chr(',')},
      {"Ctrl+keypad 4: Ctrl+Left", vk::Left, false, kCtrl, 0, u"", ext(115)},
      {"Ctrl+keypad 1: Ctrl+End", vk::End, false, kCtrl, 0, u"", ext(117)},
      {"Ctrl+keypad 1, Num Lock on: Ctrl+End", pad(1), false, kCtrl | kNum, 0, u"", ext(117)},
      {"keypad minus", vk::Subtract, false, kNum, '-', u"-", chr('-')},
      {"keypad plus, Num Lock off", vk::Add, false, 0, '+', u"+", chr('+')},
      {"keypad slash", vk::Divide, kExt, 0, '/', u"/", chr('/')},
      {"Alt+keypad star", vk::Multiply, false, kAlt, '*', u"*", ext(55)},
      {"Ctrl+keypad minus", vk::Subtract, false, kCtrl, '-', u"", ext(142)},
  });
}

// A sequence of key downs and key ups through one composition state, and the keys it gives.
struct Step {
  // True for a key down, false for a key up.
  bool down;
  unsigned vk;
  // The modifiers as they stand after the event: releasing the last Alt carries no Alt bit, while
  // releasing one of two still carries the other.
  unsigned mods;
  // Used for key downs alone. Note that text comes before base here, the other way round from
  // Win32KeyDown, so that most steps can leave both out.
  std::u16string_view text = u"";
  char32_t base = 0;
};

using Keys = std::vector<KeyString>;

// One state lives through the whole sequence, because the digits of a code arrive in separate
// messages. Keys are collected in the order they are given, and steps that give none leave no
// trace in the result.
Keys run(const std::vector<Step>& steps) {
  Win32Compose compose;
  Keys keys;
  for (const Step& step : steps) {
    std::optional<KeyString> got =
        step.down ? keyStringOfKeyDown(
                        compose, Win32KeyDown{step.vk, false, step.mods, step.base, step.text})
                  : keyStringOfKeyUp(compose, step.vk, step.mods);
    if (got) {
      keys.push_back(*got);
    }
  }
  return keys;
}

// Digits add up in decimal while Alt is held: 2, 22, 224. The code is given when no Alt remains
// down, and is cut to its low byte: 300 becomes 44, while 256 becomes 0 and gives no key. Another
// key down discards the digits so far, whereas the release of another key does not.
TEST(Win32AltCompose, KeypadDigitsUnderAltGiveTheirCodeWhenAltIsReleased) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Keys expected;
  };
  const std::vector<Case> cases{
      {"Alt 2 2 4, Num Lock off: 224 as one byte, although 224 also marks cursor keys",
       {{true, vk::Menu, kAlt},
        {true, vk::Down, kAlt},
        {false, vk::Down, kAlt},
        {true, vk::Down, kAlt},
        {true, vk::Left, kAlt},
        {false, vk::Menu, 0}},
       {chr(224)}},
      {"Num Lock on: the digits' characters are not typed as well",
       {{true, pad(6), kAlt | kNum, u"6"},
        {true, pad(5), kAlt | kNum, u"5"},
        {false, vk::Menu, kNum}},
       {chr('A')}},
      {"codes keep their low byte",
       {{true, pad(3), kAlt}, {true, pad(0), kAlt}, {true, pad(0), kAlt}, {false, vk::Menu, 0}},
       {chr(300 % 256)}},
      {"a composed 0 gives no key", {{true, pad(0), kAlt}, {false, vk::Menu, 0}}, {}},
      {"256 is 0: no key",
       {{true, pad(2), kAlt}, {true, pad(5), kAlt}, {true, pad(6), kAlt}, {false, vk::Menu, 0}},
       {}},
      {"Alt alone gives nothing", {{true, vk::Menu, kAlt}, {false, vk::Menu, 0}}, {}},
      {"another key breaks the composition off and gives its own key",
       {{true, pad(6), kAlt}, {true, key('Q'), kAlt, u"q", 'Q'}, {false, vk::Menu, 0}},
       {ext(16)}},
      {"the keypad point breaks it off",
       {{true, pad(6), kAlt}, {true, vk::Decimal, kAlt}, {false, vk::Menu, 0}},
       {}},
      {"delivered only when the last Alt key goes up",
       {{true, pad(6), kAlt | kRightAlt},
        {true, pad(6), kAlt | kRightAlt},
        {false, vk::Menu, kRightAlt},
        {false, vk::Menu, 0}},
       {chr('B')}},
      {"a release of another key leaves it be",
       {{true, pad(6), kAlt},
        {false, vk::Shift, kAlt},
        {true, pad(6), kAlt},
        {false, vk::RMenu, 0}},
       {chr('B')}},
      {"AltGr with keypad digits composes nothing",
       {{true, pad(6), kAltGr},
        {true, pad(5), kAltGr},
        {false, vk::Menu, kCtrl},
        {false, vk::Control, 0}},
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.steps), c.expected) << c.name;
  }
}

// Ctrl alone or Alt alone suppresses the text, but both together are AltGr and let it through.
// Several characters come back as one string, "9002.5". If nothing can be converted, the result is
// no key and not an empty string.
TEST(Win32Chars, CharactersWithoutAKeyPressAreTypedUnlessCtrlOrAltGaveTheKey) {
  struct Case {
    const char* name;
    std::u16string_view text;
    unsigned mods;
    std::optional<KeyString> expected;
  };
  const std::vector<Case> cases{
      {"an input method's digits", u"9002.5", 0, KeyString("9002.5")},
      {"with Shift", u"A", kShift, chr('A')},
      {"with AltGr", u"@", kAltGr, chr('@')},
      {"with Ctrl alone", u"a", kCtrl, none},
      {"with Alt alone", u"a", kAlt, none},
      {"nothing the code page has", u"\u20ac", 0, none},
  };
  for (const Case& c : cases) {
    // A fresh state has no composed code behind it, so nothing is waiting to be dropped.
    Win32Compose compose;
    EXPECT_EQ(keyStringOfChars(compose, c.text, c.mods), c.expected) << c.name;
  }
}

// Should Windows type the character of an Alt+keypad code as well, it would come as characters
// right behind the release of Alt: the code was given already.
TEST(Win32Chars, WindowsOwnCharacterOfAComposedCodeIsDroppedOnce) {
  // The same state is used down to the last "y", so the order of these calls is part of the test.
  Win32Compose compose;
  // The returned value is not looked at; the call matters for the digit it leaves in the state. 6
  // and then 5 make 65, which is 'A'.
  keyStringOfKeyDown(compose, {pad(6), false, kAlt, 0, u""});
  keyStringOfKeyDown(compose, {pad(5), false, kAlt, 0, u""});
  EXPECT_EQ(keyStringOfKeyUp(compose, vk::Menu, 0), chr('A'));
  // The code has already been given as 'A' on the release, so passing this one on would type it
  // twice.
  EXPECT_EQ(keyStringOfChars(compose, u"A", 0), none);
  // Only that one: the next characters are typed.
  EXPECT_EQ(keyStringOfChars(compose, u"A", 0), chr('A'));

  // A key pressed in between means nothing more of the code is coming.
  keyStringOfKeyDown(compose, {pad(6), false, kAlt, 0, u""});
  // The second 6 makes the code 66, which is 'B'.
  keyStringOfKeyDown(compose, {pad(6), false, kAlt, 0, u""});
  EXPECT_EQ(keyStringOfKeyUp(compose, vk::Menu, 0), chr('B'));
  // This press both types its own 'x' and ends the wait for the composed code's character. Without
  // that, the "y" below would be swallowed in place of it.
  EXPECT_EQ(keyStringOfKeyDown(compose, {key('X'), false, 0, 'X', u"x"}), chr('x'));
  EXPECT_EQ(keyStringOfChars(compose, u"y", 0), chr('y'));

  // Alt released without a code drops nothing.
  Win32Compose plain;
  // No digits were collected, so the release gives no key and must not arm the drop either.
  EXPECT_EQ(keyStringOfKeyUp(plain, vk::Menu, 0), none);
  EXPECT_EQ(keyStringOfChars(plain, u"z", 0), chr('z'));
}

// Characters that cannot be converted are left out and the rest is kept, so "a", euro sign, "b"
// gives "ab". Control characters go too: 0x1B yields nothing here, so the 27 of the Esc key has to
// come from the key itself.
TEST(Win32Chars, Utf16GivesCodePage437BytesAndDropsWhatHasNoCharacterKey) {
  struct Case {
    std::u16string_view text;
    KeyString expected;
  };
  // The unpaired surrogate is written as two adjoining literals because a hex escape would take
  // the following b as another digit. The explicit lengths, 3 and 2, count UTF-16 units. The beta
  // shares byte 0xE1 with the German sharp s.
  const std::vector<Case> cases{
      {u"9002.5", "9002.5"},
      {u"\u00c7\u00fc\u00e9", "\x80\x81\x82"},
      {u"\u00bd\u00b0\u00b1", "\xab\xf8\xf1"},
      {u"\u2591\u2593\u2588", "\xb0\xb2\xdb"},
      {u"\u03a9\u03b2", "\xea\xe1"},
      {u"\u00a0", "\xff"},
      {u"a\u20acb", "ab"},
      // The glyphs of the control codes would type control keys (a heart is Ctrl+C).
      {u"\u2665\u263a", ""},
      {u"\x01\x1b\x7f", ""},
      // A pair beyond the basic plane goes whole, an unpaired surrogate alone.
      {u"a\U0001F600b", "ab"},
      {std::u16string_view(u"a\xd83d"
                           u"b",
                           3),
       "ab"},
      {std::u16string_view(u"\xdc00x", 2), "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16ToKeyBytes(c.text), c.expected);
  }
}

// Either Alt with either Enter toggles, but AltGr does not. Closing needs Alt without Ctrl or
// Shift. The key map still returns NUL 107 for Alt+F4, so a caller has to ask isCloseKey before it
// passes the press on as a key.
TEST(Win32KeyMap, AltEnterSwitchesFullScreenAndAltF4ClosesInsteadOfGivingAKey) {
  EXPECT_TRUE(isFullScreenToggle({vk::Return, false, kAlt, 0, u""}));
  EXPECT_TRUE(isFullScreenToggle({vk::Return, kExt, kRightAlt, 0, u""}));
  EXPECT_FALSE(isFullScreenToggle({vk::Return, false, 0, 0, u""}));
  EXPECT_FALSE(isFullScreenToggle({vk::Return, false, kAltGr, 0, u""}));
  EXPECT_FALSE(isFullScreenToggle({key('A'), false, kAlt, 'A', u"a"}));
  EXPECT_TRUE(isCloseKey({fn(4), false, kAlt, 0, u""}));
  EXPECT_FALSE(isCloseKey({fn(4), false, 0, 0, u""}));
  EXPECT_FALSE(isCloseKey({fn(4), false, kCtrl | kAlt, 0, u""}));
  EXPECT_FALSE(isCloseKey({fn(4), false, kShift | kAlt, 0, u""}));
  EXPECT_FALSE(isCloseKey({fn(5), false, kAlt, 0, u""}));
}

}  // namespace
}  // namespace pizora
