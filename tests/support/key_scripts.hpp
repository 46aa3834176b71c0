// Key scripts for the tests: the replay tool's notation ("18990{Enter}{F7}") turned into key
// strings, into the bytes of a redirected standard input, or straight into a scripted platform.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/key_string.hpp"
#include "input/key_names.hpp"
#include "platforms/headless/scripted_platform.hpp"

namespace pizora::support {

// The keys of `script`; a name the notation does not know fails the test that wrote it.
inline std::vector<KeyString> keysOf(std::string_view script) {
  const KeyScript parsed = parseKeyScript(script);
  EXPECT_EQ(parsed.error, "") << "in the key script " << script;
  return parsed.keys;
}

// The same keys as the bytes of a redirected standard input.
inline std::string bytesOf(std::string_view script) {
  std::string bytes;
  for (const KeyString& key : keysOf(script)) {
    bytes += key;
  }
  return bytes;
}

// Each key pressed in turn when the program reads the keyboard.
inline void scriptKeys(ScriptedPlatform& platform, std::string_view script) {
  for (const KeyString& key : keysOf(script)) {
    platform.script(key);
  }
}

}  // namespace pizora::support
