// Standard input and output as the program sees them: whether each is the interactive console
// or redirected (a regular file or a pipe), byte-wise reading of a redirected input, the
// standard descriptors kept open for the whole run, and SIGINT set aside while the program reads
// Ctrl+C as a key.
#pragma once

#include <signal.h>

namespace pizora {

// Opens every closed one of descriptors 0 to 2 on the null device, so that nothing the program
// opens later takes its place: a pipe or file that became descriptor 0 would be read as the
// keyboard, one that became 1 or 2 would receive what is meant for the screen. A closed standard
// input then reads as the null device, a console with no keys. Called first in main(), before
// anything else is opened.
void occupyStandardDescriptors();

// True for a regular file or a pipe. A terminal, a character device such as /dev/null, a socket
// and a closed descriptor all count as the console.
bool isRedirected(int fd);

// Waits up to `timeoutMs` (negative: without limit) for `fd` to become readable; true when a
// read would not block (data, end of file or an error waits).
bool waitReadable(int fd, int timeoutMs);

// The next byte of `fd`, waiting for it; -1 at its end or on a read error.
int readByte(int fd);

// Whether a descriptor is the console (isRedirected's answer, turned round), found out the first
// time it is asked and kept: what the stream is does not change during the run, and the caller
// may ask for every key.
class ConsoleCheck {
 public:
  explicit ConsoleCheck(int fd) : fd_(fd) {}
  bool isConsole();

 private:
  int fd_;
  bool checked_ = false;
  bool console_ = true;
};

// SIGINT ignored while the program has the interrupt keys (Ctrl+C is then a key, and a SIGINT
// sent from elsewhere changes nothing either), and its action from before put back afterwards.
class InterruptKeys {
 public:
  InterruptKeys() = default;
  InterruptKeys(const InterruptKeys&) = delete;
  InterruptKeys& operator=(const InterruptKeys&) = delete;

  // Ignores SIGINT, keeping the action it had; once ignored, further calls change nothing.
  void ignore();
  // Puts back the action that ignore() found; nothing when SIGINT is not ignored by it.
  void restore();

 private:
  bool saved_ = false;
  struct sigaction previous_ {};
};

}  // namespace pizora
