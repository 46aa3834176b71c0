// Key scripts: key strings written as text, for the replay tool and the tests. A plain character
// is itself; names in braces are keys ("{F7}", "{Ctrl+C}", "{Byte 224}"); "{{" and "}}" are
// literal braces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.hpp"

namespace pizora {

struct KeyScript {
  std::vector<KeyString> keys;
  std::string error;  // the unknown or malformed name; empty when the script parsed
};

KeyScript parseKeyScript(std::string_view script);

// The key string of one name without its braces ("F1", "Ctrl+Left", "Alt+X", "Byte 13").
std::optional<KeyString> keyNamed(std::string_view name);

}  // namespace pizora
