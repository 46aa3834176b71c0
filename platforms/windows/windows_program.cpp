/*
 * Binds the program's entry to the Windows console and the C runtime's descriptors. Arguments are
 * rebuilt from the process's own wide command line, and standard input and output go through _read
 * and _write in bounded pieces, with errno's text as the reason on failure. Questions about the
 * console go to the Win32 handle of standard error instead. Ctrl+C only sets a shared atomic flag,
 * which the program has to poll.
 */
#include "platforms/windows/windows_program.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace pizora {

namespace {

// Atomic because Windows runs a SIGINT handler on a thread of its own, while the program's threads
// read the flag.
std::atomic<bool> gInterruptRequested = false;

extern "C" void onInterrupt(int) {
  gInterruptRequested = true;
}

// The C runtime's descriptors, in binary mode once useBinaryStandardStreams() has run. It takes
// an unsigned count of at most INT_MAX bytes; a signal never interrupts it.
constexpr std::size_t kMostBytesAtOnce = 1U << 30;

tl::expected<void, std::string> writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const int written = _write(descriptor, bytes.data(),
                               static_cast<unsigned>(std::min(bytes.size(), kMostBytesAtOnce)));
    if (written < 0) {
      return tl::unexpected(std::string(std::strerror(errno)));
    }
    // A partial write moves the view on by what was taken, so the next turn sends only the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

ProgramArguments programArguments(int argc, const char* const* argv) {
  ProgramArguments arguments;
  int count = 0;
  wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Here `values` points at the runtime's own argv strings and `text` stays empty.
    arguments.values.assign(argv, argv + argc);
    arguments.values.push_back(nullptr);
    return arguments;
  }
  for (int i = 0; i < count; ++i) {
    // With length -1 the terminator is counted: "é" needs 3 bytes, and the resize below drops the
    // last to leave 2.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(needed, 1)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), needed, nullptr, nullptr);
    text.resize(text.size() - 1);
    arguments.text.push_back(std::move(text));
  }
  LocalFree(wide);
  // Pointers are taken only once `text` is complete: a push_back that reallocates moves the
  // strings, and a short string keeps its characters inside the object.
  for (const std::string& text : arguments.text) {
    arguments.values.push_back(text.c_str());
  }
  arguments.values.push_back(nullptr);
  return arguments;
}

tl::expected<std::size_t, std::string> readStandardInput(char* data, std::size_t size) {
  const int got = _read(0, data, static_cast<unsigned>(std::min(size, kMostBytesAtOnce)));
  if (got < 0) {
    return tl::unexpected(std::string(std::strerror(errno)));
  }
  return static_cast<std::size_t>(got);
}

tl::expected<void, std::string> writeStandardOutput(std::string_view bytes) {
  return writeAll(1, bytes);
}

void writeStandardError(std::string_view bytes) {
  (void)writeAll(2, bytes);
}

// A console only: _isatty holds for every character device, NUL and a serial port too.
bool standardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int standardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) {
    return 0;
  }
  // Right is inclusive, hence the 1: a window from column 0 to 119 is 120 wide.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void catchInterrupts() {
  std::signal(SIGINT, onInterrupt);
}

const std::atomic<bool>& interruptRequested() {
  return gInterruptRequested;
}

}  // namespace pizora
