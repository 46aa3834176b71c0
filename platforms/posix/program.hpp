// What every program's main sets up on a POSIX system, in one place: the arguments, the
// standard streams, the native file system and serial port and Ctrl+C.
// The Windows library has the same functions in windows_program.hpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platforms/posix/files.hpp"
#include "platforms/posix/posix_serial_port.hpp"

namespace pizora {

using NativeFileSystem = PosixFileSystem;
using NativeSerialPort = PosixSerialPort;

// The program's arguments as the file system port takes names (UTF-8 on Windows); `values`
// holds `count` pointers and a null one after them, valid as long as the value lives (moving it
// keeps them valid, copying does not).
struct ProgramArguments {
  std::vector<std::string> text;
  std::vector<const char*> values;
  int count() const { return static_cast<int>(values.size()) - 1; }
};

// On POSIX the arguments as the system gave them.
ProgramArguments programArguments(int argc, const char* const* argv);

// Nothing to do on POSIX, where no stream translates line ends.
inline void useBinaryStandardStreams() {}

// Reads what standard input has, up to `size` bytes (0 at its end), through interrupted reads;
// the system's reason when it fails.
tl::expected<std::size_t, std::string> readStandardInput(char* data, std::size_t size);
// Writes every byte to standard output, through interrupted and partial writes; the system's
// reason when it fails.
tl::expected<void, std::string> writeStandardOutput(std::string_view bytes);
// Writes every byte to standard error; with standard error gone there is nowhere left to say
// so, and the caller's exit code still tells.
void writeStandardError(std::string_view bytes);
bool standardErrorIsTerminal();
// The width in columns of the terminal standard error is on, asked now (it follows a resize);
// 0 when it is no terminal or does not say.
int standardErrorColumns();

// Ctrl+C (and on POSIX a SIGTERM) from the call on sets the flag interruptRequested() gives,
// instead of ending the process. Without SA_RESTART, so that a read waiting for the user's
// Enter ends at once too.
void catchInterrupts();
const std::atomic<bool>& interruptRequested();

}  // namespace pizora
