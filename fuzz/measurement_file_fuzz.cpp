// Fuzz target: reading the measurement file, with arbitrary contents and optionally one failing
// file-system call. Input: one option byte (bit 7: make the call numbered by bits 0-3, plus one,
// fail with the errno chosen by bits 4-6), then the bytes of the file.
//
// Properties: the start-up read (open, seven values in file order, close) gives seven finite
// values of their kinds or raises a fault of the failure table: without an injected failure only
// "Input past end of file", "Overflow" or "Type mismatch"; with one, a fault of opening, reading
// or the medium. Nothing else escapes, and closing all files afterwards leaves none open.
// Without an injected failure every value and fault is also the one a reader written anew from
// the reading rules finds in the same bytes.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/fault.hpp"
#include "fuzz/fuzz_support.hpp"
#include "numbers/number_conversion.hpp"
#include "platforms/posix/files.hpp"
#include "storage/measurement_file.hpp"

namespace pizora::fuzzing {
namespace {

constexpr std::array<NumberKind, 7> kFileKinds = {
    NumberKind::Double, NumberKind::Double, NumberKind::Double, NumberKind::Double,
    NumberKind::Single, NumberKind::Single, NumberKind::Double};

constexpr std::array<int, 8> kInjectedErrors = {ENOENT,  EIO,   EACCES, EMFILE,
                                                ENOTDIR, EROFS, EBUSY,  ENOMEDIUM};

bool isContentFault(FaultCode code) {
  return code == FaultCode::InputPastEndOfFile || code == FaultCode::Overflow ||
         code == FaultCode::TypeMismatch;
}

// The faults the failure table gives for opening for reading, reading, and the medium.
bool isReadingFault(FaultCode code) {
  switch (code) {
    case FaultCode::FileNotFound:
    case FaultCode::PathNotFound:
    case FaultCode::TooManyFiles:
    case FaultCode::PermissionDenied:
    case FaultCode::PathFileAccessError:
    case FaultCode::DiskNotReady:
    case FaultCode::DiskMediaError:
    case FaultCode::DeviceFault:
    case FaultCode::DeviceUnavailable:
    case FaultCode::DeviceIoError:
      return true;
    default:
      return isContentFault(code);
  }
}

// What one read gives: a value, or a fault.
struct Read {
  bool faulted = false;
  FaultCode fault = FaultCode::None;
  double value = 0;
};

// The reading rules, written anew from the bytes: blanks (32 only) are skipped; the end of the
// file or a Ctrl+Z before the field is "Input past end of file"; the field runs to a comma, a
// blank, a line end or the end (a Ctrl+Z counting as the end wherever it stands), NUL bytes
// dropped; after blanks, and directly after the field, a comma is taken, or a line end: CR or
// LF, with its partner (LF after CR, CR after LF) when it follows. The field then converts by
// the lenient rule of the file. Line feeds end a field here as carriage returns do, the way the
// program reads LF-only files.
struct ReferenceReader {
  const std::string& bytes;
  std::size_t position = 0;

  int peek() const {
    if (position >= bytes.size() || bytes[position] == 26) {
      return -1;
    }
    return static_cast<unsigned char>(bytes[position]);
  }

  Read next(NumberKind kind) {
    while (peek() == ' ') {
      ++position;
    }
    if (peek() < 0) {
      return Read{true, FaultCode::InputPastEndOfFile, 0};
    }
    std::string field;
    for (int byte = peek(); byte >= 0 && byte != ',' && byte != ' ' && byte != '\r' && byte != '\n';
         byte = peek()) {
      if (byte != 0) {
        field += static_cast<char>(byte);
      }
      ++position;
    }
    while (peek() == ' ') {
      ++position;
    }
    const int separator = peek();
    if (separator == ',') {
      ++position;
    } else if (separator == '\r' || separator == '\n') {
      ++position;
      if (peek() == (separator == '\r' ? '\n' : '\r')) {
        ++position;
      }
    }
    const Conversion conversion = convertNumber(field, kind, TrailingText::Ignore);
    if (conversion.status == ConversionStatus::Fault) {
      return Read{true, conversion.fault, 0};
    }
    return Read{false, FaultCode::None, conversion.value};
  }
};

std::string describe(const Read& read) {
  if (read.faulted) {
    return "fault " + std::to_string(static_cast<int>(read.fault));
  }
  char text[48];
  std::snprintf(text, sizeof text, "%.17g", read.value);
  return text;
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  ByteCursor cursor{data, size};
  const std::uint8_t options = takeByte(cursor);
  const std::string bytes = takeRest(cursor);
  const std::string path(kMeasurementFileName);
  {
    std::ofstream out(scratchDirectory() / path, std::ios::binary | std::ios::trunc);
    out << bytes;
    require(static_cast<bool>(out), "cannot write the scratch file");
  }

  PosixFileSystem fs(scratchDirectory().string());
  const bool injected = (options & 0x80) != 0;
  if (injected) {
    fs.failAtCall = (options & 0x0F) + 1;
    fs.failErrno = kInjectedErrors[(options >> 4) & 7];
  }
  FileTable table;
  ReferenceReader reference{bytes};
  std::size_t reads = 0;
  try {
    openForReading(table, fs, path, 1);
    for (; reads < kFileKinds.size(); ++reads) {
      const std::string which = "value " + std::to_string(reads + 1);
      Read expected = reference.next(kFileKinds[reads]);
      const double value = readValue(table, fs, 1, kFileKinds[reads]);
      require(std::isfinite(value), which + " is not finite");
      if (kFileKinds[reads] == NumberKind::Single) {
        require(static_cast<double>(static_cast<float>(value)) == value,
                which + " is read as a single but is not one");
      }
      // An injected failure can strike a read; then the reads differ from the bytes' own.
      require(injected || (!expected.faulted && expected.value == value),
              which + " reads as " + describe(Read{false, FaultCode::None, value}) +
                  ", the reading rules give " + describe(expected));
    }
    closeFile(table, fs, 1);
  } catch (const Fault& fault) {
    const bool allowed = injected ? isReadingFault(fault.code) : isContentFault(fault.code);
    require(allowed, "reading raised fault " + std::to_string(static_cast<int>(fault.code)) +
                         (injected ? " with an injected failure" : ""));
    if (!injected) {
      ReferenceReader again{bytes};
      Read expected;
      for (std::size_t i = 0; i <= reads; ++i) {
        expected = again.next(kFileKinds[i]);
      }
      require(expected.faulted && expected.fault == fault.code,
              "value " + std::to_string(reads + 1) + " raised fault " +
                  std::to_string(static_cast<int>(fault.code)) + ", the reading rules give " +
                  describe(expected));
    }
    closeAllFiles(table, fs);
  }
  require(table.open.empty(), "a file is still open after closing");
  return 0;
}
