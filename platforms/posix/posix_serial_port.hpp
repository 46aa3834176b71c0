// The serial port on a POSIX terminal device: termios raw mode, poll(2) for the time limits, and
// the USB serial devices listed from sysfs.
#pragma once

#include <string>
#include <vector>

#include "core/serial_port.hpp"

namespace pizora {

// The errno of a failed open(2), sorted onto what the session tells the user.
SerialCondition serialConditionForErrno(int error);

class PosixSerialPort final : public SerialPort {
 public:
  // Lists the terminals of `classDirectory` (the kernel's /sys/class/tty) as devices in
  // `deviceDirectory` (/dev); the tests give directories of their own.
  explicit PosixSerialPort(std::string classDirectory = "/sys/class/tty",
                           std::string deviceDirectory = "/dev");
  ~PosixSerialPort() override;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  SerialResult open(const std::string& name) override;
  SerialResult makeRaw() override;
  SerialResult write(std::string_view bytes) override;
  SerialResult read(char* data, std::size_t size, int timeoutMs, std::size_t& got) override;
  void close() override;
  std::vector<SerialPortName> listPorts() override;

 private:
  std::string classDirectory_;
  std::string deviceDirectory_;
  int fd_ = -1;
};

}  // namespace pizora
