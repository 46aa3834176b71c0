// The keyboard of a terminal as PC key strings: the bytes a terminal sends (characters in UTF-8,
// the escape sequences of xterm, VT220, rxvt and the Linux console, Alt as an Esc prefix) decoded
// into key strings, with a count of the bytes used so that a sequence split across reads waits.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/platform.hpp"

namespace pizora {

struct TerminalKeys {
  std::vector<KeyString> keys;
  // Bytes of the input taken by `keys` (and by bytes dropped on the way); the rest is the start
  // of a sequence or character that has not arrived whole yet.
  std::size_t used = 0;
};

// Decodes every key that `bytes` holds whole. With `timedOut` no more bytes are expected (the
// terminal has been quiet long enough), so an unfinished tail is settled instead of waiting: a
// lone Esc is the Esc key, Esc with one byte is that byte under Alt, and a longer unfinished
// sequence or character is dropped; `used` is then the whole input.
TerminalKeys decodeTerminalKeys(std::string_view bytes, bool timedOut);

}  // namespace pizora
