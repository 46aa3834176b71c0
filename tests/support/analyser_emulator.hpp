// An emulator of a NanoVNA's shell on a pseudo-terminal, for the tests of the analyser session
// and of pizora-batch --analyser. It answers as the firmwares do (the echo of printable
// characters, at most 63 of them a line; CR LF; the prompt "ch> "; "NAME?" for an unknown
// command, "usage:" lines for bad arguments; whole-Hz frequencies; 6 decimals on the NanoVNA-H
// firmware, 9 on NanoVNA-D, a separator after each field; binary scans) from the model crystal
// of tests/support/model_crystal.hpp with seeded noise, and plays the faults a session must
// survive. The terminal is reached through a link in the test's own temporary directory.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/model_crystal.hpp"

namespace pizora::support {

enum class EmulatorFault {
  None,
  Mute,           // never answers, not even the echo
  NotAnalyser,    // answers every line with "ERROR", no echo and no prompt
  StopsMidScan,   // the chosen scan: its echo and half its lines, then silence
  ClosesMidScan,  // the chosen scan: its echo and half its lines, read, then the terminal closes
  CutShort,       // the chosen scan: half its lines, then the prompt
  FewerLines,     // the chosen scan: one line fewer than asked
  Garbage,        // the chosen scan: one line of garbage
  Infinite,       // the chosen scan: one value printed as the infinity byte
  Held,           // the chosen scan: answered only once the test calls release()
};

struct EmulatorOptions {
  bool nanoVnaD = false;        // else the NanoVNA-H firmware on the original hardware
  bool binaryMask = false;      // NanoVNA-D: scan's mask bit 0x80 answers in bytes
  bool scanBinCommand = false;  // help lists scan_bin, which answers in bytes
  char separator = ' ';
  bool calibrated = true;
  int bandwidthHz = 1000;
  double noise = 0;  // standard deviation of each part of S11 and S21
  std::uint64_t seed = 1;
  ModelCrystal crystal = modelCrystal(10e6, 12, 12e-3, 4e-12);
  double fixtureOhm = 50;
  // The analyser's own sweep when the test starts.
  std::uint64_t sweepStartHz = 50000;
  std::uint64_t sweepStopHz = 900000000;
  int sweepPoints = 101;
  EmulatorFault fault = EmulatorFault::None;
  int faultScan = 1;  // the scan (counted from 1) that plays the fault
};

class AnalyserEmulator {
 public:
  // The terminal's link is `linkPath`, made by the emulator.
  AnalyserEmulator(const std::string& linkPath, EmulatorOptions options)
      : options_(options), shellFault_(options.fault), link_(linkPath), random_(options.seed) {
    // Close-on-exec, all of them: a program the test starts must not hold the terminal's master,
    // or closing it would not hang the terminal up.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      std::abort();
    }
    // The emulator holds the terminal's other end too, raw, so nothing the emulator writes
    // before the session opens it is echoed or translated by the terminal. It is opened without
    // its name; the program opens it by the link in the test's own directory.
    slave_ = ioctl(master_, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
      std::abort();
    }
    termios settings{};
    tcgetattr(slave_, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave_, TCSANOW, &settings);
    std::filesystem::create_symlink(ptsname(master_), link_);
    if (pipe2(stop_, O_CLOEXEC) != 0) {
      std::abort();
    }
    sweep_ = {options.sweepStartHz, options.sweepStopHz, options.sweepPoints};
    if (options_.fault != EmulatorFault::Mute) {
      // What the shell prints when it starts.
      send("\r\nNanoVNA Shell\r\nch> ");
    }
    thread_ = std::thread([this] { run(); });
  }
  ~AnalyserEmulator() { stop(); }
  AnalyserEmulator(const AnalyserEmulator&) = delete;
  AnalyserEmulator& operator=(const AnalyserEmulator&) = delete;

  void stop() {
    if (thread_.joinable()) {
      const char byte = 0;
      (void)!write(stop_[1], &byte, 1);
      thread_.join();
      closeTerminal();
      close(stop_[0]);
      close(stop_[1]);
    }
  }

  struct Setting {
    std::uint64_t startHz = 0;
    std::uint64_t stopHz = 0;
    int points = 0;
    friend bool operator==(const Setting&, const Setting&) = default;
  };
  Setting sweep() {
    std::lock_guard lock(mutex_);
    return sweep_;
  }
  bool running() {
    std::lock_guard lock(mutex_);
    return running_;
  }
  // Every line received, as the shell kept it.
  std::vector<std::string> commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  int pointsLimit() const { return options_.nanoVnaD ? 401 : 101; }
  int scans() {
    std::lock_guard lock(mutex_);
    return scans_;
  }
  // Another crystal in the fixture, from the next scan on.
  void setCrystal(const ModelCrystal& crystal) {
    std::lock_guard lock(mutex_);
    options_.crystal = crystal;
  }
  // The next scan plays `fault`.
  void armFault(EmulatorFault fault) {
    std::lock_guard lock(mutex_);
    options_.fault = fault;
    options_.faultScan = scans_ + 1;
  }
  // Whether a held scan waits for release().
  bool holding() {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
  }

