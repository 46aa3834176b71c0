// Fuzz target: the whole program on the scripted platform, driven by an arbitrary key stream,
// with its files in a scratch directory.
//
// Input: a flags byte (bit 0: the bytes are a redirected standard input instead of keys; bit 1:
// standard output redirected; bit 2: a measurement file exists at the start, its length in the
// next byte and its bytes after that; bit 3: the display cannot be opened; bit 4: one file-system
// call fails, the next byte choosing which call and errno), then the keys: byte 0 and the next
// byte make an extended key, byte 254 closes the window, byte 253 and a count make a burst of
// that many typed-ahead characters, any other byte is its one-character key. At most kMostKeys
// keys are pressed.
//
// Properties: every run ends by the script running out, a normal or break ending (exit code 0,
// no report), or the fault ending (exit code 255 and a well-formed report line); nothing else
// escapes runPizora. Afterwards the scratch directory holds no file but the measurement file,
// and a measurement file the run wrote is one line of seven values that reads back.
#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_loop.hpp"
#include "app/program_end.hpp"
#include "core/fault.hpp"
#include "fuzz/fuzz_support.hpp"
#include "input/keys.hpp"
#include "platforms/headless/scripted_platform.hpp"
#include "platforms/posix/files.hpp"
#include "storage/measurement_file.hpp"

