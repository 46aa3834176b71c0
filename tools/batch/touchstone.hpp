// Touchstone files of S parameters: version 1.x (an option line "# <unit> <parameter> <format>
// R <ohm>", then data lines) and the keyword files of version 2.0 ([Version] 2.0 ...). Only a
// two-port's S21 is kept; what carries no transmission is refused with a message that says so.
#pragma once

#include <string>
#include <string_view>

#include "tools/batch/sweep.hpp"

namespace pizora::batch {

// Whether the text starts (after blank and "!" comment lines) as a Touchstone file does: with
// an option line or a keyword in brackets.
bool looksLikeTouchstone(std::string_view text);

// Reads the file's S21 into `sweep` (its label left as it is). `fileName` tells the port count
// by its extension (.s1p, .s2p) where it has one; without, the first data line tells. On an
// error, false with `error` giving the line (0 for the whole file) and what to change.
bool readTouchstone(std::string_view text, std::string_view fileName, Sweep& sweep,
                    SweepError& error);

}  // namespace pizora::batch
