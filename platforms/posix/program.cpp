/*
 * Wraps the POSIX calls behind a program's arguments, standard streams and interrupt flag. Both
 * output functions share one write loop, but only standard output passes a failure back. The
 * signal handler and interruptRequested() share one atomic flag, which nothing here clears once a
 * signal has set it.
 */
#include "platforms/posix/program.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pizora {

namespace {

std::atomic<bool> gInterruptRequested = false;

// Runs in the middle of whatever code the signal interrupted, so it only stores the flag;
// allocating or locking here could deadlock.
extern "C" void onInterrupt(int) {
  gInterruptRequested = true;
}

}  // namespace

ProgramArguments programArguments(int argc, const char* const* argv) {
  ProgramArguments arguments;
  // Copies the pointers, not the strings, and leaves `text` empty. With argc 2, `values` ends up
  // with three entries and count() gives 2.
  arguments.values.assign(argv, argv + argc);
  arguments.values.push_back(nullptr);
  return arguments;
}

tl::expected<std::size_t, std::string> readStandardInput(char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, data, size);
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      return tl::unexpected(std::string(std::strerror(errno)));
    }
  }
}

namespace {

tl::expected<void, std::string> writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return tl::unexpected(std::string(std::strerror(errno)));
    }
    // If 4 of 10 bytes were taken, the next round offers the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

tl::expected<void, std::string> writeStandardOutput(std::string_view bytes) {
  return writeAll(STDOUT_FILENO, bytes);
}

void writeStandardError(std::string_view bytes) {
  (void)writeAll(STDERR_FILENO, bytes);
}

bool standardErrorIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

int standardErrorColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
}

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool>& interruptRequested() {
  return gInterruptRequested;
}

}  // namespace pizora
