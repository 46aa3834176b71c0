/*
 * Replaces the global new and delete operators so that their plain, array, nothrow and sized forms
 * all go through one allocate and release pair over malloc and free, sharing the tallies in
 * `counts`.
 */
#include "tests/support/counting_allocator.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace pizora::support {

// Constant-initialised, so allocations by static constructors before main are tallied too.
AllocationCounts counts;

namespace {

// Each block carries its size in a header before it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) {
  // With limit 100 and held 60, a request for 40 passes and one for 41 is refused.
  if (counts.limit != 0 && counts.held + size > counts.limit) {
    return nullptr;
  }
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) {
    return nullptr;
  }
  *static_cast<std::size_t*>(block) = size;
  // Reached only once malloc has succeeded, so a refused request leaves the tallies unchanged;
  // header bytes are not counted.
  counts.held += size;
  counts.peak = std::max(counts.peak, counts.held);
  // The header is one maximum alignment long, so the caller's pointer stays as aligned as
  // malloc's.
  return static_cast<char*>(block) + kHeader;
}

void release(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  void* block = static_cast<char*>(pointer) - kHeader;
  // The size must be read before free gives the header back.
  counts.held -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace
}  // namespace pizora::support

void* operator new(std::size_t size) {
  void* pointer = pizora::support::allocate(size);
  if (pointer == nullptr) {
    throw std::bad_alloc();
  }
  return pointer;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return pizora::support::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return pizora::support::allocate(size);
}
void operator delete(void* pointer) noexcept {
  pizora::support::release(pointer);
}
void operator delete[](void* pointer) noexcept {
  pizora::support::release(pointer);
}
// The size argument is ignored, since the header holds it.
void operator delete(void* pointer, std::size_t) noexcept {
  pizora::support::release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  pizora::support::release(pointer);
}
