// A Result as the tests compare it: its problem as one line of text, so that a table of cases
// states the line and the message together, and a reading that did not fail shows as such.
#pragma once

#include <string>

#include "formats/problem.hpp"

namespace pizora::support {

// "LINE: message" (with "FILE:" before it where the problem names a file); "read" for a value.
template <typename T>
std::string failure(const Result<T>& result) {
  if (result) {
    return "read";
  }
  const Problem& problem = result.error();
  return (problem.file.empty() ? std::string() : problem.file + ":") +
         std::to_string(problem.line) + ": " + problem.message;
}

// The failure() of a problem about no file, on `line` (0: the whole input).
inline std::string failureAt(int line, const std::string& message) {
  return std::to_string(line) + ": " + message;
}

}  // namespace pizora::support
