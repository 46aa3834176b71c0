// The console checks on Win32 handles: GetFileType for the kind of stream, ReadFile for the
// bytes, _setmode for the C runtime's translation.
#include "platforms/windows/windows_console.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace pizora {

namespace {

static_assert(static_cast<unsigned long>(HandleKind::Disk) == FILE_TYPE_DISK);
static_assert(static_cast<unsigned long>(HandleKind::Character) == FILE_TYPE_CHAR);
static_assert(static_cast<unsigned long>(HandleKind::Pipe) == FILE_TYPE_PIPE);
static_assert(static_cast<unsigned long>(HandleKind::Remote) == FILE_TYPE_REMOTE);
static_assert(static_cast<unsigned long>(HandleKind::Unknown) == FILE_TYPE_UNKNOWN);

DWORD handleId(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return STD_INPUT_HANDLE;
    case StandardStream::Output:
      return STD_OUTPUT_HANDLE;
    case StandardStream::Error:
      break;
  }
  return STD_ERROR_HANDLE;
}

}  // namespace

bool standardStreamRedirected(StandardStream stream) {
  // A program of the GUI subsystem started without handles has none (nullptr), not an invalid one.
  const HANDLE handle = GetStdHandle(handleId(stream));
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  return handleKindIsRedirected(static_cast<HandleKind>(GetFileType(handle)));
}

int readStandardInputByte() {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return -1;
  }
  for (;;) {
    unsigned char byte = 0;
    DWORD got = 0;
    if (!ReadFile(handle, &byte, 1, &got, nullptr)) {
      // ERROR_BROKEN_PIPE is the end of a pipe; every other failure ends the input as well.
      return -1;
    }
    if (got == 1) {
      return byte;
    }
    // A message-mode pipe can deliver an empty message; a file read of nothing is its end.
    if (GetFileType(handle) != FILE_TYPE_PIPE) {
      return -1;
    }
  }
}

void useBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool isConsole(StandardStreamCheck& check) {
  if (!check.checked) {
    check.console = !standardStreamRedirected(check.stream);
    check.checked = true;
  }
  return check.console;
}

}  // namespace pizora
