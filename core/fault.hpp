// Run-time faults: the numbered codes, their fixed messages, and the exception that carries a
// fault from the step that meets it to the fault trap.
#pragma once

#include <cstdint>
#include <string_view>

namespace pizora {

// The codes the program raises. Any other value is a valid FaultCode too; it is reported as
// "Unprintable error".
enum class FaultCode : std::uint8_t {
  None = 0,
  IllegalFunctionCall = 5,
  Overflow = 6,
  DivisionByZero = 11,
  TypeMismatch = 13,
  DeviceFault = 25,
  FileNotFound = 53,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

std::string_view faultMessage(FaultCode code);

// Thrown at the faulting step and caught only by the fault trap. `site` names the step that
// faulted (each module numbers its own steps from its base below); the trap turns it into the
// fixed code location of the report.
struct Fault {
  FaultCode code = FaultCode::None;
  std::uint16_t site = 0;
};

// Bases of the step numbers, one per module, so every faulting step has its own site. Each module
// names its faulting steps in a `step` namespace of its own and raises at base + step; the
// solution's steps keep the numbers of the derivation.
namespace site {
inline constexpr std::uint16_t app = 0x1000;
inline constexpr std::uint16_t solve = 0x2100;     // solveEquivalentCircuit step n: solve + n
inline constexpr std::uint16_t resonate = 0x2200;  // resonateAt step n: resonate + n
inline constexpr std::uint16_t arith = 0x2300;
inline constexpr std::uint16_t textScreen = 0x3100;
inline constexpr std::uint16_t picture = 0x3200;
inline constexpr std::uint16_t canvas = 0x3300;
inline constexpr std::uint16_t entry = 0x4200;
inline constexpr std::uint16_t file = 0x5100;
}  // namespace site

[[noreturn]] void raiseFault(FaultCode code, std::uint16_t site = 0);

}  // namespace pizora
