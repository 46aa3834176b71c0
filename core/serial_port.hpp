// The serial port as the instruments use it: the one interface between an analyser's session and
// the machine's serial devices, implemented by termios on POSIX (platforms/posix) and by the
// communications API on Windows (platforms/windows). One object holds at most one open port.
//
// A failing call answers with a condition the session acts on (and words for the user), never
// with the machine's own error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pizora {

enum class SerialCondition : std::uint8_t {
  None,
  NotFound,      // no such device
  NotPermitted,  // the user may not open it (on Debian: not in the dialout group)
  Busy,          // another program holds it
  NotSerial,     // the name is no serial device (a file, a directory)
  Gone,          // the device went away: the cable pulled, the other end closed
  Failed,        // any other failure
};

struct SerialResult {
  SerialCondition condition = SerialCondition::None;
  std::string detail;  // the system's own words, for the message; empty on success

  bool failed() const { return condition != SerialCondition::None; }
};

// A candidate port: the name to open and what the system says it is (the USB device's maker
// and product, where it tells; else empty).
struct SerialPortName {
  std::string name;
  std::string description;
  friend bool operator==(const SerialPortName&, const SerialPortName&) = default;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the device for reading and writing, for this program alone (another open of it is
  // Busy), without waiting for a carrier. Bytes the device sent before are kept for reading.
  virtual SerialResult open(const std::string& name) = 0;
  // Raw 8 data bits, no parity, 1 stop bit at 115200 baud (a USB device ignores the rate): no
  // echo, no line editing, no translation of CR or LF, no flow control.
  virtual SerialResult makeRaw() = 0;
  // Writes all of `bytes`.
  virtual SerialResult write(std::string_view bytes) = 0;
  // Reads what has arrived, up to `size` bytes, waiting at most `timeoutMs` for the first of
  // them: `got` is 0 when none came in that time. Gone when the device went away.
  virtual SerialResult read(char* data, std::size_t size, int timeoutMs, std::size_t& got) = 0;
  // Closes the port when one is open. It cannot fail.
  virtual void close() = 0;

  // The USB serial devices of the machine, sorted by name. It cannot fail: what cannot be
  // listed is left out.
  virtual std::vector<SerialPortName> listPorts() = 0;
};

}  // namespace pizora
