// The fault trap's report line: every message of the fault table and the one for a code outside
// it, the section label after "line ", and the address whose segment is 0C00 plus the label and
// whose offset is the faulting step's site, both as four upper-case hex digits.
#include "app/fault_trap.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "core/fault.hpp"

namespace pizora {
namespace {

struct ReportCase {
  FaultCode code;
  std::uint16_t site;
  int section;
  std::string_view line;
};

TEST(FaultReportLine, GivesTheMessageTheSectionLabelAndTheAddress) {
  const ReportCase cases[] = {
      // Every message of the table, over every section label.
      {FaultCode::DivisionByZero, site::resonate + 3, section::recalculationAtF,
       "Division by zero in line 300 of module PIZORA1  at address 0D2C:2203"},
      {FaultCode::IllegalFunctionCall, site::textScreen + 2, section::saveAndExit,
       "Illegal function call in line 1000 of module PIZORA1  at address 0FE8:3102"},
      {FaultCode::Overflow, site::solve + 2, section::fullRecalculation,
       "Overflow in line 200 of module PIZORA1  at address 0CC8:2102"},
      {FaultCode::TypeMismatch, site::entry + 4, section::keyLoop,
       "Type mismatch in line 100 of module PIZORA1  at address 0C64:4204"},
      {FaultCode::DeviceFault, site::file + 1, section::startup,
       "Device fault in line 0 of module PIZORA1  at address 0C00:5101"},
      {FaultCode::FileNotFound, site::file + 2, section::restartDefaults,
       "File not found in line 4 of module PIZORA1  at address 0C04:5102"},
      {FaultCode::DeviceIoError, site::file + 3, section::closeFile,
       "Device I/O error in line 5 of module PIZORA1  at address 0C05:5103"},
      {FaultCode::DiskFull, site::file + 4, section::saveAndExit,
       "Disk full in line 1000 of module PIZORA1  at address 0FE8:5104"},
      {FaultCode::InputPastEndOfFile, site::entry + 1, section::keyLoop,
       "Input past end of file in line 100 of module PIZORA1  at address 0C64:4201"},
      {FaultCode::TooManyFiles, site::file + 5, section::startup,
       "Too many files in line 0 of module PIZORA1  at address 0C00:5105"},
      {FaultCode::DeviceUnavailable, site::app + 8, section::screenSetup,
       "Device unavailable in line 8 of module PIZORA1  at address 0C08:1008"},
      {FaultCode::PermissionDenied, site::file + 6, section::closeFile,
       "Permission denied in line 5 of module PIZORA1  at address 0C05:5106"},
      {FaultCode::DiskNotReady, site::file + 7, section::saveAndExit,
       "Disk not ready in line 1000 of module PIZORA1  at address 0FE8:5107"},
      {FaultCode::DiskMediaError, site::file + 8, section::startup,
       "Disk-media error in line 0 of module PIZORA1  at address 0C00:5108"},
      {FaultCode::PathFileAccessError, site::file + 9, section::saveAndExit,
       "Path/File access error in line 1000 of module PIZORA1  at address 0FE8:5109"},
      {FaultCode::PathNotFound, site::file + 10, section::startup,
       "Path not found in line 0 of module PIZORA1  at address 0C00:510A"},
      // The screen cycle and the drawing that reports as the save-and-exit label.
      {FaultCode::IllegalFunctionCall, site::canvas + 1, section::screenCycle,
       "Illegal function call in line 10 of module PIZORA1  at address 0C0A:3301"},
      {FaultCode::Overflow, site::app + 1, section::saveAndExit,
       "Overflow in line 1000 of module PIZORA1  at address 0FE8:1001"},
      // Codes outside the table, None among them.
      {FaultCode::None, site::arith, section::fullRecalculation,
       "Unprintable error in line 200 of module PIZORA1  at address 0CC8:2300"},
      {static_cast<FaultCode>(1), site::picture + 1, section::screenCycle,
       "Unprintable error in line 10 of module PIZORA1  at address 0C0A:3201"},
      {static_cast<FaultCode>(99), site::app + 9, section::keyLoop,
       "Unprintable error in line 100 of module PIZORA1  at address 0C64:1009"},
      {static_cast<FaultCode>(255), site::resonate + 1, section::recalculationAtF,
       "Unprintable error in line 300 of module PIZORA1  at address 0D2C:2201"},
      // The offset keeps all four digits at both ends of its range.
      {FaultCode::Overflow, 0x0000, section::startup,
       "Overflow in line 0 of module PIZORA1  at address 0C00:0000"},
      {FaultCode::Overflow, 0x00AB, section::screenSetup,
       "Overflow in line 8 of module PIZORA1  at address 0C08:00AB"},
      {FaultCode::Overflow, 0xFFFF, section::recalculationAtF,
       "Overflow in line 300 of module PIZORA1  at address 0D2C:FFFF"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(faultReportLine(Fault{c.code, c.site}, c.section), c.line);
  }
}

TEST(ArmFaultTrap, ArmsTheTrapWithNoFaultUnderWay) {
  FaultTrap trap;
  trap.current = FaultCode::Overflow;
  armFaultTrap(trap);
  EXPECT_TRUE(trap.armed);
  EXPECT_EQ(trap.current, FaultCode::None);
  EXPECT_FALSE(trap.taken);
  EXPECT_EQ(trap.section, section::startup);
}

}  // namespace
}  // namespace pizora
