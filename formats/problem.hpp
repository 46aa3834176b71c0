// How the layers above the interactive program fail: a value, or the problem that kept it from
// being made, with the file and line it lies in where it comes from a file. The interactive
// program's own arithmetic fails by its faults instead; nothing here raises one.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace pizora {

struct Problem {
  std::string file;      // empty: not about a file
  std::size_t line = 0;  // 0: not about one line
  std::string message;

  friend bool operator==(const Problem&, const Problem&) = default;
};

template <typename T>
using Result = tl::expected<T, Problem>;

// The failing side of a Result: `return problem("no column f1");`.
inline tl::unexpected<Problem> problem(std::string message, std::string file = {},
                                       std::size_t line = 0) {
  return tl::unexpected<Problem>(Problem{std::move(file), line, std::move(message)});
}

}  // namespace pizora
