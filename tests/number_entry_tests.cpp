// The prompted number entry on a headless screen: scripted keys in, the returned value and the
// screen read back from its pixels out.
#include "input/number_entry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program_end.hpp"
#include "core/fault.hpp"
#include "input/keys.hpp"
#include "platforms/headless/scripted_platform.hpp"
#include "screen/colours.hpp"
#include "screen/readback.hpp"
#include "tests/support/fault_assertions.hpp"

namespace pizora {
namespace {

const KeyString kEnter = "\r";
const KeyString kEsc = "\x1b";
const KeyString kBackspace = "\b";
const KeyString kTab = "\t";
const KeyString kCtrlC = "\x03";
const KeyString kLeft = extendedKey(keycode::Left);
const KeyString kRight = extendedKey(keycode::Right);
const KeyString kHome = extendedKey(keycode::Home);
const KeyString kEnd = extendedKey(keycode::End);
const KeyString kIns = extendedKey(keycode::Ins);
const KeyString kDel = extendedKey(keycode::Del);

constexpr int kEntryColour = 14;
constexpr std::string_view kPrompt = "f1 / kHz : ";

// A second entry of its own inside a test: a fresh screen with the prompt's place and colour, and
// keys of its own.
struct FreshEntry {
  explicit FreshEntry(int row = 11) {
    setGraphicsMode(*screen);
    setTextColour(*screen, kEntryColour);
    setCursor(*screen, row, 10);
  }
  double enter(NumberKind kind = NumberKind::Double) {
    return enterNumber(*screen, keys, kPrompt, kind);
  }
  const Raster& raster() const { return screen->canvas.raster; }

  std::unique_ptr<Screen> screen = std::make_unique<Screen>();
  ScriptedPlatform keys;
};

class EntryTest : public testing::Test {
 protected:
  void SetUp() override {
    setGraphicsMode(screen);
    setTextColour(screen, kEntryColour);
    setCursor(screen, 11, 10);
  }

  double enter(NumberKind kind = NumberKind::Double) {
    return enterNumber(screen, platform, kPrompt, kind);
  }

  // Runs the entry until it waits for a key the script does not hold.
  void enterUntilWaiting() { EXPECT_THROW(enter(), ScriptExhausted); }

  // Row `row` as text, trailing blanks removed.
  std::string row(int row) const {
    std::string line = screenText(screen.canvas.raster)[row - 1];
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }
  CellReading cell(int row, int column) const {
    return readCell(screen.canvas.raster, row, column);
  }
  void expectCursorAt(int row, int column) const {
    EXPECT_EQ(screen.text.cursorRow, row);
    EXPECT_EQ(screen.text.cursorColumn, column);
  }

