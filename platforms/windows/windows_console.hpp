// Standard input and output of a Windows program as Pizora sees them: whether each is the
// console or redirected (a disk file or a pipe), byte-wise reading of a redirected input, and
// binary mode for the C runtime's standard streams, so that a key file's CR bytes and the
// output's line ends pass unchanged.
#pragma once

namespace pizora {

enum class StandardStream { Input, Output, Error };

// The kinds of handle GetFileType reports, by its values (FILE_TYPE_*), so that the decision can
// be tested without a handle.
enum class HandleKind : unsigned long {
  Unknown = 0x0000,
  Disk = 0x0001,
  Character = 0x0002,  // a console, NUL, a serial port
  Pipe = 0x0003,
  Remote = 0x8000,
};

// A disk file or a pipe is redirected; a console, NUL and any other character device, an
// unknown kind and a missing handle all count as the console.
constexpr bool handleKindIsRedirected(HandleKind kind) {
  return kind == HandleKind::Disk || kind == HandleKind::Pipe;
}

// Asks the stream's handle now (GetStdHandle, GetFileType).
bool standardStreamRedirected(StandardStream stream);

// The next byte of standard input, waiting for it; -1 at its end (a pipe whose writer has gone),
// on a read error, or when there is no standard input.
int readStandardInputByte();

// Binary mode for stdin, stdout and stderr of the C runtime: no CR LF translation, and no
// Ctrl+Z taken for the end of a file.
void useBinaryStandardStreams();

// Whether a standard stream is the console, asked the first time and kept: what the stream is
// does not change during the run, and the caller may ask for every key.
struct StandardStreamCheck {
  StandardStream stream;
  bool checked = false;
  bool console = true;
};
bool isConsole(StandardStreamCheck& check);

}  // namespace pizora
