// How the tests print what a file-system call answered, so a failed expectation names the fault
// and the condition rather than bytes.
#pragma once

#include <ostream>

#include "core/file_system.hpp"

namespace pizora {

inline const char* conditionName(FileCondition condition) {
  switch (condition) {
    case FileCondition::None:
      return "None";
    case FileCondition::NotFound:
      return "NotFound";
    case FileCondition::AccessDenied:
      return "AccessDenied";
    case FileCondition::NotPermitted:
      return "NotPermitted";
    case FileCondition::CannotExchange:
      return "CannotExchange";
    case FileCondition::Busy:
      return "Busy";
    case FileCondition::NoLocks:
      return "NoLocks";
  }
  return "?";
}

// Found by GoogleTest through the type's namespace.
inline void PrintTo(const FileResult& result, std::ostream* out) {
  if (!result.failed()) {
    *out << "success";
    return;
  }
  *out << "fault " << static_cast<int>(result.fault) << " (" << faultMessage(result.fault)
       << "), condition " << conditionName(result.condition);
}

}  // namespace pizora
