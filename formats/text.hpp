// Small text helpers the batch tool shares: file headers, option lines and names are compared
// without regard to letter case, in ASCII only (the files are ASCII where it matters); and text
// that came from an input file is made safe to show on a terminal, in a message or a plot.
#pragma once

#include <string>
#include <string_view>

namespace pizora {

// The text with A to Z in lower case; every other byte as it is.
inline std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// Text from an input file as it may be shown: no control character can move a terminal's cursor
// or end a line, and the result is always well-formed UTF-8. Each control character (C0 with
// tab, line feed and CR among them, DEL, and C1, U+0080 to U+009F) is shown as `\x` and two
// lower-case hex digits of its code point; each ill-formed part of the UTF-8 (a stray byte, an
// overlong form, a surrogate, a sequence cut short) becomes one U+FFFD, a part being as long as
// Unicode's "maximal subpart" rule makes it. Everything else, backslash included, is kept as it
// is, so a Windows path reads as typed.
std::string shownText(std::string_view text);

}  // namespace pizora
