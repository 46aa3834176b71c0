// The line editor on its own: what each key means, and each command as a change of the entry
// line plus the part of it to draw again.
#include "input/line_editor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/keys.hpp"

namespace pizora {
namespace {

// Turns a capital letter into its control code: 'U' is 85 and 'A' is 65, so ctrl('U') is 21. The
// letter must be a capital: ctrl('u') would give 53, which is the character '5'.
KeyString ctrl(char letter) {
  return KeyString(1, static_cast<char>(letter - 'A' + 1));
}

// This test and the two after it split the one-byte codes 0 to 31 among them, each code in just
// one list: 11 are typed here, 16 are commands and 5 are refused. A code that changes its meaning
// has to move from one list to another.
TEST(ClassifyKey, CharacterKeysAndTheTypedControlCodesAreTyped) {
  // Where char is signed, 176, 224 and 255 become negative in the cast, so these three would catch
  // a classifier that compares plain chars with 32.
  for (const int code :
       {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26, 32, 48, 126, 127, 176, 224, 255}) {
    EXPECT_EQ(classifyKey(KeyString(1, static_cast<char>(code))), EditCommand::Type) << code;
  }
}

// Several commands are reached both by a one-byte control code and by an extended key, and both
// forms must give the same command. The literals are control codes too: "\b" is Ctrl+H, "\t" is
// Ctrl+I, "\n" is Ctrl+J and "\r" is Ctrl+M.
TEST(ClassifyKey, CommandKeysAndTheirControlEquivalents) {
  struct Case {
    KeyString key;
    EditCommand command;
  };
  const std::vector<Case> cases{
      {"\r", EditCommand::Enter},
      {"\b", EditCommand::Backspace},
      {"\t", EditCommand::Tab},
      {"\n", EditCommand::LineFeed},
      {"\x1b", EditCommand::Clear},
      {ctrl('U'), EditCommand::Clear},
      {ctrl('B'), EditCommand::WordLeft},
      {extendedKey(keycode::CtrlLeft), EditCommand::WordLeft},
      {ctrl('F'), EditCommand::WordRight},
      {extendedKey(keycode::CtrlRight), EditCommand::WordRight},
      {ctrl('E'), EditCommand::DeleteToEnd},
      {extendedKey(keycode::CtrlEnd), EditCommand::DeleteToEnd},
      {ctrl('K'), EditCommand::Home},
      {extendedKey(keycode::Home), EditCommand::Home},
      {ctrl('N'), EditCommand::End},
      {extendedKey(keycode::End), EditCommand::End},
      {ctrl('R'), EditCommand::ToggleInsert},
      {extendedKey(keycode::Ins), EditCommand::ToggleInsert},
      {extendedKey(keycode::Del), EditCommand::Delete},
      {"\x1c", EditCommand::Right},
      {extendedKey(keycode::Right), EditCommand::Right},
      {"\x1d", EditCommand::Left},
      {extendedKey(keycode::Left), EditCommand::Left},
      {ctrl('C'), EditCommand::Break},
      {extendedKey(keycode::CtrlBreak), EditCommand::Break},
      {ctrl('T'), EditCommand::Ignore},
      {extendedKey(keycode::F1), EditCommand::Ignore},
      {extendedKey(keycode::F7), EditCommand::Ignore},
      {extendedKey(keycode::F10), EditCommand::Ignore},
      {extendedKey(keycode::F11), EditCommand::Ignore},
      {extendedKey(keycode::F12), EditCommand::Ignore},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyKey(c.key), c.command) << testing::PrintToString(c.key);
  }
}

TEST(ClassifyKey, EveryOtherKeyRingsTheBell) {
  // The zero byte is built by count, since a "\0" literal read as a C string would end at once and
  // give an empty key.
  const std::vector<KeyString> keys{
      ctrl('G'),
      ctrl('L'),
      "\x1e",
      "\x1f",
      KeyString(1, '\0'),
      extendedKey(keycode::Up),
      extendedKey(keycode::Down),
      extendedKey(keycode::PgUp),
      extendedKey(keycode::PgDn),
      extendedKey(keycode::CtrlHome),
      extendedKey(keycode::CtrlPgDn),
      extendedKey(keycode::Ctrl2),
      extendedKey(keycode::ShiftTab),
      extendedKey(30),  // Alt+A
  };
  for (const KeyString& key : keys) {
    EXPECT_EQ(classifyKey(key), EditCommand::Refuse) << testing::PrintToString(key);
  }
}

// One row of the table: the line before the command, the command, then the line and the redraw
// expected after it. Cursors are indexes from 0, and a cursor equal to the length of the text
// stands just past its last character.
struct EditCase {
  // Becomes part of the test's name, so it must be unique in the table and hold no blanks or
  // punctuation.
  const char* name;
  std::string text;
  std::size_t cursor;
  bool insert;
  EditCommand command;
  // Expected
  std::string newText;
  std::size_t newCursor;
  // When false, the two fields below are not compared, and the zeros in such rows are only
  // fillers.
  bool changed;
  std::size_t redrawFrom;
  // Columns to wipe after the new text, where the longer old text still shows: cutting "abcde" to
  // "ab" leaves 3.
  std::size_t blanks;
};

class EditCommands : public testing::TestWithParam<EditCase> {};

// Runs one row on its own copy of the line, because applyCommand changes the line it is given. The
// insert flag afterwards is not compared here; the InsertMode test covers it.
TEST_P(EditCommands, ChangeTheLineAndNameWhatToRedraw) {
  const EditCase& c = GetParam();
  EntryLine line{c.text, c.cursor, c.insert};
  const EditResult result = applyCommand(line, c.command);
  EXPECT_EQ(line.text, c.newText);
  EXPECT_EQ(line.cursor, c.newCursor);
  // No row reaches the length limit, so none may ring the bell; the refusals are tested under
  // Typing.
  EXPECT_FALSE(result.bell);
  // Stops the row here on a mismatch, as the redraw values mean nothing when the two sides
  // disagree on whether the text changed.
  ASSERT_EQ(result.changed, c.changed);
  if (c.changed) {
    EXPECT_EQ(result.redrawFrom, c.redrawFrom);
    EXPECT_EQ(result.blanks, c.blanks);
  }
}

// The Tab rows fit 8 - cursor % 8 blanks: 5 at index 3, 8 at index 8 and 6 at index 2. In
// overwrite mode those 6 replace "cdefgh"; in insert mode they push "cd" on to index 8. Backspace
// at index 0 has nothing before it and takes the first character instead.
INSTANTIATE_TEST_SUITE_P(
    Table, EditCommands,
    testing::Values(
        EditCase{"BackspaceDeletesBeforeCursor", "abc", 2, false, EditCommand::Backspace, "ac", 1,
                 true, 1, 1},
        EditCase{"BackspaceAtStartDeletesFirst", "abc", 0, false, EditCommand::Backspace, "bc", 0,
                 true, 0, 1},
        EditCase{"BackspaceOnEmptyText", "", 0, false, EditCommand::Backspace, "", 0, false, 0, 0},
        EditCase{"DelDeletesAtCursor", "abc", 1, false, EditCommand::Delete, "ac", 1, true, 1, 1},
        EditCase{"DelAtEnd", "abc", 3, false, EditCommand::Delete, "abc", 3, false, 0, 0},
        EditCase{"LeftAtStart", "abc", 0, false, EditCommand::Left, "abc", 0, false, 0, 0},
        EditCase{"Left", "abc", 2, false, EditCommand::Left, "abc", 1, false, 0, 0},
        EditCase{"RightInside", "abc", 1, false, EditCommand::Right, "abc", 2, false, 0, 0},
        EditCase{"RightAtEndTypesBlank", "ab", 2, false, EditCommand::Right, "ab ", 3, true, 2, 0},
        EditCase{"RightAtEndInInsertMode", "ab", 2, true, EditCommand::Right, "ab ", 3, true, 2, 0},
        EditCase{"Home", "abc", 2, false, EditCommand::Home, "abc", 0, false, 0, 0},
        EditCase{"End", "abc", 1, false, EditCommand::End, "abc", 3, false, 0, 0},
        EditCase{"TabAtIndex3TypesFiveBlanks", "abc", 3, false, EditCommand::Tab, "abc     ", 8,
                 true, 3, 0},
        EditCase{"TabAtIndex8TypesEightBlanks", "12345678", 8, false, EditCommand::Tab,
                 "12345678        ", 16, true, 8, 0},
        EditCase{"TabOverwritesInOverwriteMode", "abcdefgh", 2, false, EditCommand::Tab, "ab      ",
                 8, true, 2, 0},
        EditCase{"TabInsertsInInsertMode", "abcd", 2, true, EditCommand::Tab, "ab      cd", 8, true,
                 2, 0},
        EditCase{"DeleteToEnd", "abcde", 2, false, EditCommand::DeleteToEnd, "ab", 2, true, 2, 3},
        EditCase{"DeleteToEndAtEnd", "ab", 2, false, EditCommand::DeleteToEnd, "ab", 2, false, 0,
                 0},
        EditCase{"ClearRemovesEverything", "12345", 3, false, EditCommand::Clear, "", 0, true, 0,
                 5},
        EditCase{"ClearOnEmptyText", "", 0, false, EditCommand::Clear, "", 0, false, 0, 0},
        EditCase{"EnterKeepsTextAndCursor", "12345", 2, false, EditCommand::Enter, "12345", 2,
                 false, 0, 0},
        EditCase{"BreakMovesToEnd", "12345", 2, false, EditCommand::Break, "12345", 5, false, 0,
                 0}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(WordMoves, StopAtTheStartsOfWordsOfLettersAndDigits) {
  // Words: "abc" at 0, "def" at 5, "gh" at 9; "-" and blanks separate them.
  const std::string text = "abc  def-gh";
  EntryLine line{text, text.size(), false};
  std::vector<std::size_t> back;
  // There are three words but four moves, so the last one shows that the cursor stays at 0.
  for (int i = 0; i < 4; ++i) {
    applyCommand(line, EditCommand::WordLeft);
    back.push_back(line.cursor);
  }
  EXPECT_EQ(back, (std::vector<std::size_t>{9, 5, 0, 0}));

  std::vector<std::size_t> forward;
  // Goes on from index 0, where the moves to the left ended. After "gh" there is no further word,
  // so the third move goes to the end of the text, 11, and the fourth stays there.
  for (int i = 0; i < 4; ++i) {
    applyCommand(line, EditCommand::WordRight);
    forward.push_back(line.cursor);
  }
  EXPECT_EQ(forward, (std::vector<std::size_t>{5, 9, 11, 11}));
}

// The words are "12" at 0, "5" at 3 and "x" at 5. The letter after \x82 must not be a hexadecimal
// digit, or the compiler would read it as part of the escape.
TEST(WordMoves, OnlyAsciiLettersAndDigitsMakeWords) {
  // "." and the code page 437 letter 130 are separators.
  EntryLine line{"12.5\x82x", 6, false};
  applyCommand(line, EditCommand::WordLeft);
  EXPECT_EQ(line.cursor, 5u);
  applyCommand(line, EditCommand::WordLeft);
  EXPECT_EQ(line.cursor, 3u);
  applyCommand(line, EditCommand::WordLeft);
  EXPECT_EQ(line.cursor, 0u);
}

TEST(InsertMode, CommandsThatSwitchItOffAndThoseThatKeepIt) {
  // With the cursor at 2 in "1234" there is text on both sides, so Right only moves here and does
  // not type a blank.
  const std::vector<EditCommand> switchOff{
      EditCommand::Enter,     EditCommand::WordLeft, EditCommand::Break, EditCommand::DeleteToEnd,
      EditCommand::WordRight, EditCommand::LineFeed, EditCommand::Home,  EditCommand::End,
      EditCommand::Clear,     EditCommand::Right,    EditCommand::Left};
  for (const EditCommand command : switchOff) {
    // A new line for each command, since one that had already lost insert mode would hide a
    // command that fails to switch it off.
    EntryLine line{"1234", 2, true};
    applyCommand(line, command);
    EXPECT_FALSE(line.insert) << static_cast<int>(command);
  }
  const std::vector<EditCommand> keep{EditCommand::Backspace, EditCommand::Tab, EditCommand::Delete,
                                      EditCommand::Ignore, EditCommand::Refuse};
  for (const EditCommand command : keep) {
    EntryLine line{"1234", 2, true};
    applyCommand(line, command);
    EXPECT_TRUE(line.insert) << static_cast<int>(command);
  }
  EntryLine line{"1234", 2, false};
  applyCommand(line, EditCommand::ToggleInsert);
  EXPECT_TRUE(line.insert);
  applyCommand(line, EditCommand::ToggleInsert);
  EXPECT_FALSE(line.insert);
}

TEST(Typing, OverwriteReplacesAndAppendsInsertMovesTheRestOn) {
  EntryLine over{"abc", 1, false};
  EditResult result = typeCharacters(over, "X");
  EXPECT_EQ(over.text, "aXc");
  EXPECT_EQ(over.cursor, 2u);
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(result.redrawFrom, 1u);

  // A group in overwrite mode runs past the end and appends the rest.
  EntryLine past{"abc", 2, false};
  // X replaces "c" at index 2, then Y and Z are appended, which leaves the cursor at 5.
  typeCharacters(past, "XYZ");
  EXPECT_EQ(past.text, "abXYZ");
  EXPECT_EQ(past.cursor, 5u);

  EntryLine insert{"abc", 1, true};
  result = typeCharacters(insert, "XY");
  EXPECT_EQ(insert.text, "aXYbc");
  EXPECT_EQ(insert.cursor, 3u);
  // Drawing starts where the typing began, because "bc" has moved as well. The text only grew,
  // from 3 to 5 characters, so there is nothing to wipe.
  EXPECT_EQ(result.redrawFrom, 1u);
  EXPECT_EQ(result.blanks, 0u);
}

TEST(Typing, NothingPassesTheLimitOf255Characters) {
  const std::string full(kMaxEntryLength, '1');

  EntryLine line{full, full.size(), false};
  EditResult result = typeCharacters(line, "2");
  EXPECT_TRUE(result.bell);
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(line.text, full);

  // Overwriting inside a full line does not lengthen it.
  line.cursor = 10;
  result = typeCharacters(line, "2");
  EXPECT_FALSE(result.bell);
  EXPECT_EQ(line.text.size(), kMaxEntryLength);
  EXPECT_EQ(line.text[10], '2');

  // Insert mode at 255 refuses even in the middle.
  line.insert = true;
  // Inserting lengthens the line wherever the cursor is, so the mode decides here: the same line
  // has just accepted an overwrite.
  EXPECT_TRUE(typeCharacters(line, "3").bell);
  EXPECT_EQ(line.text.size(), kMaxEntryLength);

  // Right's blank and Tab's blanks count as typed characters.
  EntryLine atEnd{full, full.size(), false};
  EXPECT_TRUE(applyCommand(atEnd, EditCommand::Right).bell);
  EXPECT_EQ(atEnd.text, full);
  EntryLine tab{std::string(250, '1'), 250, false};
  EXPECT_TRUE(applyCommand(tab, EditCommand::Tab).bell);  // 6 blanks: 256
  // None of the blanks is kept, although 5 of the 6 would have fitted.
  EXPECT_EQ(tab.text.size(), 250u);
}

TEST(Typing, AGroupThatWouldPassTheLimitIsRefusedWhole) {
  EntryLine line{std::string(250, '1'), 250, false};
  // 250 + 6 is 256, one too many, so not even the first five characters are taken.
  const EditResult result = typeCharacters(line, "123456");
  EXPECT_TRUE(result.bell);
  EXPECT_EQ(line.text, std::string(250, '1'));
  EXPECT_EQ(line.cursor, 250u);
  // The refusal left text and cursor alone, so the same line still takes five characters and ends
  // exactly at the limit, 250 + 5 = 255.
  EXPECT_FALSE(typeCharacters(line, "12345").bell);
  EXPECT_EQ(line.text.size(), kMaxEntryLength);
}

}  // namespace
}  // namespace pizora
