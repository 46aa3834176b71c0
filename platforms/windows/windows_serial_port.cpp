// The Windows serial port. Each read sets its time limit through COMMTIMEOUTS (when it changed):
// ReadIntervalTimeout and ReadTotalTimeoutMultiplier at MAXDWORD with a constant make ReadFile
// return at once with what has arrived, or wait up to the constant for the first byte.
#include "platforms/windows/windows_serial_port.hpp"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace pizora {

namespace {

// UTF-8 to UTF-16 in two passes, the first only measuring. Empty text returns early because the
// Win32 call treats a length of 0 as an error.
std::wstring widen(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(needed, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

// The reverse of widen. The length is explicit, so the text needs no terminator and none ends up
// in the result.
std::string narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) {
    return {};
  }
  const int size = static_cast<int>(length);
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(needed, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, bytes.data(), needed, nullptr, nullptr);
  return bytes;
}

// The system allocates the message, so it is released with LocalFree after narrow has copied it.
// When no message is found the pointer is still null, which LocalFree accepts, and the number
// stands in for the text.
std::string errorText(DWORD error) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text =
      length > 0 ? narrow(message, length) : "Windows error " + std::to_string(error);
  LocalFree(message);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied", ready to be put inside a longer sentence.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// Sorts Win32 errors into the conditions a caller can act on. An error not listed becomes Failed,
// with its text still carried by failure().
SerialCondition conditionOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return SerialCondition::NotFound;
    case ERROR_ACCESS_DENIED:
      // A COM port another program holds open answers "access denied".
      return SerialCondition::Busy;
    case ERROR_SHARING_VIOLATION:
      return SerialCondition::Busy;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    // Also what a call on a closed port gets, since handle_ is null then: read, write and makeRaw
    // report Gone.
    case ERROR_INVALID_HANDLE:
      return SerialCondition::Gone;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return SerialCondition::NotSerial;
    default:
      return SerialCondition::Failed;
  }
}

// Callers pass GetLastError() straight in, before another Win32 call can overwrite it.
SerialResult failure(DWORD error) {
  return SerialResult{conditionOf(error), errorText(error)};
}

}  // namespace

// "com3" becomes \\.\COM3. Win32 opens COM10 and above only with this prefix, and it works for the
// lower numbers too. A name that already starts with two backslashes is passed on as it is.
std::string windowsDeviceName(const std::string& port) {
  if (port.starts_with("\\\\")) {
    return port;
  }
  std::string name = port;
  for (char& c : name) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return "\\\\.\\" + name;
}

WindowsSerialPort::~WindowsSerialPort() {
  close();
}

// Lets go of the port held before, even if the new one then fails to open. handle_ is set only
// after both checks, so a failure leaves the object closed. Line settings are left to makeRaw.
SerialResult WindowsSerialPort::open(const std::string& name) {
  close();
  // No sharing: a second open of the port is refused while this one holds it.
  HANDLE handle = CreateFileW(widen(windowsDeviceName(name)).c_str(), GENERIC_READ | GENERIC_WRITE,
                              0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return failure(GetLastError());
  }
  // An ordinary file opens just as well with CreateFileW; its type tells it apart, and the handle
  // must be closed here because handle_ does not own it yet.
  if (GetFileType(handle) != FILE_TYPE_CHAR) {
    CloseHandle(handle);
    return SerialResult{SerialCondition::NotSerial, "not a communications device"};
  }
  handle_ = handle;
  // No limit can equal -1, as read() uses at least 1, so the first read on the new handle sets its
  // timeouts.
  readTimeoutMs_ = -1;
  return {};
}

