// The desktop key map on its own: SDL key presses, with the text they typed, as key strings;
// Alt with keypad digits; text without a key press; the full-screen switch.
#include "platforms/sdl/sdl_keymap.hpp"

#include <gtest/gtest.h>

#include "input/pc_keys.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pizora {
namespace {

// One simulated key press and the key string it must give. The name is used only in the failure
// message, so a failing row can be found in its table.
struct PressCase {
  const char* name;
  SDL_Keycode sym;
  SDL_Scancode scancode;
  std::uint16_t mod;
  // UTF-8 text that came with the press. It is empty where the press typed nothing, as for F1, a
  // dead key or Shift alone.
  const char* text;
  // An empty optional means the press gives no key at all, which differs from a string holding a
  // NUL.
  std::optional<KeyString> expected;
};

// The two-byte form of a key without a character: NUL, then the code. The braces list the
// characters, so the NUL is kept as the first one instead of ending the string. Codes above 127,
// such as 133 for F11, become a negative char where char is signed, but the byte stays the same.
KeyString ext(int code) {
  return KeyString{'\0', static_cast<char>(code)};
}
// A one-byte key string. The parentheses matter: they mean one copy of the character, while braces
// would turn the 1 into a character of its own and give two bytes.
KeyString chr(int code) {
  return KeyString(1, static_cast<char>(code));
}

constexpr std::optional<KeyString> none = std::nullopt;
// A lock state, not a held key: it combines with the held modifiers below by bitwise or, as in
// kNum | kShift.
constexpr std::uint16_t kNum = KMOD_NUM;
constexpr std::uint16_t kShift = KMOD_LSHIFT;
constexpr std::uint16_t kCtrl = KMOD_LCTRL;
constexpr std::uint16_t kAlt = KMOD_LALT;
// Right Alt has its own bit because the map treats it differently from left Alt: on layouts where
// it types a character of its own, that character wins over the Alt combination.
constexpr std::uint16_t kAltGr = KMOD_RALT;

// Runs each row through keyStringOfPress by itself, so rows may be reordered or added without
// affecting one another. Sequences that need memory between events go through run() instead.
void expectPresses(const std::vector<PressCase>& cases) {
  for (const PressCase& c : cases) {
    // A new composition state for each row, so that keypad digits collected under Alt in one row
    // cannot reach the next.
    AltCompose compose;
    const KeyPress press{c.sym, c.scancode, c.mod, c.text};
    // Both sides are optionals: they match when both are empty or when both hold the same bytes.
    EXPECT_EQ(keyStringOfPress(compose, press), c.expected) << c.name;
  }
}

// Function keys count up within a state: F1 is 59, so F7 is 59 + 6 = 65, the letter 'A', and F10
// is 68. F11 and F12 break the run with 133 and 134. Shift leaves a cursor-block key as it is
// (Shift+Up is still 72), while Ctrl and Alt give codes of their own.
TEST(SdlKeyMap, KeysWithoutACharacterGiveNulAndTheirPcCode) {
  expectPresses({
      {"F1", SDLK_F1, SDL_SCANCODE_F1, 0, "", ext(59)},
      {"F7 is NUL 'A'", SDLK_F7, SDL_SCANCODE_F7, 0, "", KeyString{'\0', 'A'}},
      {"F10", SDLK_F10, SDL_SCANCODE_F10, 0, "", ext(68)},
      {"F11", SDLK_F11, SDL_SCANCODE_F11, 0, "", ext(133)},
      {"F12", SDLK_F12, SDL_SCANCODE_F12, 0, "", ext(134)},
      {"Shift+F1", SDLK_F1, SDL_SCANCODE_F1, kShift, "", ext(84)},
      {"Ctrl+F7", SDLK_F7, SDL_SCANCODE_F7, kCtrl, "", ext(100)},
      {"Alt+F10", SDLK_F10, SDL_SCANCODE_F10, kAlt, "", ext(113)},
      {"Shift+F12", SDLK_F12, SDL_SCANCODE_F12, kShift, "", ext(136)},
      {"Home", SDLK_HOME, SDL_SCANCODE_HOME, 0, "", ext(71)},
      {"Up", SDLK_UP, SDL_SCANCODE_UP, 0, "", KeyString{'\0', 'H'}},
      {"PgUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 0, "", ext(73)},
      {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, "", KeyString{'\0', 'K'}},
      {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, "", KeyString{'\0', 'M'}},
      {"End", SDLK_END, SDL_SCANCODE_END, 0, "", ext(79)},
      {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 0, "", KeyString{'\0', 'P'}},
      {"PgDn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, "", KeyString{'\0', 'Q'}},
      {"Ins", SDLK_INSERT, SDL_SCANCODE_INSERT, 0, "", ext(82)},
      {"Del", SDLK_DELETE, SDL_SCANCODE_DELETE, 0, "", ext(83)},
      {"Shift+Up in the cursor block", SDLK_UP, SDL_SCANCODE_UP, kShift, "", ext(72)},
      {"Ctrl+Left", SDLK_LEFT, SDL_SCANCODE_LEFT, kCtrl, "", ext(115)},
      {"Ctrl+Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, kCtrl, "", ext(116)},
      {"Ctrl+End", SDLK_END, SDL_SCANCODE_END, kCtrl, "", ext(117)},
      {"Ctrl+PgDn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, kCtrl, "", ext(118)},
      {"Ctrl+Home", SDLK_HOME, SDL_SCANCODE_HOME, kCtrl, "", ext(119)},
      {"Ctrl+PgUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, kCtrl, "", ext(132)},
      {"Alt+Up", SDLK_UP, SDL_SCANCODE_UP, kAlt, "", ext(152)},
      {"Shift+Tab", SDLK_TAB, SDL_SCANCODE_TAB, kShift, "", ext(15)},
      {"Alt+Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, kAlt, "", ext(1)},
      {"Alt+Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, kAlt, "", ext(14)},
  });
}

// Every key SDL names, in each of the four states, gives the PC key table's string.
TEST(SdlKeyMap, EveryNamedKeyInEachStateIsTheTablesKey) {
  // Ties SDL's two names for a key, its key code and its scan code, to the entry of the PC key
  // table it must reach.
  struct Named {
    SDL_Keycode sym;
    SDL_Scancode scancode;
    PcKey key;
  };
  // 29 keys, each tried in four states, make 116 comparisons. A key newly added to the map needs a
  // row here to be covered.
  const std::vector<Named> keys{
      {SDLK_F1, SDL_SCANCODE_F1, PcKey::F1},
      {SDLK_F2, SDL_SCANCODE_F2, PcKey::F2},
      {SDLK_F3, SDL_SCANCODE_F3, PcKey::F3},
      {SDLK_F4, SDL_SCANCODE_F4, PcKey::F4},
      {SDLK_F5, SDL_SCANCODE_F5, PcKey::F5},
      {SDLK_F6, SDL_SCANCODE_F6, PcKey::F6},
      {SDLK_F7, SDL_SCANCODE_F7, PcKey::F7},
      {SDLK_F8, SDL_SCANCODE_F8, PcKey::F8},
      {SDLK_F9, SDL_SCANCODE_F9, PcKey::F9},
      {SDLK_F10, SDL_SCANCODE_F10, PcKey::F10},
      {SDLK_F11, SDL_SCANCODE_F11, PcKey::F11},
      {SDLK_F12, SDL_SCANCODE_F12, PcKey::F12},
      {SDLK_HOME, SDL_SCANCODE_HOME, PcKey::Home},
      {SDLK_UP, SDL_SCANCODE_UP, PcKey::Up},
      {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, PcKey::PgUp},
      {SDLK_LEFT, SDL_SCANCODE_LEFT, PcKey::Left},
      {SDLK_RIGHT, SDL_SCANCODE_RIGHT, PcKey::Right},
      {SDLK_END, SDL_SCANCODE_END, PcKey::End},
      {SDLK_DOWN, SDL_SCANCODE_DOWN, PcKey::Down},
      {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, PcKey::PgDn},
      {SDLK_INSERT, SDL_SCANCODE_INSERT, PcKey::Ins},
      {SDLK_DELETE, SDL_SCANCODE_DELETE, PcKey::Del},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, PcKey::Enter},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, PcKey::KeypadEnter},
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, PcKey::Esc},
      {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, PcKey::Backspace},
      {SDLK_TAB, SDL_SCANCODE_TAB, PcKey::Tab},
      {SDLK_PAUSE, SDL_SCANCODE_PAUSE, PcKey::Pause},
      {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, PcKey::PrintScreen},
  };
  // The same modifier in both notations: SDL's bit mask for the press and the table's own
  // enumerator for the expected string.
  struct State {
    std::uint16_t mod;
    PcModifier modifier;
  };
  for (const Named& named : keys) {
    for (const State state : {State{0, PcModifier::None}, State{kShift, PcModifier::Shift},
                              State{kCtrl, PcModifier::Ctrl}, State{kAlt, PcModifier::Alt}}) {
      // Alt+Enter is the full-screen switch before it is a key; the map still knows its code.
      AltCompose compose;
      // The expected value comes from pcKeyString, so this checks that the two agree and not which
      // codes are right; the literal codes stand in the other tests. Pause without a modifier is
      // among the pairs, so the table too must answer it with no key.
      EXPECT_EQ(keyStringOfPress(compose, KeyPress{named.sym, named.scancode, state.mod, ""}),
                pcKeyString(named.key, state.modifier))
          << SDL_GetScancodeName(named.scancode) << " in state "
          << static_cast<int>(state.modifier);
    }
  }
}

// These keys arrive without text, so their codes must come from the key itself. Ctrl changes some
// of them: Enter goes from 13 to 10 and Backspace from 8 to 127, while space stays 32 even when
// Ctrl keeps its text away.
TEST(SdlKeyMap, EditingKeysGiveTheirControlCharacters) {
  expectPresses({
      {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, "", chr(13)},
      {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, "", chr(13)},
      {"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, "", chr(27)},
      {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, "", chr(8)},
      {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, 0, "", chr(9)},
      {"Ctrl+Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, kCtrl, "", chr(10)},
      {"Ctrl+Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, kCtrl, "", chr(127)},
      {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, 0, " ", chr(32)},
      {"Ctrl+space", SDLK_SPACE, SDL_SCANCODE_SPACE, kCtrl, "", chr(32)},
  });
}

// The control code is the character's code less 64: 'A' is 65 and gives 1, '[' is 91 and gives 27.
// Ctrl+6 counts as '^', 94 - 64 = 30, and Ctrl+- as '_', 95 - 64 = 31. Ctrl+2 would give 0, which
// goes out as NUL and 3. The Cyrillic row has a key code that is no Latin letter, so the scan code
// has to decide.
TEST(SdlKeyMap, CtrlCombinationsGiveControlCodesWhateverTextCameWithThem) {
  expectPresses({
      {"Ctrl+A", SDLK_a, SDL_SCANCODE_A, kCtrl, "", chr(1)},
      {"Ctrl+C", SDLK_c, SDL_SCANCODE_C, kCtrl, "", chr(3)},
      {"Ctrl+Shift+Z", SDLK_z, SDL_SCANCODE_Z, kCtrl | kShift, "", chr(26)},
      {"right Ctrl+U", SDLK_u, SDL_SCANCODE_U, KMOD_RCTRL, "", chr(21)},
      {"Ctrl+[", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, kCtrl, "", chr(27)},
      {"Ctrl+\\", SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, kCtrl, "", chr(28)},
      {"Ctrl+]", SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, kCtrl, "", chr(29)},
      {"Ctrl+6 is Ctrl+^", SDLK_6, SDL_SCANCODE_6, kCtrl, "", chr(30)},
      {"Ctrl+- is Ctrl+_", SDLK_MINUS, SDL_SCANCODE_MINUS, kCtrl, "", chr(31)},
      {"Ctrl+2 types code 0: NUL 3", SDLK_2, SDL_SCANCODE_2, kCtrl, "", ext(3)},
      // X11 delivers "1" as text for Ctrl+1; a PC gives no key.
      {"Ctrl+1", SDLK_1, SDL_SCANCODE_1, kCtrl, "1", none},
      {"Ctrl+Break", SDLK_PAUSE, SDL_SCANCODE_PAUSE, kCtrl, "", KeyString(2, '\0')},
      {"Pause alone", SDLK_PAUSE, SDL_SCANCODE_PAUSE, 0, "", none},
      {"Ctrl+C on a Cyrillic layout", 0x0441, SDL_SCANCODE_C, kCtrl, "", chr(3)},
      {"Ctrl+Alt+Del", SDLK_DELETE, SDL_SCANCODE_DELETE, kCtrl | kAlt, "", none},
  });
}

// The code follows the key's position: the digit row runs from 120 for 1 to 129 for 0, even where
// that key types '&'. For right Alt the text decides. If it is the key's own letter, the press is
// an Alt combination; if it is another character, that character is the key. A character missing
// from code page 437 gives no key and does not fall back to the Alt code.
TEST(SdlKeyMap, AltCombinationsGivePcScanCodesNotTheirText) {
  expectPresses({
      // X11 types the plain letter for Alt+letter; the key is the Alt combination.
      {"Alt+Q", SDLK_q, SDL_SCANCODE_Q, kAlt, "q", ext(16)},
      {"Alt+A", SDLK_a, SDL_SCANCODE_A, kAlt, "a", ext(30)},
      {"Alt+M", SDLK_m, SDL_SCANCODE_M, kAlt, "m", ext(50)},
      {"Alt+Shift+Z", SDLK_z, SDL_SCANCODE_Z, kAlt | kShift, "Z", ext(44)},
      {"Alt+1", SDLK_1, SDL_SCANCODE_1, kAlt, "1", ext(120)},
      {"Alt+0", SDLK_0, SDL_SCANCODE_0, kAlt, "0", ext(129)},
      {"Alt+-", SDLK_MINUS, SDL_SCANCODE_MINUS, kAlt, "-", ext(130)},
      {"Alt+=", SDLK_EQUALS, SDL_SCANCODE_EQUALS, kAlt, "=", ext(131)},
      {"Alt+1 where the digit row types '&'", '&', SDL_SCANCODE_1, kAlt, "&", ext(120)},
      {"right Alt that types the key's letter is Alt", SDLK_q, SDL_SCANCODE_Q, kAltGr, "q",
       ext(16)},
      {"AltGr+Q on a German layout types '@'", SDLK_q, SDL_SCANCODE_Q, kAltGr, "@", chr('@')},
      {"AltGr+7 on a German layout types '{'", SDLK_7, SDL_SCANCODE_7, kAltGr, "{", chr('{')},
      {"AltGr+E types the euro sign, which code page 437 lacks", SDLK_e, SDL_SCANCODE_E, kAltGr,
       "\u20ac", none},
      {"Alt+apostrophe", SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, kAlt, "'", ext(40)},
  });
}

// Here the typed text decides and the key code does not: the E key with the text é gives 0x82. A
// press without text, or with a character the code page lacks, gives no key, so modifiers and dead
// keys pressed alone stay silent.
TEST(SdlKeyMap, CharactersComeFromTheTextInCodePage437) {
  expectPresses({
      {"a", SDLK_a, SDL_SCANCODE_A, 0, "a", chr('a')},
      {"Shift+A", SDLK_a, SDL_SCANCODE_A, kShift, "A", chr('A')},
      {"Caps Lock A", SDLK_a, SDL_SCANCODE_A, KMOD_CAPS, "A", chr('A')},
      {"digit 7", SDLK_7, SDL_SCANCODE_7, 0, "7", chr('7')},
      {"point", SDLK_PERIOD, SDL_SCANCODE_PERIOD, 0, ".", chr('.')},
      {"e acute after a dead key", SDLK_e, SDL_SCANCODE_E, 0, "\u00e9", chr(0x82)},
      {"German sharp s", 0xDF, SDL_SCANCODE_MINUS, 0, "\u00df", chr(0xE1)},
      {"u umlaut", 0xFC, SDL_SCANCODE_LEFTBRACKET, 0, "\u00fc", chr(0x81)},
      {"micro sign", SDLK_m, SDL_SCANCODE_M, kAltGr, "\u00b5", chr(0xE6)},
      {"the dead key itself types nothing", SDLK_CARET, SDL_SCANCODE_GRAVE, 0, "", none},
      {"a character code page 437 lacks", SDLK_e, SDL_SCANCODE_E, 0, "\u0119", none},
      {"Shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, kShift, "", none},
      {"Caps Lock alone", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 0, "", none},
      {"Alt alone", SDLK_LALT, SDL_SCANCODE_LALT, kAlt, "", none},
      {"Menu key", SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, 0, "", none},
  });
}

// A keypad digit types its character when exactly one of Num Lock and Shift is on; with both or
// neither it is the cursor key. The four rows for keypad 8 go through all these combinations.
// Minus and plus type their character whatever Num Lock says. Alt with a keypad digit is left out
// because it starts a composition, tested further down.
TEST(SdlKeyMap, KeypadFollowsNumLockWithShiftTurningItRound) {
  expectPresses({
      {"keypad 8, Num Lock off: Up", SDLK_KP_8, SDL_SCANCODE_KP_8, 0, "", ext(72)},
      {"keypad 8, Num Lock on: '8'", SDLK_KP_8, SDL_SCANCODE_KP_8, kNum, "8", chr('8')},
      {"Shift+keypad 8, Num Lock on: Up", SDLK_KP_8, SDL_SCANCODE_KP_8, kNum | kShift, "", ext(72)},
      {"Shift+keypad 8, Num Lock off: '8'", SDLK_KP_8, SDL_SCANCODE_KP_8, kShift, "8", chr('8')},
      {"keypad 7: Home", SDLK_KP_7, SDL_SCANCODE_KP_7, 0, "", ext(71)},
      {"keypad 9: PgUp", SDLK_KP_9, SDL_SCANCODE_KP_9, 0, "", ext(73)},
      {"keypad 4: Left", SDLK_KP_4, SDL_SCANCODE_KP_4, 0, "", ext(75)},
      {"keypad 5", SDLK_KP_5, SDL_SCANCODE_KP_5, 0, "", ext(76)},
      {"keypad 6: Right", SDLK_KP_6, SDL_SCANCODE_KP_6, 0, "", ext(77)},
      {"keypad 1: End", SDLK_KP_1, SDL_SCANCODE_KP_1, 0, "", ext(79)},
      {"keypad 2: Down", SDLK_KP_2, SDL_SCANCODE_KP_2, 0, "", ext(80)},
      {"keypad 3: PgDn", SDLK_KP_3, SDL_SCANCODE_KP_3, 0, "", ext(81)},
      {"keypad 0: Ins", SDLK_KP_0, SDL_SCANCODE_KP_0, 0, "", ext(82)},
      {"keypad point: Del", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0, "", ext(83)},
      {"keypad point, Num Lock on", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, kNum, ".", chr('.')},
      {"Ctrl+keypad 4: Ctrl+Left", SDLK_KP_4, SDL_SCANCODE_KP_4, kCtrl, "", ext(115)},
      {"Ctrl+keypad 1: Ctrl+End", SDLK_KP_1, SDL_SCANCODE_KP_1, kCtrl, "", ext(117)},
      {"keypad minus", SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, kNum, "-", chr('-')},
      {"keypad plus, Num Lock off", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, "+", chr('+')},
      {"Alt+keypad star", SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, kAlt, "*", ext(55)},
  });
}

// Feeds a sequence of presses and releases through one composition state and collects the keys.
struct Step {
  // True for a press, false for a release; a release uses only the scan code and the modifiers.
  bool press;
  SDL_Scancode scancode;
  // On a release these are the modifiers still held afterwards: letting go of the only Alt key
  // carries 0, or just kNum when Num Lock is on.
  std::uint16_t mod;
  const char* text = "";
  SDL_Keycode sym = SDLK_UNKNOWN;  // the keypad and Alt go by scan code
};

std::vector<KeyString> run(const std::vector<Step>& steps) {
  // One state for the whole sequence, unlike expectPresses, because the digits must survive from
  // their presses to the release of Alt.
  AltCompose compose;
  std::vector<KeyString> keys;
  for (const Step& step : steps) {
    std::optional<KeyString> key;
    if (step.press) {
      key = keyStringOfPress(compose, KeyPress{step.sym, step.scancode, step.mod, step.text});
    } else {
      // Only a release can deliver a composed character, and it goes through the same state that
      // the presses filled.
      key = keyStringOfRelease(compose, step.scancode, step.mod);
    }
    // Steps without a key leave no trace, so an expected Keys{} means that no step of the sequence
    // gave one.
    if (key) {
      keys.push_back(*key);
    }
  }
  return keys;
}

using Keys = std::vector<KeyString>;

// Each digit multiplies the number so far by ten and adds itself: 2, then 22, then 224. Releasing
// a digit key delivers nothing. In the second sequence 6 and 5 make 65, the letter 'A', and the
// absence of "6" and "5" from the result shows that their text was swallowed.
TEST(SdlAltCompose, KeypadDigitsUnderAltGiveTheirCodeWhenAltIsReleased) {
  // Alt+2, 2, 4: the character 224 as one byte, although 224 also marks cursor-block keys.
  EXPECT_EQ(run({{true, SDL_SCANCODE_LALT, kAlt},
                 {true, SDL_SCANCODE_KP_2, kAlt},
                 {false, SDL_SCANCODE_KP_2, kAlt},
                 {true, SDL_SCANCODE_KP_2, kAlt},
                 {true, SDL_SCANCODE_KP_4, kAlt},
                 {false, SDL_SCANCODE_LALT, 0}}),
            Keys{chr(224)});
  // Num Lock on: the digits' text is not typed as well.
  EXPECT_EQ(run({{true, SDL_SCANCODE_KP_6, kAlt | kNum, "6"},
                 {true, SDL_SCANCODE_KP_5, kAlt | kNum, "5"},
                 {false, SDL_SCANCODE_LALT, kNum}}),
            Keys{chr('A')});
}

// 3, 0, 0 makes 300, and 300 - 256 = 44 is the byte delivered, a comma.
TEST(SdlAltCompose, CodesKeepTheirLowByteAndZeroGivesNoKey) {
  EXPECT_EQ(run({{true, SDL_SCANCODE_KP_3, kAlt},
                 {true, SDL_SCANCODE_KP_0, kAlt},
                 {true, SDL_SCANCODE_KP_0, kAlt},
                 {false, SDL_SCANCODE_LALT, 0}}),
            Keys{chr(300 % 256)});
  // A lone 0 composes the code 0, which would be a NUL byte and is dropped.
  EXPECT_EQ(run({{true, SDL_SCANCODE_KP_0, kAlt}, {false, SDL_SCANCODE_LALT, 0}}), Keys{});
  // 256 has a low byte of 0, so it is dropped like a typed 0: the test for zero applies to the
  // reduced code, not to the number typed.
  EXPECT_EQ(run({{true, SDL_SCANCODE_KP_2, kAlt},
                 {true, SDL_SCANCODE_KP_5, kAlt},
                 {true, SDL_SCANCODE_KP_6, kAlt},
                 {false, SDL_SCANCODE_LALT, 0}}),
            Keys{});
}

// In the second sequence the 6 is discarded when Q arrives, so the release adds nothing after
// Alt+Q's code 16. In the last one, left Alt goes up while right Alt is still held and nothing
// comes; the release of right Alt then delivers 66, 'B'.
TEST(SdlAltCompose, ReleasingAltWithoutDigitsOrAfterAnotherKeyGivesNothing) {
  EXPECT_EQ(run({{true, SDL_SCANCODE_LALT, kAlt}, {false, SDL_SCANCODE_LALT, 0}}), Keys{});
  // Another key breaks the composition off and gives its own key.
  EXPECT_EQ(run({{true, SDL_SCANCODE_KP_6, kAlt},
                 {true, SDL_SCANCODE_Q, kAlt, "q", SDLK_q},
                 {false, SDL_SCANCODE_LALT, 0}}),
            Keys{ext(16)});
  // The composition is delivered only when the last Alt key goes up.
  EXPECT_EQ(run({{true, SDL_SCANCODE_KP_6, kAlt | kAltGr},
                 {true, SDL_SCANCODE_KP_6, kAlt | kAltGr},
                 {false, SDL_SCANCODE_LALT, kAltGr},
                 {false, SDL_SCANCODE_RALT, 0}}),
            Keys{chr('B')});
}

// Text that arrives without a key press has no key code to go by, so each character is converted
// or dropped on its own: "a€b" keeps its a and b. Different characters may share a byte: the Greek
// beta gives 0xE1 here, as the German sharp s does in the key test above.
TEST(SdlTextInput, TextGivesCodePage437BytesAndDropsWhatHasNoCharacterKey) {
  struct Case {
    const char* text;
    KeyString expected;
  };
  // The "a\xff" literal is split before its b because a hex escape takes in every hex digit that
  // follows, and b is one.
  const std::vector<Case> cases{
      {"9002.5", "9002.5"},
      {"\u00c7\u00fc\u00e9", "\x80\x81\x82"},
      {"\u00bd\u00b0\u00b1", "\xab\xf8\xf1"},
      {"\u2591\u2593\u2588", "\xb0\xb2\xdb"},
      {"\u03a9\u03b2", "\xea\xe1"},
      {"\u00a0", "\xff"},
      {"a\u20acb", "ab"},
      // The glyphs of the control codes would type control keys (a heart is Ctrl+C).
      {"\u2665\u263a", ""},
      {"\x01\x1b\x7f", ""},
      // Malformed UTF-8 is skipped byte by byte.
      {"a\xff"
       "b",
       "ab"},
      {"\xc3", ""},
      {"x\xe2\x82", "x"},
  };
  for (const Case& c : cases) {
    // Compares whole strings, so a dropped character must leave neither a gap nor a substitute
    // byte.
    EXPECT_EQ(textToKeyBytes(c.text), c.expected) << c.text;
  }
}

// Either Alt key and either Enter key will do, but Ctrl held as well rules the switch out.
// keyStringOfPress still returns a key for Alt+Enter, so a caller has to ask this question first,
// or the same press would also be typed.
TEST(SdlKeyMap, AltEnterSwitchesFullScreenInsteadOfGivingAKey) {
  EXPECT_TRUE(isFullScreenToggle({SDLK_RETURN, SDL_SCANCODE_RETURN, kAlt, ""}));
  EXPECT_TRUE(isFullScreenToggle({SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, kAltGr, ""}));
  EXPECT_FALSE(isFullScreenToggle({SDLK_RETURN, SDL_SCANCODE_RETURN, 0, ""}));
  EXPECT_FALSE(isFullScreenToggle({SDLK_RETURN, SDL_SCANCODE_RETURN, kCtrl | kAlt, ""}));
  EXPECT_FALSE(isFullScreenToggle({SDLK_a, SDL_SCANCODE_A, kAlt, "a"}));
}

}  // namespace
}  // namespace pizora
