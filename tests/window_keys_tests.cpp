// The window shells' key decision: a press of each kind of key in each shift state, Ctrl with
// Alt, the keypad with and without Num Lock, Alt with keypad digits composing a code, and the
// key bytes of typed characters.
#include "input/window_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pizora {
namespace {

// Builds key presses and Alt releases by hand and checks the key strings that come back, with no
// window involved. Single presses go through keyStringOfWindowKey, each row with an AltCompose of
// its own. Sequences are replayed by run, where one AltCompose carries the digits from press to
// press until keyStringOfAltRelease may deliver the code. The last test checks keyByteOf alone,
// which needs no state. Expected keys are either one byte or a zero byte followed by a code, and
// an empty optional stands for no key.
KeyString ext(int code) {
  return KeyString{'\0', static_cast<char>(code)};
}
// The parentheses matter: braces would take the 1 as a character too and give two bytes, as the
// list in ext does. Codes above 127 pass through the same cast to char, so chr(0x82) equals a
// typed "\x82" whether char is signed or not.
KeyString chr(int code) {
  return KeyString(1, static_cast<char>(code));
}

// Differs from an optional holding an empty string, so a row expecting none also fails if the
// decision returns a KeyString without bytes.
constexpr std::optional<KeyString> none = std::nullopt;

using Kind = WindowKeyKind;

// Members a row leaves out keep WindowKey's defaults, so it spells out only what matters to it.
// C++20 wants designated initializers in declaration order: reordering WindowKey's members means
// reordering these rows.
struct PressCase {
  const char* name;
  WindowKey press;
  std::optional<KeyString> expected;
};

// Many rows carry a text that must lose, to show which source decides. Alt+Q comes with "q" but
// expects ext(16), and keypad 7 without Num Lock comes with "7" but expects ext(71). Keep such
// texts when editing rows; without them a decision that wrongly prefers the text would still pass.
TEST(WindowKeys, EachKindOfKeyInEachShiftState) {
  const std::vector<PressCase> cases{
      {"a modifier gives no key, whatever came with it",
       {.kind = Kind::Modifier, .shift = true, .typed = "x"},
       none},
      {"F1", {.kind = Kind::Named, .key = PcKey::F1}, ext(59)},
      {"Shift+F1", {.kind = Kind::Named, .key = PcKey::F1, .shift = true}, ext(84)},
      {"Ctrl+F1", {.kind = Kind::Named, .key = PcKey::F1, .ctrl = true}, ext(94)},
      {"Alt+F1", {.kind = Kind::Named, .key = PcKey::F1, .alt = true}, ext(104)},
      {"Ctrl wins over Shift",
       {.kind = Kind::Named, .key = PcKey::F1, .shift = true, .ctrl = true},
       ext(94)},
      {"Alt wins over Shift",
       {.kind = Kind::Named, .key = PcKey::F1, .shift = true, .alt = true},
       ext(104)},
      {"AltGr is no Alt for the shift state",
       {.kind = Kind::Named, .key = PcKey::F1, .alt = true, .altGr = true},
       ext(59)},
      {"AltGr with Shift is Shift",
       {.kind = Kind::Named, .key = PcKey::F1, .shift = true, .alt = true, .altGr = true},
       ext(84)},
      {"Ctrl+keypad Enter is line feed",
       {.kind = Kind::Named, .key = PcKey::KeypadEnter, .ctrl = true},
       chr(10)},
      {"the space bar types its text",
       {.kind = Kind::Named, .key = PcKey::Space, .typed = " "},
       chr(' ')},
      {"the space bar typing nothing (an input method took it) gives no key",
       {.kind = Kind::Named, .key = PcKey::Space},
       none},
      {"Ctrl+space is the table's, not the text's",
       {.kind = Kind::Named, .key = PcKey::Space, .ctrl = true},
       chr(' ')},
      {"other named keys ignore their text",
       {.kind = Kind::Named, .key = PcKey::Esc, .typed = "x"},
       chr(27)},

      // Ctrl with Alt: only what the press typed.
      {"Ctrl+Alt typing a character (AltGr) gives it",
       {.kind = Kind::Character, .base = 'q', .ctrl = true, .alt = true, .typed = "@"},
       chr('@')},
      {"Ctrl+Alt typing nothing gives no key",
       {.kind = Kind::Character, .base = 'q', .ctrl = true, .alt = true},
       none},
      {"Ctrl+Alt+F1 gives no key",
       {.kind = Kind::Named, .key = PcKey::F1, .ctrl = true, .alt = true},
       none},

      // The main block: text when typing, the key of the unshifted place under Ctrl and Alt.
      {"a letter", {.kind = Kind::Character, .base = 'a', .typed = "a"}, chr('a')},
      {"Shift+letter",
       {.kind = Kind::Character, .base = 'a', .shift = true, .typed = "A"},
       chr('A')},
      {"a character of another layout in code page 437",
       {.kind = Kind::Character, .base = 'e', .typed = "\x82"},
       chr(0x82)},
      {"a dead key types nothing", {.kind = Kind::Character, .base = '^'}, none},
      {"AltGr types its character",
       {.kind = Kind::Character, .base = 'q', .alt = true, .altGr = true, .typed = "@"},
       chr('@')},
      {"Ctrl+A whatever text came",
       {.kind = Kind::Character, .base = 'a', .ctrl = true, .typed = "\x01"},
       chr(1)},
      {"Ctrl+[ is Esc", {.kind = Kind::Character, .base = '[', .ctrl = true}, chr(27)},
      {"Alt+Q", {.kind = Kind::Character, .base = 'q', .alt = true, .typed = "q"}, ext(16)},
      {"Alt+1", {.kind = Kind::Character, .base = '1', .alt = true}, ext(120)},
      {"Ctrl+1 has no key on a PC", {.kind = Kind::Character, .base = '1', .ctrl = true}, none},
      {"Ctrl+^ on a key of its own is Ctrl+6",
       {.kind = Kind::Character, .base = '^', .ctrl = true},
       chr(30)},
      {"Ctrl+_ on a key of its own", {.kind = Kind::Character, .base = '_', .ctrl = true}, chr(31)},
      {"Alt+^ on a key of its own gives no key",
       {.kind = Kind::Character, .base = '^', .alt = true},
       none},
      {"Ctrl with a shifted character on a key of its own gives no key",
       {.kind = Kind::Character, .base = '!', .ctrl = true},
       none},
      {"Alt with a key without a character", {.kind = Kind::Character, .alt = true}, none},

      // The keypad.
      {"keypad 7 with Num Lock",
       {.kind = Kind::Keypad, .key = PcKey::Home, .digit = 7, .typesNumber = true, .typed = "7"},
       chr('7')},
      {"keypad 7 without Num Lock is Home",
       {.kind = Kind::Keypad, .key = PcKey::Home, .digit = 7, .typed = "7"},
       ext(71)},
      {"keypad 5 without Num Lock",
       {.kind = Kind::Keypad, .key = PcKey::Centre, .digit = 5},
       ext(76)},
      {"the keypad point with Num Lock",
       {.kind = Kind::Keypad, .key = PcKey::Del, .digit = -1, .typesNumber = true, .typed = ","},
       chr(',')},
      {"a keypad number that typed nothing gives no key",
       {.kind = Kind::Keypad, .key = PcKey::Home, .digit = 7, .typesNumber = true},
       none},
      {"Ctrl+keypad 7 is Ctrl+Home, Num Lock or not",
       {.kind = Kind::Keypad,
        .key = PcKey::Home,
        .digit = 7,
        .typesNumber = true,
        .ctrl = true,
        .typed = "7"},
       ext(119)},
      {"Shift+keypad cursor (the shell says it types no number) is the plain cursor key",
       {.kind = Kind::Keypad, .key = PcKey::Up, .digit = 8, .shift = true},
       KeyString{'\0', 'H'}},
      {"Alt+keypad digit composes, giving nothing yet",
       {.kind = Kind::Keypad, .key = PcKey::Home, .digit = 7, .alt = true, .typed = "7"},
       none},
      {"the keypad slash types its text",
       {.kind = Kind::KeypadOperator, .key = PcKey::KeypadSlash, .typed = "/"},
       chr('/')},
      {"Shift+keypad star types its text",
       {.kind = Kind::KeypadOperator, .key = PcKey::KeypadStar, .shift = true, .typed = "*"},
       chr('*')},
      {"Ctrl+keypad slash",
       {.kind = Kind::KeypadOperator, .key = PcKey::KeypadSlash, .ctrl = true, .typed = "/"},
       ext(149)},
      {"Alt+keypad minus",
       {.kind = Kind::KeypadOperator, .key = PcKey::KeypadMinus, .alt = true},
       ext(74)},
  };
  for (const PressCase& c : cases) {
    // Made anew for each row because a press can leave a digit behind: the Alt+keypad 7 row starts
    // a code that is never released here, and a shared state would take it into the rows after it.
    AltCompose compose;
    EXPECT_EQ(keyStringOfWindowKey(compose, c.press), c.expected) << c.name;
  }
}

// One step of a key sequence: a press, or the release of an Alt key (`altHeld` after it).
struct Step {
  // Selects which of the two calls run makes: true uses `key` and ignores `altHeld`, false the
  // reverse.
  bool press = true;
  WindowKey key;
  // True when the other Alt key is still down, in which case the code has to wait for a later
  // release.
  bool altHeld = false;
};

// The key stays Ins for all digits, so a code such as 65 comes out right only if composing goes by
// `digit` and not by the cursor key on the same keycap. No text and no typesNumber are set; the
// row about the digits' own text covers those.
Step altDigit(int digit) {
  return {true, {.kind = Kind::Keypad, .key = PcKey::Ins, .digit = digit, .alt = true}};
}
Step altRelease(bool stillHeld = false) {
  return {false, {}, stillHeld};
}

// Returns the delivered keys in order, but not which step gave them. One AltCompose lives for the
// whole sequence and a new one starts with the next call, so an unfinished code cannot reach
// another case.
std::vector<KeyString> run(const std::vector<Step>& steps) {
  AltCompose compose;
  std::vector<KeyString> keys;
  for (const Step& step : steps) {
    const std::optional<KeyString> key = step.press ? keyStringOfWindowKey(compose, step.key)
                                                    : keyStringOfAltRelease(compose, step.altHeld);
    // Steps without a key leave no trace: an empty result means that no step gave one, and a code
    // delivered twice would show as a second element.
    if (key) {
      keys.push_back(*key);
    }
  }
  return keys;
}

using Keys = std::vector<KeyString>;

// Digits add up in decimal: 2, 2, 4 go 2, 22, 224. Only the low byte counts, so 300 gives 44, a
// comma, and 256 gives 0, which is no key.
TEST(WindowKeys, AltWithKeypadDigitsGivesTheCodeWhenTheLastAltIsReleased) {
  // Only some sequences begin with this press. The others start at a digit, so composing must not
  // depend on having seen Alt go down.
  const Step altDown{true, {.kind = Kind::Modifier, .alt = true}};
  // A digit of -1 marks a keypad key that has no digit. It must drop the 6 typed before it, not
  // count as a number.
  const Step altPoint{true, {.kind = Kind::Keypad, .key = PcKey::Del, .digit = -1, .alt = true}};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Keys expected;
  };
  const std::vector<Case> cases{
      {"224 as one byte, although 224 also marks cursor-block keys",
       {altDown, altDigit(2), altDigit(2), altDigit(4), altRelease()},
       {chr(224)}},
      {"the digits' own text is not typed as well",
       {{true,
         {.kind = Kind::Keypad,
          .key = PcKey::Right,
          .digit = 6,
          .typesNumber = true,
          .alt = true,
          .typed = "6"}},
        {true,
         {.kind = Kind::Keypad,
          .key = PcKey::Centre,
          .digit = 5,
          .typesNumber = true,
          .alt = true,
          .typed = "5"}},
        altRelease()},
       {chr('A')}},
      {"a code keeps its low byte",
       {altDigit(3), altDigit(0), altDigit(0), altRelease()},
       {chr(300 % 256)}},
      {"a composed 0 gives no key", {altDigit(0), altRelease()}, {}},
      {"256 is 0: no key", {altDigit(2), altDigit(5), altDigit(6), altRelease()}, {}},
      {"Alt released without digits", {altDown, altRelease()}, {}},
      {"a modifier pressed between the digits leaves the code",
       {altDigit(6),
        {true, {.kind = Kind::Modifier, .shift = true, .alt = true}},
        altDigit(5),
        altRelease()},
       {chr('A')}},
      {"only the last Alt's release delivers",
       {altDigit(6), altDigit(6), altRelease(true), altRelease()},
       {chr('B')}},
      {"delivered once", {altDigit(6), altDigit(7), altRelease(), altRelease()}, {chr('C')}},
      {"the keypad point breaks the code off", {altDigit(6), altPoint, altRelease()}, {}},
      {"another key breaks the code off and gives its own",
       {altDigit(6),
        {true, {.kind = Kind::Character, .base = 'q', .alt = true, .typed = "q"}},
        altRelease()},
       {ext(16)}},
      {"Ctrl with Alt breaks the code off",
       {altDigit(6),
        {true, {.kind = Kind::Keypad, .key = PcKey::Centre, .digit = 5, .ctrl = true, .alt = true}},
        altRelease()},
       {}},
      {"a new code after a delivered one",
       {altDigit(6), altDigit(5), altRelease(), altDigit(6), altDigit(6), altRelease()},
       {chr('A'), chr('B')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.steps), c.expected) << c.name;
  }
}