// Starts from the driver's current state, so fields not set here keep their values. The port must
// be open.
SerialResult WindowsSerialPort::makeRaw() {
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!GetCommState(static_cast<HANDLE>(handle_), &dcb)) {
    return failure(GetLastError());
  }
  dcb.BaudRate = CBR_115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  // DTR on: a CDC ACM device starts its shell when the host raises it.
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  // With XON/XOFF on, the bytes 0x11 and 0x13 would be taken as flow control and binary data would
  // be damaged.
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  // Set, this would discard received zero bytes.
  dcb.fNull = FALSE;
  // Set, a line error would stop further reads and writes until ClearCommError is called.
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(static_cast<HANDLE>(handle_), &dcb)) {
    return failure(GetLastError());
  }
  return {};
}

// Sends everything or returns the first failure; bytes sent before a failure are not reported.
SerialResult WindowsSerialPort::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD size =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
    if (!WriteFile(static_cast<HANDLE>(handle_), bytes.data(), size, &written, nullptr)) {
      return failure(GetLastError());
    }
    // A write that times out still succeeds, with a short count. Some progress continues the loop;
    // none ends it, as it could otherwise go round forever.
    if (written == 0) {
      return SerialResult{SerialCondition::Failed, "the device takes no more bytes"};
    }
    bytes.remove_prefix(written);
  }
  return {};
}

// Success with `got` at 0 means nothing arrived within the limit, not that the port is gone.
SerialResult WindowsSerialPort::read(char* data, std::size_t size, int timeoutMs,
                                     std::size_t& got) {
  got = 0;
  // The MAXDWORD combination below needs a constant above zero, so a timeout of 0 or less waits 1
  // ms.
  const int limit = std::max(timeoutMs, 1);
  if (limit != readTimeoutMs_) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(limit);
    // SetCommTimeouts replaces all the limits at once, so the write limit is given with each
    // change; zeros would mean no write timeout.
    timeouts.WriteTotalTimeoutConstant = 2000;
    if (!SetCommTimeouts(static_cast<HANDLE>(handle_), &timeouts)) {
      return failure(GetLastError());
    }
    // Remembered only once the driver has accepted it, so after a failure the next read tries
    // again.
    readTimeoutMs_ = limit;
  }
  DWORD count = 0;
  const DWORD wanted =
      static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
  if (!ReadFile(static_cast<HANDLE>(handle_), data, wanted, &count, nullptr)) {
    return failure(GetLastError());
  }
  got = count;
  return {};
}

// Harmless to repeat: the null handle marks a closed port, which both open() and the destructor
// rely on.
void WindowsSerialPort::close() {
  if (handle_ != nullptr) {
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
  }
}

std::vector<SerialPortName> WindowsSerialPort::listPorts() {
  // HARDWARE\DEVICEMAP\SERIALCOMM maps each serial device's driver name to its port:
  // \Device\USBSER000 -> COM3 for a CDC ACM device.
  std::vector<SerialPortName> ports;
  HKEY key = nullptr;
  // The key can be missing when the machine has no serial device, so failing to open it gives an
  // empty list, not an error.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t device[256];
    wchar_t port[64];
    // Set afresh for each entry, because RegEnumValueW overwrites both sizes. This one counts
    // characters, while portBytes counts bytes: 128 for the 64 characters of `port`.
    DWORD deviceLength = 256;
    DWORD portBytes = sizeof(port);
    DWORD type = 0;
    const LONG status = RegEnumValueW(key, index, device, &deviceLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(port), &portBytes);
    if (status == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (status != ERROR_SUCCESS || type != REG_SZ) {
      continue;
    }
    // The stored size usually includes the terminator: "COM3" takes 10 bytes, so 5 characters,
    // trimmed to 4.
    std::size_t portLength = portBytes / sizeof(wchar_t);
    while (portLength > 0 && port[portLength - 1] == L'\0') {
      --portLength;
    }
    ports.push_back({narrow(port, portLength), narrow(device, deviceLength)});
  }
  RegCloseKey(key);
  // Ordered as text, so COM10 comes before COM3.
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortName& a, const SerialPortName& b) { return a.name < b.name; });
  return ports;
}

}  // namespace pizora
