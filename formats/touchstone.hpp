// Touchstone files of S parameters: version 1.x (an option line "# <unit> <parameter> <format>
// R <ohm>", then data lines) and the keyword files of version 2.0 ([Version] 2.0 ...). Only a
// two-port's S21 is kept; what carries no transmission is refused with a message that says so.
#pragma once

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

}  // namespace pizora
