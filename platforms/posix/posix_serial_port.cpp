// The POSIX serial port. The descriptor stays non-blocking: every wait is a poll(2) with the
// session's time limit, so a device that stops answering never hangs the program.
#include "platforms/posix/posix_serial_port.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

namespace pizora {

namespace {

SerialResult failure(SerialCondition condition, int error) {
  return SerialResult{condition, std::strerror(error)};
}

// The first line of a small sysfs attribute file, or empty.
std::string attribute(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

// What the USB device above a terminal's device directory says it is: its maker and product,
// looked for in the device directory and up to three directories above it (an ACM terminal's
// device is the USB interface, a USB serial converter's is one level further down).
std::string usbDescription(const std::string& deviceLink) {
  char resolved[PATH_MAX];
  if (realpath(deviceLink.c_str(), resolved) == nullptr) {
    return {};
  }
  std::string directory = resolved;
  for (int up = 0; up < 4 && !directory.empty(); ++up) {
    const std::string product = attribute(directory + "/product");
    if (!product.empty()) {
      const std::string maker = attribute(directory + "/manufacturer");
      return maker.empty() ? product : maker + " " + product;
    }
    directory.erase(directory.rfind('/') == std::string::npos ? 0 : directory.rfind('/'));
  }
  return {};
}

}  // namespace

SerialCondition serialConditionForErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
      return SerialCondition::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return SerialCondition::NotPermitted;
    case EBUSY:
    case EWOULDBLOCK:
      return SerialCondition::Busy;
    case EISDIR:
    case ENOTTY:
      return SerialCondition::NotSerial;
    case EIO:
    case EPIPE:
      return SerialCondition::Gone;
    default:
      return SerialCondition::Failed;
  }
}

PosixSerialPort::PosixSerialPort(std::string classDirectory, std::string deviceDirectory)
    : classDirectory_(std::move(classDirectory)), deviceDirectory_(std::move(deviceDirectory)) {}

PosixSerialPort::~PosixSerialPort() {
  close();
}

SerialResult PosixSerialPort::open(const std::string& name) {
  close();
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return failure(serialConditionForErrno(error), error);
  }
  if (!isatty(fd)) {
    ::close(fd);
    return SerialResult{SerialCondition::NotSerial, "not a terminal device"};
  }
  // Another program of ours, a terminal program or a modem manager that locks the device holds
  // it: two readers would each see half of every answer.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK
               ? SerialResult{SerialCondition::Busy, "another program holds its lock"}
               : failure(SerialCondition::Failed, error);
  }
  // Further opens of the device fail with EBUSY while this one is open (root excepted).
  ioctl(fd, TIOCEXCL);
  fd_ = fd;
  return {};
}

SerialResult PosixSerialPort::makeRaw() {
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) {
    const int error = errno;
    return failure(serialConditionForErrno(error), error);
  }
  cfmakeraw(&settings);
  settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B115200);
  cfsetospeed(&settings, B115200);
  if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
    const int error = errno;
    return failure(serialConditionForErrno(error), error);
  }
  return {};
}

SerialResult PosixSerialPort::write(std::string_view bytes) {
  // A device that takes nothing for this long is stuck; the commands are a few dozen bytes.
  constexpr int kWriteWaitMs = 2000;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    const int error = errno;
    if (written < 0 && error == EINTR) {
      continue;
    }
    if (written < 0 && error != EAGAIN) {
      return failure(serialConditionForErrno(error), error);
    }
    pollfd wait{fd_, POLLOUT, 0};
    const int ready = poll(&wait, 1, kWriteWaitMs);
    if (ready == 0) {
      return SerialResult{SerialCondition::Failed, "the device takes no more bytes"};
    }
    if (ready > 0 && (wait.revents & (POLLHUP | POLLERR)) != 0) {
      return SerialResult{SerialCondition::Gone, "the device hung up"};
    }
  }
  return {};
}

SerialResult PosixSerialPort::read(char* data, std::size_t size, int timeoutMs, std::size_t& got) {
  got = 0;
  pollfd wait{fd_, POLLIN, 0};
  const int ready = poll(&wait, 1, std::max(timeoutMs, 0));
  if (ready < 0) {
    // A signal (Ctrl+C) ends the wait early: nothing read, the caller looks at why.
    return errno == EINTR ? SerialResult{} : failure(SerialCondition::Failed, errno);
  }
  if (ready == 0) {
    return {};
  }
  const ssize_t count = ::read(fd_, data, size);
  if (count > 0) {
    got = static_cast<std::size_t>(count);
    return {};
  }
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
    return {};
  }
  // Ready yet nothing to read, or EIO: the device is gone (a hung-up terminal reads as its end).
  if (count == 0 || (wait.revents & (POLLHUP | POLLERR)) != 0 || errno == EIO) {
    return SerialResult{SerialCondition::Gone, "the device hung up"};
  }
  return failure(serialConditionForErrno(errno), errno);
}

void PosixSerialPort::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::vector<SerialPortName> PosixSerialPort::listPorts() {
  std::vector<SerialPortName> ports;
  DIR* directory = opendir(classDirectory_.c_str());
  if (directory == nullptr) {
    return ports;
  }
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    // CDC ACM devices (the analysers themselves) and USB serial converters.
    if (!name.starts_with("ttyACM") && !name.starts_with("ttyUSB")) {
      continue;
    }
    ports.push_back(
        {deviceDirectory_ + "/" + name, usbDescription(classDirectory_ + "/" + name + "/device")});
  }
  closedir(directory);
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortName& a, const SerialPortName& b) { return a.name < b.name; });
  return ports;
}

}  // namespace pizora
