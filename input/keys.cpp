#include "input/keys.hpp"

#include "core/ending.hpp"

namespace pizora {

namespace {

// A redirected standard input stands in for the keyboard byte by byte; -1 at its end.
int readRedirectedByte(Platform& platform) {
  if (platform.closeRequested()) {
    throw WindowClosed{};
  }
  const int byte = platform.readStdinByte();
  // A window closed while the program waited for the next byte saves as F7 does, rather than
  // ending as at the end of the input.
  if (byte < 0 && platform.closeRequested()) {
    throw WindowClosed{};
  }
  return byte;
}

}  // namespace

KeyString pollKey(Platform& platform) {
  if (!platform.stdinIsConsole()) {
    const int byte = readRedirectedByte(platform);
    if (byte < 0) {
      endProgram(Ending::Normal);
    }
    return KeyString(1, static_cast<char>(byte));
  }
  // Keys pressed before the window was closed are still delivered first.
  KeyString key = platform.takeKey();
  if (key.empty() && platform.closeRequested()) {
    throw WindowClosed{};
  }
  return key;
}

KeyString waitKey(Platform& platform) {
  if (!platform.stdinIsConsole()) {
    // Empty at the end of the input: the editor turns that into its fault.
    const int byte = readRedirectedByte(platform);
    if (byte < 0) {
      return {};
    }
    return KeyString(1, static_cast<char>(byte));
  }
  for (;;) {
    KeyString key = platform.takeKey();
    if (!key.empty()) {
      return key;
    }
    if (platform.closeRequested()) {
      throw WindowClosed{};
    }
    platform.waitForKey();
  }
}

bool keyIs(const KeyString& key, std::string_view text) {
  return key == text;
}

bool lastCharIs(const KeyString& key, char code) {
  return !key.empty() && key.back() == code;
}

}  // namespace pizora
