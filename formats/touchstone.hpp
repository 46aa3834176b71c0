// Touchstone files of S parameters: version 1.x (an option line "# <unit> <parameter> <format>
// R <ohm>", then data lines) and the keyword files of version 2.0 ([Version] 2.0 ...). Only a
// two-port's S21 is kept; what carries no transmission is refused with a message that says so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formats/line_reader.hpp"
#include "formats/problem.hpp"
#include "formats/sweep.hpp"

namespace pizora {

// Said after what goes wrong with a file read with the format's default options.
inline constexpr std::string_view kDefaultOptionsNote =
    " (the file has no option line, so it was read as the format's default, GHz S MA R 50: "
    "add the analyser's option line, such as # MHz S RI R 50)";

// Whether the path's extension is a Touchstone file's: .ts, or .sNp for any count N.
bool isTouchstoneName(std::string_view path);

// Whether the text starts (after blank and "!" comment lines) as a Touchstone file does: with
// an option line or a keyword in brackets.
bool looksLikeTouchstone(std::string_view text);

// The same for a file being read: its first line with text is kept for the reader that follows
// (readTouchstone, or a level table's), so nothing is read twice. The problem of lines that
// cannot be read.
Result<bool> looksLikeTouchstone(LineReader& lines);

// The file's S21, its label left empty. `fileName` tells the port count by its extension
// (.s1p, .s2p) where it has one; without, the first data line tells. Or the problem: its line
// (0 for the whole file) and what to change. A file without an option line is read with the
// format's defaults, GHz S MA R 50, and says so: in sweep.defaultOptions, and in the problem.
// The points are read as they stream in: memory for them, at most kMostSweepPoints, and for the
// longest line.
Result<Sweep> readTouchstone(std::string_view text, std::string_view fileName);
Result<Sweep> readTouchstone(LineReader& lines, std::string_view fileName);

// ---- The keywords of a version 2 file before its network data, decided one at a time ----

// What the keywords have said so far.
struct TouchstoneKeywords {
  bool portsSeen = false;   // [Number of Ports] 2
  double frequencies = -1;  // [Number of Frequencies]; -1 until said
  std::size_t pair = 0;     // S21's pair after the frequency: 1 (21_12), 2 (12_21); 0 until said
};

// What the reader does after a keyword: go on to the next line, pass over an information block
// up to [End Information], take the lines that follow as the reference impedances they may be,
// or read the network data.
enum class KeywordStep { Next, SkipInformation, Reference, NetworkData };

// Takes one keyword (in lower case, without brackets) and its value on `line`: what it says, or
// the problem of a keyword that makes the file one the tool does not read (not a two-port, a
// count that is none, a matrix other than full, mixed-mode parameters, noise data or [End] before
// the network data). Keywords that do not change S21 are passed over.
Result<KeywordStep> takeKeyword(std::string_view keyword, std::string_view value, int line,
                                TouchstoneKeywords& said);

// At [Network Data] on `line`: the problem of a keyword the network data needs that was not said.
Result<void> checkKeywordsComplete(const TouchstoneKeywords& said, int line);

}  // namespace pizora
