// Prompted number entry: prints the prompt and "? ", lets the user edit one line, converts it,
// and asks again with "Redo from start" until the line is a number.
#pragma once

#include <optional>
#include <string_view>

#include "core/platform.hpp"
#include "numbers/number_kind.hpp"
#include "screen/text_screen.hpp"

namespace pizora {

// Returns the value (a single's exact value for a Single kind). Ctrl+C or Ctrl+Break ends the
// program through the break ending; the end of redirected input raises fault 62.
double enterNumber(Screen& screen, Platform& platform, std::string_view prompt, NumberKind kind);

// The same entry, but a line of nothing but blanks (empty after Esc, say) is no value: the
// caller keeps what it had. A typed 0 is a value.
std::optional<double> enterNumberUnlessBlank(Screen& screen, Platform& platform,
                                             std::string_view prompt, NumberKind kind);

}  // namespace pizora
