// The analyser session on the POSIX serial port against the emulated analyser
// (tests/support/analyser_emulator.hpp): connecting, measuring the model crystal in every form
// the firmwares answer in, the analyser's sweep restored, and each fault a message, never a hang.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instruments/analyser_session.hpp"
#include "platforms/posix/posix_serial_port.hpp"
#include "tests/support/analyser_emulator.hpp"
#include "tests/support/temp_directory.hpp"

namespace pizora::instruments {
namespace {

using support::AnalyserEmulator;
using support::EmulatorFault;
using support::EmulatorOptions;

struct Bench {
  support::TempDirectory directory;
  std::string port = directory.file("ttyACM0");
  AnalyserEmulator emulator;
  PosixSerialPort serial;
  Session session;

  explicit Bench(EmulatorOptions options) : emulator(port, options) { session.port = &serial; }
};

TEST(AnalyserSession, ConnectIdentifiesTheAnalyserAndReadsItsSweep) {
  Bench bench({.sweepStartHz = 1000000, .sweepStopHz = 30000000, .sweepPoints = 101});
  const auto connected = connect(bench.session, bench.port);
  ASSERT_TRUE(connected) << connected.error().message;
  EXPECT_EQ(bench.session.identity.firmware, Firmware::NanoVnaH);
  EXPECT_EQ(bench.session.identity.pointsLimit, 101);
  EXPECT_EQ(bench.session.identity.scanForm, ScanForm::Text);
  EXPECT_EQ(bench.session.bandwidthHz, 1000);
  EXPECT_TRUE(bench.session.calibrated);
  EXPECT_EQ(bench.session.savedSweep, (SweepSetting{1000000, 30000000, 101}));
  // The banner drained, an empty line for the prompt, then one command at a time.
  EXPECT_EQ(bench.emulator.commands(),
            (std::vector<std::string>{"", "version", "info", "help", "bandwidth", "sweep", "cal"}));
  // Nothing that changes the sweep was sent: nothing to restore.
  EXPECT_TRUE(restoreSweep(bench.session));
  EXPECT_EQ(bench.emulator.commands().size(), 7u);
}

TEST(AnalyserSession, SaysWhenTheAnalyserIsNotCalibrated) {
  Bench bench({.calibrated = false});
  ASSERT_TRUE(connect(bench.session, bench.port));
  EXPECT_FALSE(bench.session.calibrated);
}

struct Firmware {
  std::string name;
  EmulatorOptions options;
  ScanForm form;
  double tolerance;  // how far a value may lie from the model: text rounding, or a float's
};

// B_L of the loaded crystal, its motional arm against both fixture resistors.
double loadedWidth(const support::ModelCrystal& crystal) {
  return (crystal.Rs + 100) / (2 * std::numbers::pi * crystal.Ls);
}

TEST(AnalyserSession, MeasuresTheModelCrystalInEveryFormAndRestoresTheSweep) {
  const std::vector<Firmware> firmwares{
      {"NanoVNA-H text", {}, ScanForm::Text, 0.5e-6},
      {"NanoVNA-H scan_bin", {.scanBinCommand = true}, ScanForm::BinaryCommand, 1e-7},
      {"NanoVNA-D binary", {.nanoVnaD = true, .binaryMask = true}, ScanForm::BinaryMask, 1e-7},
      {"NanoVNA-D text, semicolons",
       {.nanoVnaD = true, .binaryMask = false, .separator = ';'},
       ScanForm::BinaryMask,
       0.5e-9},
  };
  for (Firmware firmware : firmwares) {
    SCOPED_TRACE(firmware.name);
    // A high-Q crystal whose band the coarse scan steps over.
    firmware.options.crystal = support::modelCrystal(10.000350e6, 9, 250e-3, 3.5e-12);
    Bench bench(firmware.options);
    ASSERT_TRUE(connect(bench.session, bench.port));
    if (firmware.name.find("semicolons") != std::string::npos) {
      // A NanoVNA-D that answers scans in text: the session is told so.
      bench.session.identity.scanForm = ScanForm::Text;
    }
    EXPECT_EQ(bench.session.identity.scanForm, firmware.name.find("semicolons") != std::string::npos
                                                   ? ScanForm::Text
                                                   : firmware.form);
    std::vector<ScanRequest> asked;
    const auto sweep =
        measureCrystal(bench.session, nominalSpan(10e6), [&](int done, const ScanRequest& next) {
          EXPECT_EQ(done, static_cast<int>(asked.size()));
          asked.push_back(next);
        });
    ASSERT_TRUE(sweep) << sweep.error().message;
    EXPECT_EQ(sweep->scans, static_cast<int>(asked.size()));
    for (const ScanRequest& request : asked) {
      EXPECT_LE(request.points, bench.emulator.pointsLimit());
      EXPECT_GE(request.startHz, 9990000u);
      EXPECT_LE(request.stopHz, 10060000u);
    }
    const auto& crystal = firmware.options.crystal;
    const double width = loadedWidth(crystal);
    EXPECT_NEAR(sweep->loadedWidthHz, width, 0.05 * width);
    EXPECT_NEAR(sweep->fsHz, 10.000350e6, 0.05 * width);
    EXPECT_NEAR(sweep->fpHz, support::modelParallelHz(crystal), 0.1 * width);
    // Every point is the model's at its whole-Hz frequency, rising, with at least 200 within
    // fs +- 3 B_L and 200 around fp.
    int nearFs = 0;
    int nearFp = 0;
    for (std::size_t i = 0; i < sweep->points.size(); ++i) {
      const ScanPoint& point = sweep->points[i];
      if (i > 0) {
        ASSERT_GT(point.hz, sweep->points[i - 1].hz);
      }
      const auto s21 = support::modelS21(crystal, 50, static_cast<double>(point.hz));
      ASSERT_NEAR(point.s21.real(), s21.real(), firmware.tolerance) << point.hz;
      ASSERT_NEAR(point.s21.imag(), s21.imag(), firmware.tolerance) << point.hz;
      nearFs += std::abs(static_cast<double>(point.hz) - 10.000350e6) <= 3 * width;
      nearFp +=
          std::abs(static_cast<double>(point.hz) - support::modelParallelHz(crystal)) <= 3 * width;
    }
    EXPECT_GE(nearFs, 200);
    EXPECT_GE(nearFp, 200);
    EXPECT_DOUBLE_EQ(sweep->quantum, firmware.form == ScanForm::Text                         ? 1e-6
                                     : firmware.name.find("semicolons") != std::string::npos ? 1e-9
                                                                                             : 0);
    // The scans left the analyser paused on their last one; the restore sets it back.
    EXPECT_FALSE(bench.emulator.running());
    ASSERT_TRUE(restoreSweep(bench.session));
    EXPECT_EQ(bench.emulator.sweep(), (AnalyserEmulator::Setting{50000, 900000000, 101}));
    EXPECT_TRUE(bench.emulator.running());
    EXPECT_EQ(bench.emulator.commands().back(), "resume");
  }
}

TEST(AnalyserSession, ANarrowBandIsScannedEveryWholeHz) {
  // B_L of about 8 Hz: the dense scans take every Hz of fs +- 3 B_L.
  EmulatorOptions options;
  options.crystal = support::modelCrystal(4.000123e6, 2, 2.0, 3e-12);
  Bench bench(options);
  ASSERT_TRUE(connect(bench.session, bench.port));
  const auto sweep = measureCrystal(bench.session, nominalSpan(4e6));
  ASSERT_TRUE(sweep) << sweep.error().message;
  const double width = loadedWidth(options.crystal);
  ASSERT_LT(width, 33);
  int band = 0;
  for (const ScanPoint& point : sweep->points) {
    band += std::abs(static_cast<double>(point.hz) - 4.000123e6) <= 3 * width - 1;
  }
  EXPECT_GE(band, static_cast<int>(6 * width) - 2);
}

TEST(AnalyserSession, AnOvertoneWhoseFpLiesWithinACoarseStepOfFsIsStillFound) {
  // A third overtone: fp only about 3.4 kHz above fs, about one coarse step (3.5 kHz): the
  // coarse scan's brackets of fs and fp meet, and the zooms find fp from there.
  EmulatorOptions options;
  options.crystal = support::modelCrystal(49.999e6, 60, 25e-3, 3e-12);
  Bench bench(options);
  ASSERT_TRUE(connect(bench.session, bench.port));
  const auto sweep = measureCrystal(bench.session, nominalSpan(50e6));
  ASSERT_TRUE(sweep) << sweep.error().message;
  const double width = loadedWidth(options.crystal);
  const double fp = support::modelParallelHz(options.crystal);
  EXPECT_NEAR(sweep->fsHz, 49.999e6, 0.05 * width);
  EXPECT_NEAR(sweep->fpHz, fp, 0.1 * width);
  int nearFp = 0;
  for (const ScanPoint& point : sweep->points) {
    nearFp += std::abs(static_cast<double>(point.hz) - fp) <= 3 * width;
  }
  EXPECT_GE(nearFp, 200);
}

struct FaultCase {
  std::string name;
  EmulatorOptions options;
  std::string message;  // the start of the fault's message, after the port's name
  // The restore succeeds: nothing to restore before a scan, or the analyser still answers and
  // its sweep is set back after the fault.
  bool restored;
};

TEST(AnalyserSession, EachFaultIsAMessageAndTheSweepIsRestoredWhereTheAnalyserAnswers) {
  const std::vector<FaultCase> cases{
      {"mute",
       {.fault = EmulatorFault::Mute},
       ": no answer within 3 s to an empty line (is the analyser switched on, and this its "
       "port?)",
       true},
      {"not an analyser",
       {.fault = EmulatorFault::NotAnalyser},
       ": this is no NanoVNA shell: it answered \"ERROR\\r\\n\" to an empty line, without the "
       "prompt \"ch> \"",
       true},
      {"cut short",
       {.fault = EmulatorFault::CutShort},
       ": the scan gave 50 lines of the 101 asked (scan 9990000 10060000 101 7)",
       true},
      {"fewer lines",
       {.fault = EmulatorFault::FewerLines, .faultScan = 2},
       ": the scan gave 100 lines of the 101 asked (scan ",
       true},
      {"garbage",
       {.fault = EmulatorFault::Garbage},
       ": scan line 34: \"\\x01\\xfe\\x7f garbage\" has 2 fields, not a frequency and four values",
       true},
      {"infinite",
       {.fault = EmulatorFault::Infinite},
       ": the analyser measured an infinite value at 9992100 Hz: calibrate it again over the span",
       true},
      {"closes mid-scan",
       {.fault = EmulatorFault::ClosesMidScan},
       ": the analyser went away to \"scan 9990000 10060000 101 7\" (the cable pulled?): what "
       "was measured before is kept",
       false},
      {"stops mid-scan",
       {.bandwidthHz = 100000, .fault = EmulatorFault::StopsMidScan},
       ": no answer within 3.5 s to \"scan 9990000 10060000 101 7\"",
       false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(c.options);
    auto result = connect(bench.session, bench.port).and_then([&] {
      return measureCrystal(bench.session, nominalSpan(10e6)).map([](auto&&) {});
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message.substr(0, bench.port.size() + c.message.size()),
              bench.port + c.message);
    EXPECT_FALSE(bench.session.stoppedByUser);
    const bool restored = static_cast<bool>(restoreSweep(bench.session));
    EXPECT_EQ(restored, c.restored);
    // Where a scan was made, the analyser's own sweep is back.
    if (c.restored && bench.emulator.commands().size() > 7) {
      EXPECT_EQ(bench.emulator.sweep(), (AnalyserEmulator::Setting{50000, 900000000, 101}));
      EXPECT_TRUE(bench.emulator.running());
    }
  }
}

TEST(AnalyserSession, AnInterruptEndsTheMeasurementAndTheSweepIsStillRestored) {
  Bench bench({});
  std::atomic<bool> interrupted = false;
  bench.session.interrupted = &interrupted;
  ASSERT_TRUE(connect(bench.session, bench.port));
  int scans = 0;
  const auto sweep = measureCrystal(bench.session, nominalSpan(10e6), [&](int, const auto&) {
    if (++scans == 2) {
      interrupted = true;
    }
  });
  ASSERT_FALSE(sweep);
  EXPECT_TRUE(bench.session.stoppedByUser);
  EXPECT_TRUE(restoreSweep(bench.session));
  EXPECT_EQ(bench.emulator.sweep(), (AnalyserEmulator::Setting{50000, 900000000, 101}));
  EXPECT_TRUE(bench.emulator.running());
}

TEST(AnalyserSession, PortsThatCannotBeOpenedSayWhatToDo) {
  support::TempDirectory directory;
  const std::string file = directory.file("plain");
  std::ofstream(file) << "x";
  {
    PosixSerialPort serial;
    Session session;
    session.port = &serial;
    const auto missing = connect(session, directory.file("ttyACM9"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              directory.file("ttyACM9") +
                  ": no such port (pizora-batch --list-ports lists the USB serial ports)");
    const auto plain = connect(session, file);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message, file + ": not a serial port (not a terminal device)");
  }
  // A port another program holds.
  Bench bench({});
  PosixSerialPort holder;
  ASSERT_FALSE(holder.open(bench.port).failed());
  const auto busy = connect(bench.session, bench.port);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message,
            bench.port +
                ": in use by another program (another program holds its lock): close the terminal "
                "or analyser program that holds it");
}

TEST(SerialPort, ErrnoTable) {
  EXPECT_EQ(serialConditionForErrno(ENOENT), SerialCondition::NotFound);
  EXPECT_EQ(serialConditionForErrno(EACCES), SerialCondition::NotPermitted);
  EXPECT_EQ(serialConditionForErrno(EPERM), SerialCondition::NotPermitted);
  EXPECT_EQ(serialConditionForErrno(EBUSY), SerialCondition::Busy);
  EXPECT_EQ(serialConditionForErrno(EIO), SerialCondition::Gone);
  EXPECT_EQ(serialConditionForErrno(ENOTTY), SerialCondition::NotSerial);
  EXPECT_EQ(serialConditionForErrno(EINVAL), SerialCondition::Failed);
}

// A port the user may not open: the message names the dialout group.
class RefusingPort final : public SerialPort {
 public:
  SerialResult open(const std::string&) override {
    return {SerialCondition::NotPermitted, "Permission denied"};
  }
  SerialResult makeRaw() override { return {}; }
  SerialResult write(std::string_view) override { return {}; }
  SerialResult read(char*, std::size_t, int, std::size_t& got) override {
    got = 0;
    return {};
  }
  void close() override {}
  std::vector<SerialPortName> listPorts() override { return {}; }
};

TEST(SerialPort, NotPermittedNamesTheDialoutGroup) {
  RefusingPort port;
  Session session;
  session.port = &port;
  const auto refused = connect(session, "ttyACM0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "ttyACM0: not permitted to open it (Permission denied): on Debian, add yourself "
            "to the dialout group (sudo adduser $USER dialout) and log in again");
}

TEST(SerialPort, ListsTheUsbSerialDevicesWithTheirNames) {
  support::TempDirectory directory;
  namespace fs = std::filesystem;
  const fs::path root = directory.path();
  // A kernel's tty class: an ACM device under its USB interface, a USB converter one level
  // further down, a console that is no USB device.
  const fs::path usb = root / "devices/usb1/1-1";
  fs::create_directories(usb / "1-1:1.0");
  std::ofstream(usb / "manufacturer") << "nanovna.com\n";
  std::ofstream(usb / "product") << "NanoVNA-H4\n";
  const fs::path converter = root / "devices/usb1/1-2";
  fs::create_directories(converter / "1-2:1.0/ttyUSB0");
  std::ofstream(converter / "product") << "CP2102 USB to UART\n";
  fs::create_directories(root / "class/ttyACM0");
  fs::create_directory_symlink(usb / "1-1:1.0", root / "class/ttyACM0/device");
  fs::create_directories(root / "class/ttyUSB0");
  fs::create_directory_symlink(converter / "1-2:1.0/ttyUSB0", root / "class/ttyUSB0/device");
  fs::create_directories(root / "class/ttyS0");
  fs::create_directories(root / "class/ttyACM1");
  // The device nodes' folder is the test's own too: the names are only joined to it.
  const std::string devices = (root / "dev").string();
  PosixSerialPort serial((root / "class").string(), devices);
  EXPECT_EQ(serial.listPorts(), (std::vector<SerialPortName>{
                                    {devices + "/ttyACM0", "nanovna.com NanoVNA-H4"},
                                    {devices + "/ttyACM1", ""},
                                    {devices + "/ttyUSB0", "CP2102 USB to UART"},
                                }));
}

}  // namespace
}  // namespace pizora::instruments
