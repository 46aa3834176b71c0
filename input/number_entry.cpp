#include "input/number_entry.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/ending.hpp"
#include "core/fault.hpp"
#include "input/keys.hpp"
#include "input/line_editor.hpp"
#include "numbers/number_conversion.hpp"
#include "screen/colours.hpp"

namespace pizora {

namespace {

// The steps of this module that can fault, each its own site.
namespace step {
constexpr std::uint16_t inputEnded = 1;
}  // namespace step

constexpr std::string_view kQuestion = "? ";
constexpr std::string_view kRedo = "Redo from start";
constexpr std::string_view kBreak = "*Break*";
constexpr std::uint8_t kOverwriteMark = 219;  // full block
constexpr std::uint8_t kInsertMark = 220;     // lower half block
constexpr int kLastRow = 30;

// Where the line stands on the screen: its first character at (startRow, startColumn), the
// rest in reading order, 80 to a row. Each scroll of the viewport moves startRow up by one, so
// the start of a long line may lie above the viewport; those cells are no longer drawn.
struct LineView {
  int startRow = 1;
  int startColumn = 1;
  int lowestRow = 29;  // a character below this row scrolls the viewport first
};

struct Cell {
  int row = 1;
  int column = 1;
};

Cell cellOf(const LineView& view, std::size_t index) {
  const int offset = view.startColumn - 1 + static_cast<int>(index);
  return Cell{view.startRow + offset / kColumns, offset % kColumns + 1};
}

bool onScreen(const Screen& screen, const Cell& cell) {
  return cell.row >= screen.text.viewTop && cell.row <= kLastRow;
}

void scrollViewport(Screen& screen) {
  // A line end on the viewport's last row scrolls it by one row.
  screen.text.cursorRow = screen.text.viewBottom;
  newLine(screen);
}

// The cell of `index`, with the viewport scrolled far enough for it to be on the screen.
Cell reachCell(Screen& screen, LineView& view, std::size_t index) {
  Cell cell = cellOf(view, index);
  while (cell.row > view.lowestRow) {
    scrollViewport(screen);
    --view.startRow;
    --cell.row;
  }
  return cell;
}

void drawCharacter(Screen& screen, LineView& view, std::size_t index, char c) {
  const Cell cell = reachCell(screen, view, index);
  if (onScreen(screen, cell)) {
    drawGlyph(screen, cell.row, cell.column, static_cast<std::uint8_t>(c), screen.text.textColour);
  }
}

void redraw(Screen& screen, LineView& view, const EntryLine& line, const EditResult& edit) {
  const std::size_t length = line.text.size();
  for (std::size_t i = edit.redrawFrom; i < length; ++i) {
    drawCharacter(screen, view, i, line.text[i]);
  }
  for (std::size_t i = 0; i < edit.blanks; ++i) {
    drawCharacter(screen, view, length + i, ' ');
  }
}

// Puts the text cursor on the editing cursor's cell. A cursor just past column 80 never rests
// in the pending wrap: it goes to column 1 of the next row, with the character under it (a
// blank at the end of the text) drawn there.
void placeCursor(Screen& screen, LineView& view, const EntryLine& line) {
  Cell cell = cellOf(view, line.cursor);
  if (cell.column == 1 && line.cursor > 0) {
    const char under = line.cursor < line.text.size() ? line.text[line.cursor] : ' ';
    drawCharacter(screen, view, line.cursor, under);
    cell = cellOf(view, line.cursor);
  }
  screen.text.cursorRow = std::max(cell.row, screen.text.viewTop);
  screen.text.cursorColumn = cell.column;
}

void toggleCursorMark(Screen& screen, const LineView& view, const EntryLine& line,
                      std::uint8_t glyph) {
  const Cell cell = cellOf(view, line.cursor);
  if (onScreen(screen, cell)) {
    xorGlyph(screen, cell.row, cell.column, glyph, screen.text.textColour);
  }
}

// Waits for the next key with the cursor mark shown; the mark is gone again on return.
KeyString awaitKey(Screen& screen, Platform& platform, const LineView& view,
                   const EntryLine& line) {
  const std::uint8_t mark = line.insert ? kInsertMark : kOverwriteMark;
  toggleCursorMark(screen, view, line, mark);
  platform.present(screen.canvas.raster);
  KeyString key = waitKey(platform);
  toggleCursorMark(screen, view, line, mark);
  return key;
}

[[noreturn]] void breakEntry(Screen& screen, Platform& platform) {
  platform.discardKeys();
  setTextColour(screen, colour::consoleText);
  consoleText(screen, kBreak);
  endProgram(Ending::Break);
}

// Edits one line until Enter. Characters that are already waiting behind the first one are
// typed as one group, so a burst of typed-ahead keys costs one redraw per group.
void editLine(Screen& screen, Platform& platform, EntryLine& line, LineView& view) {
  const bool fromKeyboard = platform.stdinIsConsole();
  KeyString held;  // the command key that ended the last group
  for (;;) {
    KeyString key = held.empty() ? awaitKey(screen, platform, view, line) : std::exchange(held, {});
    if (key.empty()) {
      // Only redirected input runs out.
      line.cursor = line.text.size();
      placeCursor(screen, view, line);
      raiseFault(FaultCode::InputPastEndOfFile, site::entry + step::inputEnded);
    }
    const EditCommand command = classifyKey(key);
    EditResult edit;
    if (command == EditCommand::Type) {
      std::string group = key;
      while (fromKeyboard && group.size() < kTypeAheadGroup && platform.keyWaiting()) {
        KeyString next = platform.takeKey();
        if (next.empty()) {
          break;
        }
        if (classifyKey(next) != EditCommand::Type) {
          held = std::move(next);
          break;
        }
        group += next;
      }
      edit = typeCharacters(line, group);
    } else {
      edit = applyCommand(line, command);
    }
    if (edit.bell) {
      platform.bell();
    }
    if (edit.changed) {
      redraw(screen, view, line, edit);
    }
    placeCursor(screen, view, line);
    if (command == EditCommand::Enter) {
      return;
    }
    if (command == EditCommand::Break) {
      breakEntry(screen, platform);
    }
  }
}

}  // namespace

std::optional<double> enterNumberUnlessBlank(Screen& screen, Platform& platform,
                                             std::string_view prompt, NumberKind kind) {
  for (;;) {
    putText(screen, prompt);
    putText(screen, kQuestion);
    if (screen.text.cursorColumn > kColumns) {
      // "? " filled the row: the line starts in column 1 of the next one.
      newLine(screen);
      drawGlyph(screen, screen.text.cursorRow, screen.text.cursorColumn, ' ',
                screen.text.textColour);
    }
    LineView view{.startRow = screen.text.cursorRow,
                  .startColumn = screen.text.cursorColumn,
                  .lowestRow = std::max(screen.text.viewBottom, screen.text.cursorRow)};
    EntryLine line;
    editLine(screen, platform, line, view);

    // The line end: from the editing cursor's cell, wherever it stood in the line.
    newLine(screen);
    if (line.text.find_first_not_of(' ') == std::string::npos) {
      return std::nullopt;
    }
    const Conversion conversion = convertNumber(line.text, kind, TrailingText::Refuse);
    if (conversion.status == ConversionStatus::Value) {
      return conversion.value;
    }
    if (conversion.status == ConversionStatus::Fault) {
      newLine(screen);
      putText(screen, faultMessage(conversion.fault));
    }
    newLine(screen);
    putText(screen, kRedo);
    newLine(screen);
  }
}

double enterNumber(Screen& screen, Platform& platform, std::string_view prompt, NumberKind kind) {
  // A blank line converts to 0, as any text without digits does.
  return enterNumberUnlessBlank(screen, platform, prompt, kind).value_or(0);
}

}  // namespace pizora
