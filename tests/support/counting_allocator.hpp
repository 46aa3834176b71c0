// A global allocator for the memory tests, linked into their program alone
// (counting_allocator.cpp): it counts the bytes held and their peak, and refuses with
// std::bad_alloc any allocation that would take the bytes held above `limit` (0: no limit).
#pragma once

#include <cstddef>

namespace pizora::support {

struct AllocationCounts {
  std::size_t held = 0;
  std::size_t peak = 0;
  std::size_t limit = 0;
};

extern AllocationCounts counts;

}  // namespace pizora::support
