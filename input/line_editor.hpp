// The line editor of the number entry, apart from the screen: the entry line (text, cursor,
// insert mode), what each key means, and each edit as a change of the line plus the part of it
// that must be drawn again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/key_string.hpp"

namespace pizora {

inline constexpr std::size_t kMaxEntryLength = 255;
// Typed-ahead characters are taken into the line this many at a time.
inline constexpr std::size_t kTypeAheadGroup = 16;

struct EntryLine {
  std::string text;
  std::size_t cursor = 0;  // 0 to text.size(); text.size() stands after the last character
  bool insert = false;
};

enum class EditCommand {
  Type,  // the key's character goes into the text
  Enter,
  Backspace,
  Delete,
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  DeleteToEnd,
  Clear,
  ToggleInsert,
  Tab,
  LineFeed,  // Ctrl+J: ignored, but switches insert mode off
  Ignore,    // function keys and Ctrl+T: nothing at all
  Break,
  Refuse,  // the bell
};

EditCommand classifyKey(const KeyString& key);

// The part of the line to draw again after an edit: from index `redrawFrom` to the end of the
// text, then `blanks` blanks where the text lost characters.
struct EditResult {
  bool changed = false;
  std::size_t redrawFrom = 0;
  std::size_t blanks = 0;
  bool bell = false;
};

// Types a character or a group of them at the cursor. A group that would make the text longer
// than kMaxEntryLength is refused whole, with the bell.
EditResult typeCharacters(EntryLine& line, std::string_view chars);

// Any command but Type. Enter and Break change only the mode (and Break the cursor); the caller
// ends the line.
EditResult applyCommand(EntryLine& line, EditCommand command);

}  // namespace pizora
