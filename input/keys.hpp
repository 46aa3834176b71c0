// Key polling: one key from the keyboard queue without waiting, as a key string, and the two
// comparisons the callers use.
#pragma once

#include <string_view>

#include "core/ending.hpp"
#include "core/key_string.hpp"
#include "core/platform.hpp"

namespace pizora {

// Takes one key without waiting. With redirected standard input it reads the next byte instead
// (waiting for it), and at the end of the input the program ends normally.
KeyString pollKey(Platform& platform);

// Takes one key, waiting for it: the line editor's read.
KeyString waitKey(Platform& platform);

// The whole key string equals `text`, byte for byte and in length.
bool keyIs(const KeyString& key, std::string_view text);
// The last byte equals `code`; an empty key string matches nothing.
bool lastCharIs(const KeyString& key, char code);

}  // namespace pizora
