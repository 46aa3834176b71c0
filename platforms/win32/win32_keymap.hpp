// Win32 keyboard messages as PC key strings, the same strings the SDL shell gives for the same
// physical keys. A WM_KEYDOWN or WM_SYSKEYDOWN, with the characters TranslateMessage made of it,
// becomes a character byte in code page 437 or NUL plus a PC key code; Alt with the numeric
// keypad's digits composes a character code delivered when Alt is released.
//
// Everything here is plain integers (the virtual-key codes and the UTF-16 of WM_CHAR), so the
// mapping needs no windows.h and is tested on any machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/key_string.hpp"
#include "input/window_keys.hpp"

namespace pizora {

// The virtual-key codes the mapping knows, by Windows' values (winuser.h's VK_ names).
namespace vk {
inline constexpr unsigned Cancel = 0x03;  // Ctrl+Break
inline constexpr unsigned Back = 0x08;
inline constexpr unsigned Tab = 0x09;
inline constexpr unsigned Clear = 0x0C;  // keypad 5 with Num Lock off
inline constexpr unsigned Return = 0x0D;
inline constexpr unsigned Shift = 0x10;
inline constexpr unsigned Control = 0x11;
inline constexpr unsigned Menu = 0x12;  // Alt
inline constexpr unsigned Pause = 0x13;
inline constexpr unsigned Capital = 0x14;
inline constexpr unsigned Escape = 0x1B;
inline constexpr unsigned Space = 0x20;
inline constexpr unsigned Prior = 0x21;  // PgUp
inline constexpr unsigned Next = 0x22;   // PgDn
inline constexpr unsigned End = 0x23;
inline constexpr unsigned Home = 0x24;
inline constexpr unsigned Left = 0x25;
inline constexpr unsigned Up = 0x26;
inline constexpr unsigned Right = 0x27;
inline constexpr unsigned Down = 0x28;
inline constexpr unsigned Snapshot = 0x2C;  // Print Screen
inline constexpr unsigned Insert = 0x2D;
inline constexpr unsigned Delete = 0x2E;
inline constexpr unsigned Digit0 = 0x30;  // '0' to '9'
inline constexpr unsigned A = 0x41;       // 'A' to 'Z'
inline constexpr unsigned LWin = 0x5B;
inline constexpr unsigned RWin = 0x5C;
inline constexpr unsigned Apps = 0x5D;
inline constexpr unsigned Numpad0 = 0x60;  // to Numpad9 = 0x69
inline constexpr unsigned Multiply = 0x6A;
inline constexpr unsigned Add = 0x6B;
inline constexpr unsigned Subtract = 0x6D;
inline constexpr unsigned Decimal = 0x6E;
inline constexpr unsigned Divide = 0x6F;
inline constexpr unsigned F1 = 0x70;  // to F12 = 0x7B
inline constexpr unsigned F4 = 0x73;
inline constexpr unsigned NumLock = 0x90;
inline constexpr unsigned Scroll = 0x91;
inline constexpr unsigned LShift = 0xA0;
inline constexpr unsigned RShift = 0xA1;
inline constexpr unsigned LControl = 0xA2;
inline constexpr unsigned RControl = 0xA3;
inline constexpr unsigned LMenu = 0xA4;
inline constexpr unsigned RMenu = 0xA5;
inline constexpr unsigned OemMinus = 0xBD;
inline constexpr unsigned OemPlus = 0xBB;
inline constexpr unsigned Oem4 = 0xDB;  // US '['
}  // namespace vk

// The keyboard state a message arrives in (GetKeyState's, which follows the messages).
namespace keymod {
inline constexpr unsigned Shift = 1;
inline constexpr unsigned Ctrl = 2;
inline constexpr unsigned LeftAlt = 4;
inline constexpr unsigned RightAlt = 8;
inline constexpr unsigned NumLock = 16;
inline constexpr unsigned Alt = LeftAlt | RightAlt;
}  // namespace keymod

// The keypad digits typed while Alt is held. Windows composes no character of its own from them
// as long as the window does not translate the release of Alt; should one come all the same,
// right after the code was delivered, it is dropped (`delivered`).
struct Win32Compose {
  AltCompose alt;
  bool delivered = false;
};

// One WM_KEYDOWN or WM_SYSKEYDOWN as the mapping sees it.
struct Win32KeyDown {
  unsigned vk = 0;
  // Bit 24 of lParam: the cursor block and keypad Enter rather than the keypad's keys.
  bool extended = false;
  unsigned mods = 0;
  // The character the key types unshifted on the current layout (MapVirtualKey's
  // MAPVK_VK_TO_CHAR, without its dead-key bit); 0 when none.
  char32_t base = 0;
  // The UTF-16 of the WM_CHAR or WM_SYSCHAR messages TranslateMessage made of the press; empty
  // for none or a dead key.
  std::u16string_view text;
};

// The key string of a key press, or nothing when the press gives no key (a modifier, a dead key,
// a character that code page 437 lacks, a keypad digit being composed under Alt).
std::optional<KeyString> keyStringOfKeyDown(Win32Compose& compose, const Win32KeyDown& press);

// The key string of a WM_KEYUP or WM_SYSKEYUP: the composed character when the last Alt key is
// released. `modsAfter` is the state after the release.
std::optional<KeyString> keyStringOfKeyUp(Win32Compose& compose, unsigned vk, unsigned modsAfter);

// Characters that came without a key press of their own (an input method, a program that posts
// WM_CHAR): the key they give. With Ctrl or Alt alone held the key press gave its key already.
std::optional<KeyString> keyStringOfChars(Win32Compose& compose, std::u16string_view text,
                                          unsigned mods);

// UTF-16 text as code page 437 bytes, one a character; characters the code page lacks, unpaired
// surrogates and control characters are dropped.
KeyString utf16ToKeyBytes(std::u16string_view text);

// Alt+Enter: the window's full-screen switch rather than a key.
bool isFullScreenToggle(const Win32KeyDown& press);

// Alt+F4: the window's close, as the desktop's window managers make it.
bool isCloseKey(const Win32KeyDown& press);

}  // namespace pizora