 private:
  void send(std::string_view bytes) {
    if (master_ < 0) {
      return;
    }
    while (!bytes.empty()) {
      const ssize_t written = ::write(master_, bytes.data(), bytes.size());
      if (written <= 0) {
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // Waits until the session has read every byte sent (the terminal's own end polls readable
  // while any are left; the poll moves what is still in flight to the terminal's queue first), or
  // for the stop, which ends the wait where no session reads.
  void awaitRead() {
    for (;;) {
      pollfd unread{slave_, POLLIN, 0};
      if (poll(&unread, 1, 0) <= 0 || (unread.revents & POLLIN) == 0) {
        return;
      }
      pollfd stopWait{stop_[0], POLLIN, 0};
      if (poll(&stopWait, 1, 10) > 0) {
        return;
      }
    }
  }

  void closeTerminal() {
    if (master_ >= 0) {
      close(master_);
      master_ = -1;
    }
    if (slave_ >= 0) {
      close(slave_);
      slave_ = -1;
    }
  }

  void run() {
    std::string line;
    bool silent = false;
    for (;;) {
      pollfd waits[2] = {{stop_[0], POLLIN, 0}, {master_, POLLIN, 0}};
      if (poll(waits, master_ >= 0 ? 2 : 1, -1) < 0) {
        continue;
      }
      if ((waits[0].revents & POLLIN) != 0) {
        return;
      }
      char buffer[256];
      const ssize_t got = master_ >= 0 ? read(master_, buffer, sizeof buffer) : 0;
      if (got <= 0) {
        // The session closed its end: wait for the next one, or the stop.
        pollfd stopWait{stop_[0], POLLIN, 0};
        poll(&stopWait, 1, 20);
        continue;
      }
      for (ssize_t i = 0; i < got; ++i) {
        const char c = buffer[i];
        if (silent || shellFault_ == EmulatorFault::Mute) {
          continue;
        }
        if (shellFault_ == EmulatorFault::NotAnalyser) {
          if (c == '\r') {
            send("ERROR\r\n");
          }
          continue;
        }
        if (c == '\r') {
          send("\r\n");
          silent = !execute(line);
          line.clear();
          if (master_ < 0) {
            return;
          }
        } else if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f &&
                   line.size() < 63) {
          line += c;
          send(std::string_view(&c, 1));
        }
      }
    }
  }

  static std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < line.size()) {
      while (at < line.size() && line[at] == ' ') {
        ++at;
      }
      const std::size_t end = line.find(' ', at);
      const std::size_t stop = end == std::string::npos ? line.size() : end;
      if (stop > at) {
        found.push_back(line.substr(at, stop - at));
      }
      at = stop;
    }
    return found;
  }

  static bool whole(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    value = std::stoull(text);
    return true;
  }

  double noise() {
    return options_.noise == 0 ? 0 : std::normal_distribution<double>(0, options_.noise)(random_);
  }

