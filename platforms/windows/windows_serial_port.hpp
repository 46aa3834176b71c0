// The serial port on a Windows communications device (COM3, opened as \\.\COM3): the DCB for
// 8N1 at 115200 baud, COMMTIMEOUTS for each read's time limit, and the ports listed from the
// registry's map of serial devices.
#pragma once

#include <string>
#include <vector>

#include "core/serial_port.hpp"

namespace pizora {

// The name CreateFileW opens for a port as the user gives it: "COM3" and "com12" become
// "\\.\COM3" and "\\.\COM12"; a name that already starts with "\\" is kept.
std::string windowsDeviceName(const std::string& port);

class WindowsSerialPort final : public SerialPort {
 public:
  WindowsSerialPort() = default;
  ~WindowsSerialPort() override;
  WindowsSerialPort(const WindowsSerialPort&) = delete;
  WindowsSerialPort& operator=(const WindowsSerialPort&) = delete;

  SerialResult open(const std::string& name) override;
  SerialResult makeRaw() override;
  SerialResult write(std::string_view bytes) override;
  SerialResult read(char* data, std::size_t size, int timeoutMs, std::size_t& got) override;
  void close() override;
  std::vector<SerialPortName> listPorts() override;

 private:
  void* handle_ = nullptr;  // a HANDLE; null when closed
  int readTimeoutMs_ = -1;  // the time limit COMMTIMEOUTS holds now
};

}  // namespace pizora
