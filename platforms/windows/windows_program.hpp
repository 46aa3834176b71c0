// What every program's main sets up on Windows, in one place: the arguments in UTF-8, the
// standard streams in binary mode, the native file system and serial port, and Ctrl+C. The POSIX
// library has the same functions in program.hpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platforms/windows/windows_console.hpp"
#include "platforms/windows/windows_files.hpp"
#include "platforms/windows/windows_serial_port.hpp"

namespace pizora {

using NativeFileSystem = WindowsFileSystem;
using NativeSerialPort = WindowsSerialPort;

// The program's arguments as the file system port takes names (UTF-8); `values` holds `count`
// pointers and a null one after them, valid as long as the value lives (moving it keeps them
// valid, copying does not).
struct ProgramArguments {
  std::vector<std::string> text;
  std::vector<const char*> values;
  int count() const { return static_cast<int>(values.size()) - 1; }
};

// The command line in UTF-8: the C runtime's argv is in the ANSI code page, which cannot spell
// every file name. The C runtime's arguments when the command line cannot be split.
ProgramArguments programArguments(int argc, const char* const* argv);

// useBinaryStandardStreams() is windows_console.hpp's: no CR added before an LF on output and
// none taken away on input.

// Reads what standard input has, up to `size` bytes (0 at its end); the reason when it fails.
tl::expected<std::size_t, std::string> readStandardInput(char* data, std::size_t size);
// Writes every byte to standard output, through partial writes; the reason when it fails.
tl::expected<void, std::string> writeStandardOutput(std::string_view bytes);
// Writes every byte to standard error; with standard error gone there is nowhere left to say
// so, and the caller's exit code still tells.
void writeStandardError(std::string_view bytes);
bool standardErrorIsTerminal();
// The width in columns of the console window standard error is on, asked now (it follows a
// resize); 0 when it is no console.
int standardErrorColumns();

// Ctrl+C from the call on sets the flag interruptRequested() gives, instead of ending the
// process.
void catchInterrupts();
const std::atomic<bool>& interruptRequested();

}  // namespace pizora