// Refusing the glyphs of codes below 32 keeps text apart from control keys: the right arrow U+2192
// is 26 in code page 437, the byte of Ctrl+Z.
TEST(WindowKeys, TypedCharactersGiveTheirCodePage437ByteOrNothing) {
  struct Case {
    // A full code point, so that U+1F600 fits in one value; a 16-bit wchar_t would need two.
    char32_t character;
    std::optional<char> expected;
  };
  // The accepted rows include the ends of both ranges: space and tilde for ASCII, 0x80 and 0xFF
  // for the upper half.
  const std::vector<Case> cases{
      {U' ', ' '},
      {U'A', 'A'},
      {U'~', '~'},
      {U'\u00c7', '\x80'},
      {U'\u00e9', '\x82'},
      {U'\u00bd', '\xab'},
      {U'\u2591', '\xb0'},
      {U'\u03a9', '\xea'},
      {U'\u00a0', '\xff'},
      // Not in the code page.
      {U'\u20ac', std::nullopt},
      {U'\U0001F600', std::nullopt},
      // Control characters, and the glyphs that stand for them (a heart is code 3, Ctrl+C).
      {U'\x01', std::nullopt},
      {U'\x1b', std::nullopt},
      {U'\x7f', std::nullopt},
      {U'\u263a', std::nullopt},
      {U'\u2665', std::nullopt},
      {U'\u2192', std::nullopt},
  };
  for (const Case& c : cases) {
    // C++20 deletes streaming a char32_t to a narrow stream, hence the cast; a failure prints the
    // code point in decimal, 8364 for U+20AC.
    EXPECT_EQ(keyByteOf(c.character), c.expected) << static_cast<unsigned>(c.character);
  }
}

}  // namespace
}  // namespace pizora
