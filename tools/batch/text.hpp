// Small text helpers the batch tool's readers share: file headers, option lines and names are
// compared without regard to letter case, in ASCII only (the files are ASCII where it matters).
#pragma once

#include <string>
#include <string_view>

namespace pizora::batch {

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

}  // namespace pizora::batch
