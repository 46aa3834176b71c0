// The fault trap: armed once at start-up; the first fault of the run restarts the program with
// the default measurement set, every later fault ends it with the one-line fault report.
#pragma once

#include <cstdint>
#include <string>

#include "core/fault.hpp"

namespace pizora {

// Section labels: the part of the program flow a faulting step lies in, printed after "line "
// in the fault report.
namespace section {
inline constexpr int startup = 0;  // reading the file at start: always the first fault
inline constexpr int restartDefaults = 4;
inline constexpr int closeFile = 5;
inline constexpr int screenSetup = 8;
inline constexpr int screenCycle = 10;
inline constexpr int keyLoop = 100;
inline constexpr int fullRecalculation = 200;
inline constexpr int recalculationAtF = 300;
inline constexpr int saveAndExit = 1000;
// The drawing of the main screen and the help pages fault nowhere; should they, the report names
// the save-and-exit label, which they share.
inline constexpr int drawing = saveAndExit;
inline constexpr int informationPages = saveAndExit;
}  // namespace section

// The one fault-trap state of the run.
struct FaultTrap {
  bool armed = false;
  bool taken = false;
  FaultCode current = FaultCode::None;
  int section = section::startup;  // the section the program is in now
};

void armFaultTrap(FaultTrap& trap);

// The report line: message, " in line ", label, " of module PIZORA1  at address SSSS:OOOO".
// The address is fixed for each faulting step: its segment names the section, its offset the
// step that faulted.
std::string faultReportLine(const Fault& fault, int sectionLabel);

}  // namespace pizora
