/*
 * Turns a key into an edit of the entry line in two stages linked by an EditCommand. classifyKey
 * reads the key string without touching the line; typeCharacters or applyCommand then changes
 * text, cursor and insert mode and reports what must be drawn again. Drawing, the bell and ending
 * the line are left to the caller. The edits rely on a cursor between 0 and the text's length, and
 * leave it there.
 */
#include "input/line_editor.hpp"

#include <algorithm>
#include <array>

#include "input/keys.hpp"
#include "input/pc_keys.hpp"

namespace pizora {

namespace {

// Meaning of the one-byte keys 0 to 31; 32 to 255 are all typed, and so are the control codes
// given no meaning here (Ctrl+A, D, O, P, Q, S and V to Z).
constexpr std::array<EditCommand, 32> kControlCommands = [] {
  std::array<EditCommand, 32> commands{};
  commands.fill(EditCommand::Type);
  const auto set = [&commands](char code, EditCommand command) {
    commands[static_cast<std::size_t>(code)] = command;
  };
  set('\0', EditCommand::Refuse);  // only from redirected input
  set(controlCode('B'), EditCommand::WordLeft);
  set(controlCode('C'), EditCommand::Break);
  set(controlCode('E'), EditCommand::DeleteToEnd);
  set(controlCode('F'), EditCommand::WordRight);
  set(controlCode('G'), EditCommand::Refuse);
  set(keychar::Backspace, EditCommand::Backspace);
  set(keychar::Tab, EditCommand::Tab);
  set(keychar::LineFeed, EditCommand::LineFeed);  // Ctrl+J
  set(controlCode('K'), EditCommand::Home);
  set(controlCode('L'), EditCommand::Refuse);
  set(keychar::Enter, EditCommand::Enter);
  set(controlCode('N'), EditCommand::End);
  set(controlCode('R'), EditCommand::ToggleInsert);
  set(controlCode('T'), EditCommand::Ignore);  // the function-key line is not kept
  set(controlCode('U'), EditCommand::Clear);
  set(keychar::Esc, EditCommand::Clear);
  set(controlCode('\\'), EditCommand::Right);
  set(controlCode(']'), EditCommand::Left);
  set(controlCode('^'), EditCommand::Refuse);
  set(controlCode('_'), EditCommand::Refuse);
  return commands;
}();

EditCommand classifyExtended(char code) {
  switch (code) {
    case keycode::CtrlBreak:
      return EditCommand::Break;
    case keycode::Home:
      return EditCommand::Home;
    case keycode::End:
      return EditCommand::End;
    case keycode::Left:
      return EditCommand::Left;
    case keycode::Right:
      return EditCommand::Right;
    case keycode::CtrlLeft:
      return EditCommand::WordLeft;
    case keycode::CtrlRight:
      return EditCommand::WordRight;
    case keycode::CtrlEnd:
      return EditCommand::DeleteToEnd;
    case keycode::Ins:
      return EditCommand::ToggleInsert;
    case keycode::Del:
      return EditCommand::Delete;
    case keycode::F11:
    case keycode::F12:
      return EditCommand::Ignore;
    default:
      break;
  }
  // F1 to F10 have consecutive codes, 59 to 68 in the key table; F11 and F12 lie apart from them
  // and need their own cases above.
  if (code >= keycode::F1 && code <= keycode::F10) {
    return EditCommand::Ignore;
  }
  return EditCommand::Refuse;
}

// These commands leave insert mode before they act (so Right's blank at the end is always
// typed in overwrite mode); the others keep it.
bool endsInsertMode(EditCommand command) {
  // ToggleInsert must stay out of this list: with the mode cleared first, the toggle could only
  // ever switch it on.
  switch (command) {
    case EditCommand::Enter:
    case EditCommand::Left:
    case EditCommand::Right:
    case EditCommand::Home:
    case EditCommand::End:
    case EditCommand::WordLeft:
    case EditCommand::WordRight:
    case EditCommand::DeleteToEnd:
    case EditCommand::Clear:
    case EditCommand::LineFeed:
    case EditCommand::Break:
      return true;
    default:
      return false;
  }
}

// Letters and digits for the word moves: ASCII only.
bool isWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The cursor is left to the callers. `count` must not reach past the end of the text, since it is
// also the number of blanks: taking 1 character at index 1 from "1234" redraws "34" and blanks the
// old last cell.
EditResult removeAt(EntryLine& line, std::size_t index, std::size_t count) {
  line.text.erase(index, count);
  return EditResult{.changed = true, .redrawFrom = index, .blanks = count};
}

}  // namespace

EditCommand classifyKey(const KeyString& key) {
  if (key.size() == 1) {
    // Unsigned, so that bytes 128 to 255 count as typed characters instead of becoming negative
    // indexes where char is signed.
    const auto code = static_cast<unsigned char>(key[0]);
    return code < kControlCommands.size() ? kControlCommands[code] : EditCommand::Type;
  }
  if (key.size() == 2 && key[0] == '\0') {
    return classifyExtended(key[1]);
  }
  return EditCommand::Refuse;
}

EditResult typeCharacters(EntryLine& line, std::string_view chars) {
  if (chars.empty()) {
    return {};
  }
  // Overwriting lengthens the text only by what passes its end: with 255 characters and the cursor
  // at 250, five more fit and a sixth makes 256. The test comes before any change, so a refused
  // group leaves the line as it was.
  const std::size_t newLength = line.insert
                                    ? line.text.size() + chars.size()
                                    : std::max(line.text.size(), line.cursor + chars.size());
  if (newLength > kMaxEntryLength) {
    return EditResult{.bell = true};
  }
  const std::size_t from = line.cursor;
  if (line.insert) {
    line.text.insert(from, chars);
  } else {
    // At the end of the text this replaces nothing and appends. "99" typed at index 2 of "123"
    // replaces the 3 and gives "1299", cursor 4.
    line.text.replace(from, std::min(chars.size(), line.text.size() - from), chars);
  }
  line.cursor = from + chars.size();
  return EditResult{.changed = true, .redrawFrom = from};
}

EditResult applyCommand(EntryLine& line, EditCommand command) {
  if (endsInsertMode(command)) {
    line.insert = false;
  }
  // The length before the edit; it is out of date once removeAt has run.
  const std::size_t length = line.text.size();
  switch (command) {
    case EditCommand::Backspace:
      if (line.cursor > 0) {
        --line.cursor;
        return removeAt(line, line.cursor, 1);
      }
      // At the start of the line Backspace takes the first character, as Delete would there.
      if (length > 0) {
        return removeAt(line, 0, 1);
      }
      return {};
    case EditCommand::Delete:
      if (line.cursor < length) {
        return removeAt(line, line.cursor, 1);
      }
      return {};
    case EditCommand::Left:
      if (line.cursor > 0) {
        --line.cursor;
      }
      return {};
    case EditCommand::Right:
      if (line.cursor < length) {
        ++line.cursor;
        return {};
      }
      // At the end Right lengthens the text by a blank, or gives the bell when the line is full.
      return typeCharacters(line, " ");
    case EditCommand::Home:
      line.cursor = 0;
      return {};
    case EditCommand::End:
    case EditCommand::Break:
      // Break's message is printed from the cursor, so it must stand behind the text; Enter leaves
      // the cursor where it was.
      line.cursor = length;
      return {};
    case EditCommand::WordLeft:
      // Back over separators, then over the word: in "12 34" from 5 to 3, then to 0. A sign or
      // decimal point separates too, so "1.5" is two words.
      while (line.cursor > 0 && !isWordCharacter(line.text[line.cursor - 1])) {
        --line.cursor;
      }
      while (line.cursor > 0 && isWordCharacter(line.text[line.cursor - 1])) {
        --line.cursor;
      }
      return {};
    case EditCommand::WordRight:
      // The mirror order, which stops at the start of the next word or at the end of the text: in
      // "12 34" from 0 to 3.
      while (line.cursor < length && isWordCharacter(line.text[line.cursor])) {
        ++line.cursor;
      }
      while (line.cursor < length && !isWordCharacter(line.text[line.cursor])) {
        ++line.cursor;
      }
      return {};
    case EditCommand::DeleteToEnd:
      if (line.cursor < length) {
        return removeAt(line, line.cursor, length - line.cursor);
      }
      return {};
    case EditCommand::Clear:
      line.cursor = 0;
      if (length > 0) {
        return removeAt(line, 0, length);
      }
      return {};
    case EditCommand::ToggleInsert:
      line.insert = !line.insert;
      return {};
    case EditCommand::Tab: {
      // Stops are counted from the start of the text, not from the screen column: 3 blanks from
      // cursor 5, a full 8 from cursor 8. In overwrite mode the blanks replace the characters they
      // pass.
      const std::size_t blanks = 8 - line.cursor % 8;
      return typeCharacters(line, std::string(blanks, ' '));
    }
    case EditCommand::Refuse:
      return EditResult{.bell = true};
    // Enter and LineFeed have already had their effect, the end of insert mode, above the switch.
    case EditCommand::Type:
    case EditCommand::Enter:
    case EditCommand::LineFeed:
    case EditCommand::Ignore:
      return {};
  }
  return {};
}

}  // namespace pizora
