// SDL keyboard events as PC key strings: a key press (with the text it typed, if any) becomes a
// character byte in code page 437 or NUL plus a PC key code; Alt with the numeric keypad digits
// composes a character code that is delivered when Alt is released.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/platform.hpp"
#include "input/window_keys.hpp"

namespace pizora {

// One SDL_KEYDOWN as the mapping sees it. `text` is the UTF-8 of the SDL_TEXTINPUT event that
// the same press produced (empty when it produced none).
struct KeyPress {
  SDL_Keycode sym = SDLK_UNKNOWN;
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  std::uint16_t mod = KMOD_NONE;
  std::string_view text;
};

// The key string of a key press, or nothing when the press gives no key (a modifier, a dead key,
// a character that code page 437 lacks, a keypad digit being composed under Alt).
std::optional<KeyString> keyStringOfPress(AltCompose& compose, const KeyPress& press);

// The key string of an SDL_KEYUP: the composed character when the last Alt key is released.
// `mod` is the modifier state after the release.
std::optional<KeyString> keyStringOfRelease(AltCompose& compose, SDL_Scancode scancode,
                                            std::uint16_t mod);

// Text that came without a key press of its own (an input method): its characters in code page
// 437, one byte each; characters the code page lacks, and control characters, are dropped.
KeyString textToKeyBytes(std::string_view utf8);

// Alt+Enter: the window's full-screen switch rather than a key.
bool isFullScreenToggle(const KeyPress& press);

}  // namespace pizora
