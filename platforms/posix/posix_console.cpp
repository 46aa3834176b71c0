// POSIX side of the console checks: fstat for the kind of stream, poll and read for the bytes,
// sigaction for SIGINT.
#include "platforms/posix/posix_console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pizora {

void occupyStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor is `fd` itself, since the ones below it are open by now.
    const int opened = open("/dev/null", O_RDWR);
    if (opened < 0) {
      // Without the device nothing can hold the place; the run goes on as it would have.
      return;
    }
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

bool isRedirected(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return false;
  }
  return S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode);
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&entry, 1, timeoutMs);
    if (ready >= 0) {
      return ready > 0;
    }
    if (errno != EINTR) {
      // A descriptor that cannot be polled reads as its end at once.
      return true;
    }
  }
}

int readByte(int fd) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = read(fd, &byte, 1);
    if (got == 1) {
      return byte;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    return -1;
  }
}

bool ConsoleCheck::isConsole() {
  if (!checked_) {
    console_ = !isRedirected(fd_);
    checked_ = true;
  }
  return console_;
}

void InterruptKeys::ignore() {
  if (saved_) {
    return;
  }
  struct sigaction ignoring {};
  ignoring.sa_handler = SIG_IGN;
  sigemptyset(&ignoring.sa_mask);
  // Should this fail, SIGINT keeps its action and a later call tries again.
  saved_ = sigaction(SIGINT, &ignoring, &previous_) == 0;
}

void InterruptKeys::restore() {
  if (saved_) {
    sigaction(SIGINT, &previous_, nullptr);
    saved_ = false;
  }
}

}  // namespace pizora