  Screen screen;
  ScriptedPlatform platform;
};

TEST_F(EntryTest, PromptAndQuestionMarkTakeColumns10To22AndTheTextStartsIn23) {
  platform.script({"9", kEnter});
  EXPECT_EQ(enter(), 9);
  EXPECT_EQ(row(11), "         f1 / kHz : ? 9");
  for (int column = 10; column <= 23; ++column) {
    const CellReading reading = cell(11, column);
    if (reading.kind == CellKind::Glyph) {
      EXPECT_EQ(reading.attribute, kEntryColour) << column;
    }
  }
  EXPECT_EQ(cell(11, 23).code, '9');
  // The line end leaves the cursor at column 1 of the next row.
  expectCursorAt(12, 1);
}

TEST_F(EntryTest, ReturnsTheConvertedValueOfTheKind) {
  struct Case {
    std::string text;
    NumberKind kind;
    double value;
  };
  const std::vector<Case> cases{
      {"", NumberKind::Double, 0},
      {"   ", NumberKind::Double, 0},
      {"-", NumberKind::Double, 0},
      {"  9002.1  ", NumberKind::Double, 9002.1},
      {"9 0 0 2 . 1", NumberKind::Double, 9002.1},
      {"1D3", NumberKind::Double, 1000},
      {"&HFFFF", NumberKind::Double, -1},
      {"0.1", NumberKind::Single, static_cast<double>(0.1f)},
      {"1E38", NumberKind::Single, static_cast<double>(1e38f)},
  };
  for (const Case& c : cases) {
    FreshEntry entry;
    entry.keys.scriptText(c.text);
    entry.keys.script(kEnter);
    EXPECT_EQ(entry.enter(c.kind), c.value) << '"' << c.text << '"';
  }
}

TEST_F(EntryTest, ARefusedTextLeavesOneRowUntouchedThenRedoFromStart) {
  // Something already on row 12 must survive the refusal.
  setCursor(screen, 12, 1);
  putText(screen, "kept");
  setCursor(screen, 11, 10);

  platform.scriptText("12abc");
  platform.script(kEnter);
  platform.scriptText("5");
  platform.script(kEnter);
  EXPECT_EQ(enter(), 5);
  EXPECT_EQ(row(11), "         f1 / kHz : ? 12abc");
  EXPECT_EQ(row(12), "kept");
  EXPECT_EQ(row(13), "Redo from start");
  EXPECT_EQ(row(14), "f1 / kHz : ? 5");
  EXPECT_EQ(cell(13, 1).attribute, kEntryColour);
  expectCursorAt(15, 1);
}

TEST_F(EntryTest, ACommaAndASecondNumberAreRefused) {
  platform.scriptText("9002,5");
  platform.script(kEnter);
  platform.script(kEnter);
  EXPECT_EQ(enter(), 0);
  EXPECT_EQ(row(13), "Redo from start");
}

TEST_F(EntryTest, AConversionFaultIsShownBeforeRedoFromStart) {
  struct Case {
    std::string text;
    NumberKind kind;
    std::string message;
  };
  const std::vector<Case> cases{
      {"1E400", NumberKind::Double, "Overflow"},
      {"1E39", NumberKind::Single, "Overflow"},
      {"40000%", NumberKind::Double, "Type mismatch"},
      {"1.5%", NumberKind::Single, "Type mismatch"},
  };
  for (const Case& c : cases) {
    FreshEntry entry;
    entry.keys.scriptText(c.text);
    entry.keys.script({kEnter, "7", kEnter});
    EXPECT_EQ(entry.enter(c.kind), 7) << c.text;
    const std::vector<std::string> rows = screenText(entry.raster());
    EXPECT_EQ(rows[11].find_first_not_of(' '), std::string::npos) << c.text;
    EXPECT_EQ(rows[12].substr(0, c.message.size() + 1), c.message + " ") << c.text;
    EXPECT_EQ(rows[13].substr(0, 16), "Redo from start ") << c.text;
    EXPECT_EQ(rows[14].substr(0, 15), "f1 / kHz : ? 7 ") << c.text;
  }
}

// Keys typed one at a time: the value the entry returns, what a row then shows (trailing blanks
// removed) and, where it matters, how often the bell rang.
struct TypedKeys {
  const char* name;
  std::vector<KeyString> keys;
  double value;
  int row;
  std::string text;
  std::optional<int> bells;
};

void PrintTo(const TypedKeys& keys, std::ostream* out) {
  *out << keys.name;
}

class EditingKeys : public EntryTest, public testing::WithParamInterface<TypedKeys> {};

TEST_P(EditingKeys, GiveTheValueAndTheRow) {
  const TypedKeys& c = GetParam();
  for (const KeyString& key : c.keys) {
    platform.script(key);
  }
  EXPECT_EQ(enter(), c.value);
  EXPECT_EQ(row(c.row), c.text);
  if (c.bells) {
    EXPECT_EQ(platform.bells, *c.bells);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EntryTest, EditingKeys,
    testing::Values(
        // Insert mode in the refused attempt does not carry over.
        TypedKeys{"TheNextAttemptStartsEmptyInOverwriteMode",
                  {kIns, "x", kEnter, "1", "2", kHome, "9", kEnter},
                  92,
                  14,
                  "f1 / kHz : ? 92",
                  std::nullopt},
        TypedKeys{"BackspaceAtTheStartDeletesTheFirstCharacter",
                  {"1", "2", "3", kHome, kBackspace, kEnter},
                  23,
                  11,
                  "         f1 / kHz : ? 23",
                  std::nullopt},
        TypedKeys{"DelAtTheEndDoesNothing",
                  {"1", "2", kDel, kEnter},
                  12,
                  11,
                  "         f1 / kHz : ? 12",
                  0},
        TypedKeys{"RightAtTheEndTypesABlank",
                  {"1", kRight, "2", kEnter},
                  12,
                  11,
                  "         f1 / kHz : ? 1 2",
                  std::nullopt},
        // Up, Ctrl+G and PgDn ring the bell; F1, Ctrl+T and Ctrl+J are ignored.
        TypedKeys{"KeysWithoutAnEditingMeaningRingTheBellOrAreIgnored",
                  {extendedKey(keycode::Up), "\x07", extendedKey(keycode::F1), "\x14", "\n", "5",
                   extendedKey(keycode::PgDn), kEnter},
                  5,
                  11,
                  "         f1 / kHz : ? 5",
                  3}),
    [](const testing::TestParamInfo<TypedKeys>& info) { return std::string(info.param.name); });

TEST_F(EntryTest, TabTypesBlanksToTheNextMultipleOf8) {
  // At index 3 Tab types 5 blanks, at index 8 a full 8.
  platform.script({"1", "2", "3", kTab, kTab, "9", kEnter});
  EXPECT_EQ(enter(), 1239);
  EXPECT_EQ(cell(11, 23 + 16).code, '9');
  for (int column = 23 + 3; column < 23 + 16; ++column) {
    EXPECT_EQ(cell(11, column).kind, CellKind::Blank) << column;
  }
}

TEST_F(EntryTest, EscBlanksTheTextAndTheCursorReturnsToTheStartCell) {
  platform.scriptText("12345");
  platform.script(kEsc);
  enterUntilWaiting();
  EXPECT_EQ(row(11).substr(0, 21), "         f1 / kHz : ?");
  for (int column = 24; column <= 27; ++column) {
    EXPECT_EQ(cell(11, column).kind, CellKind::Blank) << column;
  }
  expectCursorAt(11, 23);
  // The cursor mark stands in the start cell.
  EXPECT_EQ(cell(11, 23).code, 219);
}

TEST_F(EntryTest, InsertModeIsOffAgainAfterLeftRightAndHome) {
  struct Case {
    const char* name;
    std::vector<KeyString> keys;
    double value;
  };
  const std::vector<Case> cases{
      {"Left", {"1", "2", "3", kIns, kLeft, "9"}, 129},
      {"Right", {"1", "2", "3", kHome, kIns, kRight, "9"}, 193},
      {"Home", {"1", "2", "3", kIns, kHome, "9"}, 923},
      // Without a switching key the character is inserted.
      {"Ins alone", {"1", "2", "3", kHome, kIns, "9"}, 9123},
  };
  for (const Case& c : cases) {
    FreshEntry entry;
    for (const KeyString& key : c.keys) {
      entry.keys.script(key);
    }
    entry.keys.script(kEnter);
    EXPECT_EQ(entry.enter(), c.value) << c.name;
  }
}

TEST_F(EntryTest, InsertModeIsOffAgainAfterEnd) {
  // At the end of the text both modes append, so the mark tells the mode: a full block for
  // overwrite, a lower half block for insert.
  platform.script({"1", "2", "3", kHome, kIns, kEnd});
  enterUntilWaiting();
  EXPECT_EQ(cell(11, 26).code, 219);

  FreshEntry inserting;
  inserting.keys.script({"1", "2", "3", kIns});
  EXPECT_THROW(inserting.enter(), ScriptExhausted);
  const CellReading mark = readCell(inserting.raster(), 11, 26);
  EXPECT_EQ(mark.code, 220);
  EXPECT_EQ(mark.attribute, kEntryColour);
}

TEST_F(EntryTest, EnterInTheMiddleAcceptsTheWholeLine) {
  platform.scriptText("12345");
  platform.script({kLeft, kLeft, kLeft, kEnter});
  EXPECT_EQ(enter(), 12345);
  EXPECT_EQ(row(11), "         f1 / kHz : ? 12345");
  expectCursorAt(12, 1);
}

TEST_F(EntryTest, The256thCharacterIsRefusedWithTheBell) {
  platform.scriptText(std::string(255, '1'));
  // End ends the group of scripted characters, so the next one is typed alone.
  platform.script({kEnd, "2", kEnter});
  enter();
  EXPECT_EQ(platform.bells, 1);
  // 58 characters on row 11, 80 on rows 12 and 13, the last 37 on row 14.
  EXPECT_EQ(row(11), "         f1 / kHz : ? " + std::string(58, '1'));
  EXPECT_EQ(row(12), std::string(80, '1'));
  EXPECT_EQ(row(13), std::string(80, '1'));
  EXPECT_EQ(row(14), std::string(37, '1'));
  expectCursorAt(15, 1);
}

TEST_F(EntryTest, TypedAheadCharactersAreTypedInGroupsOf16WithOneRedrawEach) {
  platform.typeAheadText(std::string(40, '7'));
  platform.typeAhead({kEnter});
  enter();
  // One wait (and present) per group: 16 + 16 + 8; the Enter that ended the last group is
  // taken without a wait.
  EXPECT_EQ(platform.presents, 3);
  EXPECT_EQ(row(11), "         f1 / kHz : ? " + std::string(40, '7'));
}

TEST_F(EntryTest, ACommandKeyEndsAGroupOfTypedAheadCharacters) {
  platform.typeAheadText("123");
  platform.typeAhead({kLeft, "4", kEnter});
  // Left, then "4" over the "3".
  EXPECT_EQ(enter(), 124);
  EXPECT_EQ(platform.presents, 2);
}

TEST_F(EntryTest, ATypedAheadGroupPassingTheLimitIsRefusedWhole) {
  // 15 groups of 16 fill 240 characters; the 16th group would reach 256 and goes whole; the
  // remaining 4 characters fit.
  platform.typeAheadText(std::string(260, '1'));
  platform.typeAhead({kEnter});
  enter();
  EXPECT_EQ(platform.bells, 1);
  EXPECT_EQ(row(14), std::string(244 - 218, '1'));
}

TEST_F(EntryTest, ALineWrapsPastColumn80AndBack) {
  platform.scriptText(std::string(57, '1') + "23");
  enterUntilWaiting();
  EXPECT_EQ(cell(11, 80).code, '2');
  EXPECT_EQ(cell(12, 1).code, '3');
  expectCursorAt(12, 2);

  // Backspace from column 1 goes back to column 80 of the row above.
  FreshEntry back;
  back.keys.scriptText(std::string(57, '1') + "23");
  back.keys.script({kBackspace, kBackspace});
  EXPECT_THROW(back.enter(), ScriptExhausted);
  EXPECT_EQ(back.screen->text.cursorRow, 11);
  EXPECT_EQ(back.screen->text.cursorColumn, 80);
  EXPECT_EQ(readCell(back.raster(), 12, 1).kind, CellKind::Blank);
}

TEST_F(EntryTest, TheCursorNeverRestsInThePendingWrapCell) {
  // 58 characters end in column 80: the cursor waits in column 1 of the next row, on a blank
  // drawn over what the row showed.
  setCursor(screen, 12, 1);
  putText(screen, "kept");
  setCursor(screen, 11, 10);
  platform.scriptText(std::string(58, '1'));
  enterUntilWaiting();
  expectCursorAt(12, 1);
  EXPECT_EQ(cell(12, 1).code, 219);
  EXPECT_EQ(cell(12, 2).code, 'e');

  // On the viewport's last row the wait scrolls the line up first.
  FreshEntry bottom(29);
  bottom.keys.scriptText(std::string(58, '1'));
  EXPECT_THROW(bottom.enter(), ScriptExhausted);
  EXPECT_EQ(bottom.screen->text.cursorRow, 29);
  EXPECT_EQ(bottom.screen->text.cursorColumn, 1);
  EXPECT_EQ(screenText(bottom.raster())[27], "         f1 / kHz : ? " + std::string(58, '1'));
}

TEST_F(EntryTest, ALineBelowTheViewportScrollsIt) {
  setCursor(screen, 29, 10);
  platform.scriptText(std::string(60, '1'));
  platform.script(kEnter);
  enter();
  // The wrap scrolled the prompt up to row 27 by the time the line end scrolled once more.
  EXPECT_EQ(row(27), "         f1 / kHz : ? " + std::string(58, '1'));
  EXPECT_EQ(row(28), "11");
  EXPECT_EQ(row(29), "");
  expectCursorAt(29, 1);
}

TEST_F(EntryTest, TheCursorMarkShowsWhileWaitingAndIsGoneAfterEnter) {
  platform.script({"1"});
  enterUntilWaiting();
  EXPECT_EQ(cell(11, 23).code, '1');
  const CellReading mark = cell(11, 24);
  EXPECT_EQ(mark.kind, CellKind::Glyph);
  EXPECT_EQ(mark.code, 219);
  EXPECT_EQ(mark.attribute, kEntryColour);
  EXPECT_GE(platform.presents, 2);

  FreshEntry done;
  done.keys.script({"1", kLeft, kEnter});
  done.enter();
  EXPECT_EQ(readCell(done.raster(), 11, 23).code, '1');
  EXPECT_EQ(readCell(done.raster(), 11, 23).attribute, kEntryColour);
  EXPECT_EQ(readCell(done.raster(), 11, 24).kind, CellKind::Blank);
}

TEST_F(EntryTest, TypedControlCharactersShowTheirGlyphs) {
  platform.script({"\x01", kEnter, kEnter});
  EXPECT_EQ(enter(), 0);
  EXPECT_EQ(cell(11, 23).code, 1);
  EXPECT_EQ(row(13), "Redo from start");
}

TEST_F(EntryTest, BreakWritesBreakAfterTheTextAndEndsTheProgram) {
  for (const KeyString& breakKey : {kCtrlC, extendedKey(keycode::CtrlBreak)}) {
    SCOPED_TRACE(breakKey == kCtrlC ? "Ctrl+C" : "Ctrl+Break");
    FreshEntry entry;
    // Keys typed after the break key are thrown away.
    entry.keys.typeAhead({"1", "2", kLeft, breakKey, "9", "9"});
    try {
      entry.enter();
      ADD_FAILURE() << "the entry returned";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.ending, Ending::Break);
    }
    EXPECT_EQ(entry.keys.keysQueued(), 0u);
    std::string line = screenText(entry.raster())[10];
    EXPECT_EQ(line.substr(0, 31), "         f1 / kHz : ? 12*Break*");
    EXPECT_EQ(readCell(entry.raster(), 11, 25).attribute, colour::consoleText);
    EXPECT_EQ(entry.screen->text.cursorColumn, 32);
  }
}

TEST_F(EntryTest, RedirectedInputGivesEachByteAsAKey) {
  platform.redirectStdin("1x\b5\r");
  EXPECT_EQ(enter(), 15);
  EXPECT_EQ(row(11), "         f1 / kHz : ? 15");
}

TEST_F(EntryTest, TheEndOfRedirectedInputIsFault62WithTheCursorAtTheEnd) {
  platform.redirectStdin("12\x1d");  // Ctrl+] moves left
  EXPECT_FAULT_AT(enter(), FaultCode::InputPastEndOfFile, site::entry + 1);
  expectCursorAt(11, 25);
}

}  // namespace
}  // namespace pizora
