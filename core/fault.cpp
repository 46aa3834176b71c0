/*
 * Looks up the report text of a fault code in one constant table, and throws the exception that
 * carries a code and its step.
 */
#include "core/fault.hpp"

#include <array>
#include <utility>

namespace pizora {

namespace {

// The size is written out, so a new row needs it raised too; a size above the row count would add
// rows of code None with empty text.
constexpr std::array<std::pair<FaultCode, std::string_view>, 16> kMessages{{
    {FaultCode::IllegalFunctionCall, "Illegal function call"},
    {FaultCode::Overflow, "Overflow"},
    {FaultCode::DivisionByZero, "Division by zero"},
    {FaultCode::TypeMismatch, "Type mismatch"},
    {FaultCode::DeviceFault, "Device fault"},
    {FaultCode::FileNotFound, "File not found"},
    {FaultCode::DeviceIoError, "Device I/O error"},
    {FaultCode::DiskFull, "Disk full"},
    {FaultCode::InputPastEndOfFile, "Input past end of file"},
    {FaultCode::TooManyFiles, "Too many files"},
    {FaultCode::DeviceUnavailable, "Device unavailable"},
    {FaultCode::PermissionDenied, "Permission denied"},
    {FaultCode::DiskNotReady, "Disk not ready"},
    {FaultCode::DiskMediaError, "Disk-media error"},
    {FaultCode::PathFileAccessError, "Path/File access error"},
    {FaultCode::PathNotFound, "Path not found"},
}};

}  // namespace

std::string_view faultMessage(FaultCode code) {
  for (const auto& [known, message] : kMessages) {
    if (known == code) {
      return message;
    }
  }
  // None has no row in the table, so it ends here as well.
  return "Unprintable error";
}

void raiseFault(FaultCode code, std::uint16_t site) {
  throw Fault{code, site};
}

}  // namespace pizora
