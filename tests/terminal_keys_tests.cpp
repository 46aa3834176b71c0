// The terminal's key decoder on its own: bytes of xterm, VT220, rxvt and the Linux console as
// PC key strings, the lone Esc with and without the quiet time, Alt as an Esc prefix, UTF-8, and
// input that arrives in pieces.
#include "platforms/terminal/terminal_keys.hpp"

#include <gtest/gtest.h>

#include "input/pc_keys.hpp"

#include <limits>
#include <string>
#include <vector>

namespace pizora {
namespace {

// Feeds raw terminal bytes to decodeTerminalKeys and compares two results: the key strings it
// gives and the number of bytes it used up. Most tests are tables of rows that expectDecodes runs
// one by one, with expected keys built by ext (a NUL and a code) and chr (one character). Bytes
// left unused are input still waiting for its end, so a caller must hand them in again in front of
// what it reads next. The two loop tests go further: one checks the decoder against pcKeyString,
// the other cuts one stream at each position and joins the results.
KeyString ext(int code) {
  return KeyString{'\0', static_cast<char>(code)};
}
KeyString chr(int code) {
  // The parentheses ask for one character with this code. In braces, as in ext, the 1 would become
  // a character of its own.
  return KeyString(1, static_cast<char>(code));
}

// Stands for "the whole input" because 0 cannot: rows where the decoder must wait expect exactly 0
// bytes used. No real string is this long.
constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

// The used count comes last and has a default, so only rows that leave bytes waiting need to give
// it. An empty key list means that no key may come out, not that the keys go unchecked.
struct DecodeCase {
  const char* name;
  std::string bytes;
  bool timedOut;
  std::vector<KeyString> keys;
  std::size_t used = kAll;  // kAll: every byte
};

// Uses EXPECT, not ASSERT, so one failing row does not hide the rows after it; the row's name says
// which one failed.
void expectDecodes(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    const TerminalKeys decoded = decodeTerminalKeys(c.bytes, c.timedOut);
    EXPECT_EQ(decoded.keys, c.keys) << c.name;
    // Dropped bytes count as used too. The euro sign gives no key but must report 3 bytes used, or
    // a caller would hand the same bytes in again and again.
    EXPECT_EQ(decoded.used, c.used == kAll ? c.bytes.size() : c.used) << c.name;
  }
}

// The NUL row builds its string from a count because a plain literal would end at the NUL and give
// an empty input.
TEST(TerminalKeys, PlainBytesAreTheirCharactersWithBackspaceAndCtrl2Mapped) {
  expectDecodes({
      {"letter", "a", false, {"a"}},
      {"several at once", "7f ", false, {"7", "f", " "}},
      {"Enter sends CR", "\r", false, {chr(13)}},
      {"LF stays Ctrl+J", "\n", false, {chr(10)}},
      {"DEL is Backspace", "\x7f", false, {chr(8)}},
      {"Ctrl+H is Backspace", "\x08", false, {chr(8)}},
      {"Ctrl+C is a key", "\x03", false, {chr(3)}},
      {"Tab", "\t", false, {chr(9)}},
      {"Ctrl+Z is a key", "\x1a", false, {chr(26)}},
      {"NUL is Ctrl+2", std::string(1, '\0'), false, {ext(3)}},
  });
}

// One key has several spellings that must all meet in one code: Home comes as Esc [ H, Esc O H,
// Esc [ 1 ~ and Esc [ 7 ~, and each is 71.
TEST(TerminalKeys, CursorBlockInEveryTerminalsForm) {
  expectDecodes({
      {"xterm Up", "\x1b[A", false, {ext(72)}},
      {"xterm Down", "\x1b[B", false, {ext(80)}},
      {"xterm Right", "\x1b[C", false, {ext(77)}},
      {"xterm Left", "\x1b[D", false, {ext(75)}},
      {"SS3 Up (application cursor keys)", "\x1bOA", false, {ext(72)}},
      {"SS3 Left", "\x1bOD", false, {ext(75)}},
      {"xterm Home", "\x1b[H", false, {ext(71)}},
      {"xterm End", "\x1b[F", false, {ext(79)}},
      {"SS3 Home", "\x1bOH", false, {ext(71)}},
      {"SS3 End", "\x1bOF", false, {ext(79)}},
      {"VT220 Home", "\x1b[1~", false, {ext(71)}},
      {"VT220 End", "\x1b[4~", false, {ext(79)}},
      {"rxvt Home", "\x1b[7~", false, {ext(71)}},
      {"rxvt End", "\x1b[8~", false, {ext(79)}},
      {"Ins", "\x1b[2~", false, {ext(82)}},
      {"Del", "\x1b[3~", false, {ext(83)}},
      {"PgUp", "\x1b[5~", false, {ext(73)}},
      {"PgDn", "\x1b[6~", false, {ext(81)}},
      {"Shift+Tab", "\x1b[Z", false, {ext(15)}},
      {"keypad centre", "\x1b[E", false, {ext(76)}},
      {"Linux console keypad centre", "\x1b[G", false, {ext(76)}},
  });
}

// Neither numbering runs without gaps. The numbers before the tilde skip 16 and 22 (F5 is 15, F6
// is 17; F10 is 21, F11 is 23), and the key codes jump from 68 for F10 to 133 for F11.
TEST(TerminalKeys, FunctionKeysInEveryTerminalsForm) {
  expectDecodes({
      {"SS3 F1", "\x1bOP", false, {ext(59)}},
      {"SS3 F2", "\x1bOQ", false, {ext(60)}},
      {"SS3 F3", "\x1bOR", false, {ext(61)}},
      {"SS3 F4", "\x1bOS", false, {ext(62)}},
      {"Linux F1", "\x1b[[A", false, {ext(59)}},
      {"Linux F3", "\x1b[[C", false, {ext(61)}},
      {"Linux F5", "\x1b[[E", false, {ext(63)}},
      {"VT220 F1", "\x1b[11~", false, {ext(59)}},
      {"VT220 F4", "\x1b[14~", false, {ext(62)}},
      {"F5", "\x1b[15~", false, {ext(63)}},
      {"F6", "\x1b[17~", false, {ext(64)}},
      {"F7", "\x1b[18~", false, {ext(65)}},
      {"F8", "\x1b[19~", false, {ext(66)}},
      {"F9", "\x1b[20~", false, {ext(67)}},
      {"F10", "\x1b[21~", false, {ext(68)}},
      {"F11", "\x1b[23~", false, {ext(133)}},
      {"F12", "\x1b[24~", false, {ext(134)}},
  });
}

// The modifier parameter is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4. With two held, Alt wins
// over Ctrl and Ctrl over Shift: 7 is 1+2+4 and gives the Alt code 155, 6 is 1+1+4 and gives the
// Ctrl code 115. Where a state has no code of its own, as with Shift+Up or Alt with keypad 5, the
// plain key comes out.
TEST(TerminalKeys, ModifierFormsGiveTheShiftCtrlAndAltCodes) {
  expectDecodes({
      {"Ctrl+Left", "\x1b[1;5D", false, {ext(115)}},
      {"Ctrl+Right", "\x1b[1;5C", false, {ext(116)}},
      {"Ctrl+Home", "\x1b[1;5H", false, {ext(119)}},
      {"Ctrl+End", "\x1b[1;5F", false, {ext(117)}},
      {"Ctrl+PgDn", "\x1b[6;5~", false, {ext(118)}},
      {"Ctrl+PgUp", "\x1b[5;5~", false, {ext(132)}},
      {"Ctrl+Up", "\x1b[1;5A", false, {ext(141)}},
      {"Ctrl+Del", "\x1b[3;5~", false, {ext(147)}},
      {"Ctrl+F1", "\x1b[1;5P", false, {ext(94)}},
      {"Ctrl+F5", "\x1b[15;5~", false, {ext(98)}},
      {"Shift+F1", "\x1b[1;2P", false, {ext(84)}},
      {"Shift+F12", "\x1b[24;2~", false, {ext(136)}},
      {"Shift+Up is Up", "\x1b[1;2A", false, {ext(72)}},
      {"Alt+Left", "\x1b[1;3D", false, {ext(155)}},
      {"Alt+F1", "\x1b[1;3P", false, {ext(104)}},
      {"Ctrl+Alt+Left is Alt+Left", "\x1b[1;7D", false, {ext(155)}},
      {"Ctrl+Shift+Left is Ctrl+Left", "\x1b[1;6D", false, {ext(115)}},
      {"SS3 with a modifier", "\x1bO5P", false, {ext(94)}},
      {"SS3 with 1 and a modifier", "\x1bO1;5P", false, {ext(94)}},
      {"rxvt Ctrl+Left", "\x1bOd", false, {ext(115)}},
      {"rxvt Ctrl+Right", "\x1bOc", false, {ext(116)}},
      {"rxvt Ctrl+PgDn", "\x1b[6^", false, {ext(118)}},
      {"rxvt Shift+Up", "\x1b[a", false, {ext(72)}},
      {"Esc before a sequence is Alt", "\x1b\x1b[D", false, {ext(155)}},
      {"Esc before SS3 F1 is Alt+F1", "\x1b\x1bOP", false, {ext(104)}},
      {"keypad 5 has no Alt code", "\x1b[1;3E", false, {ext(76)}},
  });
}

// xterm's modifier forms of every function and cursor key give the PC key table's strings.
TEST(TerminalKeys, EveryFunctionAndCursorKeyInEachStateIsTheTablesKey) {
  // Keys that end in a letter carry a filler 1 before the semicolon; those that end in a tilde
  // carry their own number there.
  struct Form {
    PcKey key;
    std::string before;  // the sequence up to the modifier parameter
    char final;
  };
  const std::vector<Form> forms{
      {PcKey::F1, "\x1b[1;", 'P'},   {PcKey::F2, "\x1b[1;", 'Q'},   {PcKey::F3, "\x1b[1;", 'R'},
      {PcKey::F4, "\x1b[1;", 'S'},   {PcKey::F5, "\x1b[15;", '~'},  {PcKey::F6, "\x1b[17;", '~'},
      {PcKey::F7, "\x1b[18;", '~'},  {PcKey::F8, "\x1b[19;", '~'},  {PcKey::F9, "\x1b[20;", '~'},
      {PcKey::F10, "\x1b[21;", '~'}, {PcKey::F11, "\x1b[23;", '~'}, {PcKey::F12, "\x1b[24;", '~'},
      {PcKey::Up, "\x1b[1;", 'A'},   {PcKey::Down, "\x1b[1;", 'B'}, {PcKey::Right, "\x1b[1;", 'C'},
      {PcKey::Left, "\x1b[1;", 'D'}, {PcKey::Home, "\x1b[1;", 'H'}, {PcKey::End, "\x1b[1;", 'F'},
      {PcKey::Ins, "\x1b[2;", '~'},  {PcKey::Del, "\x1b[3;", '~'},  {PcKey::PgUp, "\x1b[5;", '~'},
      {PcKey::PgDn, "\x1b[6;", '~'},
  };
  struct State {
    char parameter;
    PcModifier modifier;
  };
  for (const Form& form : forms) {
    // Parameter 1 spells out "no modifier", so the plain key is also tested in the long form, such
    // as Esc [ 1 ; 1 A for Up.
    for (const State state : {State{'1', PcModifier::None}, State{'2', PcModifier::Shift},
                              State{'5', PcModifier::Ctrl}, State{'3', PcModifier::Alt}}) {
      // The string must stand first: each character is then appended, while adding the two
      // characters to each other would be integer arithmetic. F5 with Ctrl becomes Esc [ 15 ; 5 ~.
      const std::string bytes = form.before + state.parameter + form.final;
      const TerminalKeys decoded = decodeTerminalKeys(bytes, false);
      // Has to stop the test on failure, since the next line reads element 0. The message leaves
      // out the leading Esc so that it prints as plain text.
      ASSERT_EQ(decoded.keys.size(), 1u) << bytes.substr(1);
      EXPECT_EQ(decoded.keys[0], pcKeyString(form.key, state.modifier)) << bytes.substr(1);
    }
  }
}

// The digits are joined on as separate strings because a hex escape takes in every hex digit after
// it, so "\x1b1" would be read as one number. Letter case, Shift and Ctrl make no difference to
// the Alt code: x and X give 45, and byte 1 gives the code of Alt+A. A character with no Alt code
// comes out after a separate Esc, except the blank, which comes alone.
TEST(TerminalKeys, AltAsAnEscPrefixGivesTheAltScanCodes) {
  expectDecodes({
      {"Alt+x", "\x1bx", false, {ext(45)}},
      {"Alt+X", "\x1bX", false, {ext(45)}},
      {"Alt+q", "\x1bq", false, {ext(16)}},
      {"Alt+m", "\x1bm", false, {ext(50)}},
      {"Alt+1", "\x1b" + std::string("1"), false, {ext(120)}},
      {"Alt+0", "\x1b" + std::string("0"), false, {ext(129)}},
      {"Alt+! is Alt+1", "\x1b!", false, {ext(120)}},
      {"Alt+-", "\x1b-", false, {ext(130)}},
      {"Alt+/", "\x1b/", false, {ext(53)}},
      {"Alt+Backspace", "\x1b\x7f", false, {ext(14)}},
      {"Alt+Enter", "\x1b\r", false, {ext(28)}},
      {"Alt+Tab", "\x1b\t", false, {ext(165)}},
      {"Alt+space types the blank", "\x1b ", false, {" "}},
      {"Ctrl+Alt+A is Alt+A", "\x1b\x01", false, {ext(30)}},
      {"Esc then a character without an Alt code", "\x1b\xc3\xa9", false, {chr(27), chr(130)}},
  });
}

// The same bytes mean different things before and after the quiet time, which the third column
// sets. Esc [ first waits with 0 bytes used, then becomes Alt+[, since a person may have typed
// just that. Esc [ 1 ; 5 is too long to be a typed key, so after the quiet time its 5 bytes are
// used and give nothing.
TEST(TerminalKeys, LoneEscWaitsUntilTheTerminalIsQuiet) {
  expectDecodes({
      {"Esc alone waits", "\x1b", false, {}, 0},
      {"Esc alone after the quiet time", "\x1b", true, {chr(27)}},
      {"keys before a lone Esc come out", "ab\x1b", false, {"a", "b"}, 2},
      {"Esc Esc waits", "\x1b\x1b", false, {}, 0},
      {"Esc Esc after the quiet time is Esc twice", "\x1b\x1b", true, {chr(27), chr(27)}},
      {"Esc Esc before a key is Esc and Alt", "\x1b\x1bx", false, {chr(27), ext(45)}},
      {"Esc [ waits", "\x1b[", false, {}, 0},
      {"Esc [ after the quiet time is Alt+[", "\x1b[", true, {ext(26)}},
      {"Esc O after the quiet time is Alt+O", "\x1bO", true, {ext(24)}},
      {"unfinished sequence waits", "\x1b[1;5", false, {}, 0},
      {"unfinished sequence after the quiet time is dropped", "\x1b[1;5", true, {}},
      {"Linux F-key prefix waits", "\x1b[[", false, {}, 0},
      {"Alt prefix before a sequence waits", "\x1b\x1b[", false, {}, 0},
  });
}

// The house is character 127, while the raw byte 127 is Backspace, so the two must not be mixed
// up. The smiling face has code 1 in the code page, which as a key would be Ctrl+A, hence it is
// dropped. In the row with x, only the x is used and the two bytes of the unfinished character
// wait.
TEST(TerminalKeys, Utf8InputBecomesCodePage437) {
  expectDecodes({
      {"e acute", "\xc3\xa9", false, {chr(130)}},
      {"light shade", "\xe2\x96\x91", false, {chr(176)}},
      {"micro sign", "\xc2\xb5", false, {chr(230)}},
      {"Greek mu as the micro sign", "\xce\xbc", false, {chr(230)}},
      {"no-break space", "\xc2\xa0", false, {chr(255)}},
      {"house is a character", "\xe2\x8c\x82", false, {chr(127)}},
      {"euro has no code: dropped", "\xe2\x82\xac", false, {}},
      {"emoji has no code: dropped", "\xf0\x9f\x98\x80", false, {}},
      {"graphic form of a control code: dropped", "\xe2\x98\xba", false, {}},
      {"stray continuation byte: dropped", "\x80" + std::string("a"), false, {"a"}},
      {"lead byte before ASCII: dropped", "\xc3" + std::string("a"), false, {"a"}},
      {"overlong form: dropped", "\xc0\xaf", false, {}},
      {"unfinished character waits", "x\xe2\x96", false, {"x"}, 1},
      {"unfinished character after the quiet time is dropped", "\xe2\x96", true, {}},
  });
}

// The trailing x shows that dropping stops where the sequence ends. A control byte inside a
// sequence breaks it off and still counts as a key. The overlong row pins the length limit: of Esc
// [ and forty 1s, the first 32 bytes are dropped, and the ten 1s left over come out as typed
// characters.
TEST(TerminalKeys, SequencesThatAreNoKeysAreDroppedWithoutLosingWhatFollows) {
  expectDecodes({
      {"bracketed paste marker", "\x1b[200~x", false, {"x"}},
      {"device attributes report", "\x1b[?1;2cx", false, {"x"}},
      {"cursor movement", "\x1b[2Ax", false, {"x"}},
      {"unknown SS3", "\x1bOzx", false, {"x"}},
      {"control byte inside a sequence", "\x1b[1\rx", false, {chr(13), "x"}},
      {"Esc [ before a control byte is Alt+[", "\x1b[\r", false, {ext(26), chr(13)}},
      {"Linux form with a bad letter", "\x1b[[Zx", false, {"Z", "x"}},
      {"overlong sequence",
       "\x1b[" + std::string(40, '1') + "~x",
       false,
       {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "~", "x"}},
  });
}

// In each row the final letter lies 0x40 above the character it types: p is 0x70 and gives 0x30,
// the digit 0, and M is 0x4D and gives 0x0D, Enter.
TEST(TerminalKeys, KeypadInApplicationModeTypesItsCharacters) {
  expectDecodes({
      {"keypad Enter", "\x1bOM", false, {chr(13)}},
      {"keypad 0", "\x1bOp", false, {"0"}},
      {"keypad 9", "\x1bOy", false, {"9"}},
      {"keypad point", "\x1bOn", false, {"."}},
      {"keypad minus", "\x1bOm", false, {"-"}},
  });
}

// A stream of keys decoded whole, and decoded again in two reads split at every byte: the
// first read leaves what it cannot finish, the second gets that and the rest.
TEST(TerminalKeys, InputSplitAcrossReadsGivesTheSameKeys) {
  // Mixes the kinds of input that can be cut in the middle: sequences with parameters, the Linux
  // form, Alt prefixes and characters of two and three bytes. It ends in a finished key, so
  // nothing is left waiting at the end.
  const std::string stream =
      "a\x1b[1;5D\xc3\xa9\x1bOP\x1b[[B\x1bx\x1b[6~\xe2\x96\x91\x1b\x1b[C9\x1b[24;2~";
  const std::vector<KeyString> expected{"a",     ext(115), chr(130), ext(59), ext(60), ext(45),
                                        ext(81), chr(176), ext(157), "9",     ext(136)};
  const TerminalKeys whole = decodeTerminalKeys(stream, false);
  // Checked first and fatal, because a stream that decodes wrongly in one piece would only fail
  // again at each split.
  ASSERT_EQ(whole.keys, expected);
  ASSERT_EQ(whole.used, stream.size());
  // Runs from 0 up to and including the full length, so an empty first read and an empty second
  // read are covered too.
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    const TerminalKeys first = decodeTerminalKeys(stream.substr(0, split), false);
    // Using more than it was given would make the second read skip bytes that nobody decoded.
    ASSERT_LE(first.used, split);
    // Starts at the first unused byte, not at the split. Cut after 3 bytes, the first read sees a,
    // Esc and [, uses only the a, and the rest begins again at the Esc.
    const std::string rest = stream.substr(first.used);
    const TerminalKeys second = decodeTerminalKeys(rest, false);
    std::vector<KeyString> keys = first.keys;
    keys.insert(keys.end(), second.keys.begin(), second.keys.end());
    EXPECT_EQ(keys, expected) << "split at byte " << split;
    EXPECT_EQ(second.used, rest.size()) << "split at byte " << split;
  }
}

}  // namespace
}  // namespace pizora