namespace pizora::fuzzing {
namespace {

constexpr std::size_t kMostKeys = 2000;
constexpr std::uint8_t kExtendedKey = 0;
constexpr std::uint8_t kCloseWindow = 254;
constexpr std::uint8_t kBurst = 253;
constexpr std::array<int, 4> kInjectedErrors = {ENOSPC, EIO, EACCES, EROFS};

constexpr std::array<FaultCode, 16> kKnownFaults = {
    FaultCode::IllegalFunctionCall, FaultCode::Overflow,          FaultCode::DivisionByZero,
    FaultCode::TypeMismatch,        FaultCode::DeviceFault,       FaultCode::FileNotFound,
    FaultCode::DeviceIoError,       FaultCode::DiskFull,          FaultCode::InputPastEndOfFile,
    FaultCode::TooManyFiles,        FaultCode::DeviceUnavailable, FaultCode::PermissionDenied,
    FaultCode::DiskNotReady,        FaultCode::DiskMediaError,    FaultCode::PathFileAccessError,
    FaultCode::PathNotFound};

bool isUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// "<message> in line <label> of module PIZORA1  at address XXXX:XXXX", with the message of one
// of the program's faults.
bool isReportLine(const std::string& line) {
  for (const FaultCode code : kKnownFaults) {
    const std::string start = std::string(faultMessage(code)) + " in line ";
    if (!line.starts_with(start)) {
      continue;
    }
    std::size_t position = start.size();
    const std::size_t labelStart = position;
    while (position < line.size() && line[position] >= '0' && line[position] <= '9') {
      ++position;
    }
    if (position == labelStart || line[labelStart] == '0') {
      return false;
    }
    const std::string middle = " of module PIZORA1  at address ";
    if (line.compare(position, middle.size(), middle) != 0) {
      return false;
    }
    const std::string address = line.substr(position + middle.size());
    return address.size() == 9 && address[4] == ':' && isUpperHex(address[0]) &&
           isUpperHex(address[1]) && isUpperHex(address[2]) && isUpperHex(address[3]) &&
           isUpperHex(address[5]) && isUpperHex(address[6]) && isUpperHex(address[7]) &&
           isUpperHex(address[8]);
  }
  return false;
}

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file the program saved: one line of seven values and the line end, which the start-up read
// takes back without a fault.
void checkSavedFile(const std::string& bytes) {
  const std::string context = "saved file \"" + bytes + "\"";
  require(bytes.ends_with("\r\n") && bytes.find_first_of("\r\n") == bytes.size() - 2,
          context + ": not one line ended by CR LF");
  std::size_t commas = 0;
  for (const char c : bytes) {
    commas += c == ',' ? 1 : 0;
  }
  require(commas == 6, context + ": not seven values");
  constexpr std::array<NumberKind, 7> kinds = {
      NumberKind::Double, NumberKind::Double, NumberKind::Double, NumberKind::Double,
      NumberKind::Single, NumberKind::Single, NumberKind::Double};
  PosixFileSystem fs(scratchDirectory().string());
  FileTable table;
  try {
    openForReading(table, fs, std::string(kMeasurementFileName), 1);
    for (const NumberKind kind : kinds) {
      readValue(table, fs, 1, kind);
    }
    closeFile(table, fs, 1);
  } catch (const Fault& fault) {
    failProperty(context + ": reading it back raised fault " +
                 std::to_string(static_cast<int>(fault.code)));
  }
}

// scriptBurst takes a braced list: one function for each length a burst can have.
using BurstFunction = void (*)(ScriptedPlatform&, const std::vector<KeyString>&);

template <std::size_t... I>
void scriptBurstOf(ScriptedPlatform& platform, const std::vector<KeyString>& keys,
                   std::index_sequence<I...>) {
  platform.scriptBurst({keys[I]...});
}

template <std::size_t... N>
constexpr std::array<BurstFunction, sizeof...(N)> makeBurstFunctions(std::index_sequence<N...>) {
  return {[](ScriptedPlatform& platform, const std::vector<KeyString>& keys) {
    scriptBurstOf(platform, keys, std::make_index_sequence<N + 1>{});
  }...};
}

constexpr std::array<BurstFunction, 16> kBursts =
    makeBurstFunctions(std::make_index_sequence<16>{});

void scriptKeys(ScriptedPlatform& platform, ByteCursor& cursor) {
  std::size_t keys = 0;
  while (!atEnd(cursor) && keys < kMostKeys) {
    const std::uint8_t byte = takeByte(cursor);
    ++keys;
    if (byte == kExtendedKey) {
      platform.script(KeyString{'\0', static_cast<char>(takeByte(cursor))});
    } else if (byte == kCloseWindow) {
      platform.scriptClose();
    } else if (byte == kBurst) {
      const std::string chars = takeText(cursor, takeByte(cursor) % 17);
      std::vector<KeyString> burst;
      for (const char c : chars) {
        burst.emplace_back(1, c);
      }
      keys += burst.size();
      if (!burst.empty()) {
        kBursts[burst.size() - 1](platform, burst);
      }
    } else {
      platform.script(KeyString(1, static_cast<char>(byte)));
    }
  }
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  // The program's files are those of the scratch directory; the fuzzer's own working directory,
  // where it reads its inputs by the names it was given, is left alone.
  emptyDirectory(scratchDirectory());

  ByteCursor cursor{data, size};
  const std::uint8_t flags = takeByte(cursor);
  ScriptedPlatform platform;
  platform.stdoutRedirected = (flags & 0x02) != 0;
  platform.openDisplayFails = (flags & 0x08) != 0;
  PosixFileSystem fs(scratchDirectory().string());
  require(fs.openError() == 0, "cannot open the scratch directory");
  if ((flags & 0x10) != 0) {
    const std::uint8_t choice = takeByte(cursor);
    fs.failAtCall = (choice & 0x3F) + 1;
    fs.failErrno = kInjectedErrors[choice >> 6];
  }
  const std::filesystem::path file = scratchDirectory() / kMeasurementFileName;
  std::string initial;
  bool existed = false;
  if ((flags & 0x04) != 0) {
    initial = takeText(cursor, takeByte(cursor));
    std::ofstream(file, std::ios::binary) << initial;
    existed = true;
  }
  if ((flags & 0x01) != 0) {
    platform.redirectStdin(takeText(cursor, kMostKeys));
  } else {
    scriptKeys(platform, cursor);
  }

  auto screen = std::make_unique<Screen>();
  try {
    const RunResult result = runPizora(platform, fs, *screen);
    if (result.exitCode == 255) {
      require(isReportLine(result.faultReport),
              "the fault ending's report is malformed: \"" + result.faultReport + "\"");
    } else {
      require(result.exitCode == 0, "exit code " + std::to_string(result.exitCode));
      require(result.faultReport.empty(),
              "a report \"" + result.faultReport + "\" without the fault ending");
    }
  } catch (const ScriptExhausted&) {
    // The program waits for a key the script does not have: the run stops here.
  } catch (const Fault& fault) {
    failProperty("fault " + std::to_string(static_cast<int>(fault.code)) +
                 " escaped the fault trap");
  } catch (const ProgramEnd&) {
    failProperty("a program ending escaped runPizora");
  } catch (const WindowClosed&) {
    failProperty("a closed window escaped runPizora");
  } catch (const std::exception& error) {
    failProperty(std::string("exception escaped runPizora: ") + error.what());
  }

  for (const auto& entry : std::filesystem::directory_iterator(scratchDirectory())) {
    require(entry.path().filename() == kMeasurementFileName,
            "the run left " + entry.path().filename().string() + " behind");
  }
  if (std::filesystem::exists(file)) {
    const std::string final = readWhole(file);
    if (!existed || final != initial) {
      checkSavedFile(final);
    }
  }
  return 0;
}
