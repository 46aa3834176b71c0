#include "app/fault_trap.hpp"

#include <cstdio>

namespace pizora {

void armFaultTrap(FaultTrap& trap) {
  trap.armed = true;
  trap.current = FaultCode::None;
}

std::string faultReportLine(const Fault& fault, int sectionLabel) {
  // The module name stands in a field of 8 characters, which leaves two blanks before "at".
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X",
                static_cast<unsigned>(0x0C00 + sectionLabel) & 0xFFFFu,
                static_cast<unsigned>(fault.site));
  std::string line(faultMessage(fault.code));
  line += " in line ";
  line += std::to_string(sectionLabel);
  line += " of module PIZORA1  at address ";
  line += address;
  return line;
}

}  // namespace pizora