  std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, options_.nanoVnaD ? "%.9f" : "%.6f", value);
    return text;
  }

  // Runs one command line; false when the emulator is to fall silent from now on.
  bool execute(const std::string& line) {
    const std::vector<std::string> argv = words(line);
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(line);
    }
    if (argv.empty()) {
      send("ch> ");
      return true;
    }
    const std::string& name = argv[0];
    std::string answer;
    if (name == "version") {
      answer = options_.nanoVnaD ? "1.2.27\r\n" : "1.0.45\r\n";
    } else if (name == "info") {
      answer = options_.nanoVnaD
                   ? "Board: NanoVNA-H 4\r\n2019-2024 Copyright @DiSlord (based on @edy555 "
                     "source)\r\nLicensed under GPL.\r\nVersion: 1.2.27 [p:401, IF:12k, "
                     "ADC:384k, Lcd:480x320]\r\nKernel: 4.0.0\r\nPlatform: STM32F303xC Analog & "
                     "DSP\r\n"
                   : "Board: NanoVNA-H\r\n2016-2020 Copyright @edy555\r\nLicensed under "
                     "GPL.\r\nVersion: 1.0.45\r\nPlatform: STM32F072xB\r\n";
    } else if (name == "help") {
      answer = std::string("Commands: scan ") + (options_.scanBinCommand ? "scan_bin " : "") +
               "data frequencies freq sweep power bandwidth pause resume cal save recall trace "
               "marker edelay capture vbat reset help info version\r\n";
    } else if (name == "bandwidth") {
      answer = std::to_string(options_.bandwidthHz) + "Hz\r\n";
    } else if (name == "cal") {
      answer = options_.calibrated ? "load open short thru isoln cal'ed\r\n" : "\r\n";
    } else if (name == "pause" || name == "resume") {
      std::lock_guard lock(mutex_);
      running_ = name == "resume";
    } else if (name == "sweep") {
      std::lock_guard lock(mutex_);
      std::uint64_t start = 0;
      std::uint64_t stop = 0;
      std::uint64_t points = 0;
      if (argv.size() == 1) {
        answer = std::to_string(sweep_.startHz) + " " + std::to_string(sweep_.stopHz) + " " +
                 std::to_string(sweep_.points) + "\r\n";
      } else if (argv.size() == 4 && whole(argv[1], start) && whole(argv[2], stop) &&
                 whole(argv[3], points) && start < stop && points >= 2 &&
                 points <= static_cast<std::uint64_t>(pointsLimit())) {
        sweep_ = {start, stop, static_cast<int>(points)};
      } else {
        answer = "usage: sweep {start(Hz)} [stop(Hz)] [points]\r\n";
      }
    } else if (name == "scan" || (name == "scan_bin" && options_.scanBinCommand)) {
      return scan(argv, name == "scan_bin");
    } else {
      answer = name + "?\r\n";
    }
    send(answer);
    send("ch> ");
    return true;
  }

  bool scan(const std::vector<std::string>& argv, bool binaryCommand) {
    std::uint64_t start = 0;
    std::uint64_t stop = 0;
    std::uint64_t points = 0;
    std::uint64_t mask = 0;
    if (argv.size() != 5 || !whole(argv[1], start) || !whole(argv[2], stop) ||
        !whole(argv[3], points) || !whole(argv[4], mask) || start >= stop || points < 2 ||
        points > static_cast<std::uint64_t>(pointsLimit())) {
      send("usage: scan {start(Hz)} {stop(Hz)} [points] [outmask]\r\nch> ");
      return true;
    }
    {
      std::lock_guard lock(mutex_);
      sweep_ = {start, stop, static_cast<int>(points)};
      running_ = false;
    }
    EmulatorFault fault = EmulatorFault::None;
    ModelCrystal crystal;
    {
      std::lock_guard lock(mutex_);
      ++scans_;
      fault = scans_ == options_.faultScan ? options_.fault : EmulatorFault::None;
      crystal = options_.crystal;
      holding_ = fault == EmulatorFault::Held;
    }
    while (holding()) {
      bool released = false;
      {
        std::lock_guard lock(mutex_);
        released = released_;
      }
      if (released) {
        std::lock_guard lock(mutex_);
        holding_ = false;
        break;
      }
      pollfd stopWait{stop_[0], POLLIN, 0};
      if (poll(&stopWait, 1, 10) > 0) {
        return false;
      }
    }
    const bool binary = binaryCommand || (options_.binaryMask && (mask & 0x80) != 0);
    std::string out;
    auto put32 = [&out](std::uint32_t word) {
      for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((word >> (8 * i)) & 0xff);
      }
    };
    if (binary) {
      const unsigned header = static_cast<unsigned>(mask | (binaryCommand ? 0 : 0));
      out += static_cast<char>(header & 0xff);
      out += static_cast<char>(header >> 8);
      out += static_cast<char>(points & 0xff);
      out += static_cast<char>(points >> 8);
    }
    const std::uint64_t lines = fault == EmulatorFault::FewerLines ? points - 1 : points;
    for (std::uint64_t i = 0; i < lines; ++i) {
      if ((fault == EmulatorFault::StopsMidScan || fault == EmulatorFault::ClosesMidScan ||
           fault == EmulatorFault::CutShort) &&
          i == points / 2) {
        break;
      }
      const std::uint64_t hz = start + (stop - start) * i / (points - 1);
      const std::complex<double> s21 =
          modelS21(crystal, options_.fixtureOhm, static_cast<double>(hz)) +
          std::complex<double>(noise(), noise());
      const std::complex<double> s11 = 1.0 - s21 + std::complex<double>(noise(), noise());
      if (binary) {
        put32(static_cast<std::uint32_t>(hz));
        for (const double part : {s11.real(), s11.imag(), s21.real(), s21.imag()}) {
          put32(std::bit_cast<std::uint32_t>(static_cast<float>(part)));
        }
        continue;
      }
      if (fault == EmulatorFault::Garbage && i == points / 3) {
        out += "\x01\xfe\x7f garbage\r\n";
        continue;
      }
      const char s = options_.separator;
      std::string row = std::to_string(hz) + s;
      const double parts[4] = {s11.real(), s11.imag(), s21.real(), s21.imag()};
      for (int k = 0; k < 4; ++k) {
        row += (fault == EmulatorFault::Infinite && i == 3 && k == 2) ? std::string("\x19")
                                                                      : number(parts[k]);
        row += s;
      }
      out += row + "\r\n";
    }
    send(out);
    if (fault == EmulatorFault::StopsMidScan) {
      return false;
    }
    if (fault == EmulatorFault::ClosesMidScan) {
      // The cable is pulled once the session has read the lines sent: else whether it holds
      // them when the terminal closes (and says what came) depends on which thread runs first.
      awaitRead();
      closeTerminal();
      return false;
    }
    send("ch> ");
    return true;
  }

  EmulatorOptions options_;
  // The faults of the whole shell, fixed from the start (the scans' may be armed later).
  const EmulatorFault shellFault_;
  std::string link_;
  std::mt19937_64 random_;
  int master_ = -1;
  int slave_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  Setting sweep_;
  bool running_ = true;
  std::vector<std::string> commands_;
  int scans_ = 0;
  bool holding_ = false;
  bool released_ = false;
};

}  // namespace pizora::support
