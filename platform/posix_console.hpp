// Standard input and output as the program sees them: whether each is the interactive console
// or redirected (a regular file or a pipe), and byte-wise reading of a redirected input.
#pragma once

namespace pizora {

// True for a regular file or a pipe. A terminal, a character device such as /dev/null, a socket
// and a closed descriptor all count as the console.
bool isRedirected(int fd);

// Waits up to `timeoutMs` (negative: without limit) for `fd` to become readable; true when a
// read would not block (data, end of file or an error waits).
bool waitReadable(int fd, int timeoutMs);

// The next byte of `fd`, waiting for it; -1 at its end or on a read error.
int readByte(int fd);

}  // namespace pizora
