#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

namespace {
// Plain thread-local counter: constant-initialised, so reading it never allocates.
thread_local std::size_t t_Allocations = 0;
thread_local std::size_t t_AllocatedBytes = 0;
// A size whose allocations fail on this thread (0: none).
thread_local std::size_t t_FailingSize = 0;
// A size whose next allocation fails on whichever thread makes it (0: none).
std::atomic<std::size_t> g_FailOnceSize{0};

void* Allocate(std::size_t size, std::size_t alignment) {
  ++t_Allocations;
  t_AllocatedBytes += size;
  if (size != 0 && size == t_FailingSize) throw std::bad_alloc();
  std::size_t once = size;
  if (size != 0 && g_FailOnceSize.load(std::memory_order_relaxed) == size &&
      g_FailOnceSize.compare_exchange_strong(once, 0, std::memory_order_relaxed))
    throw std::bad_alloc();
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment > alignof(std::max_align_t)) {
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    p = std::aligned_alloc(alignment, rounded);
  } else {
    p = std::malloc(size);
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

namespace tarvex::test {
std::size_t ThreadAllocationCount() { return t_Allocations; }
std::size_t ThreadAllocatedBytes() { return t_AllocatedBytes; }
FailedAllocations::FailedAllocations(std::size_t size) : m_Before(std::exchange(t_FailingSize, size)) {}
FailedAllocations::~FailedAllocations() { t_FailingSize = m_Before; }
void FailNextAllocationOnAnyThread(std::size_t size) { g_FailOnceSize.store(size, std::memory_order_relaxed); }
}  // namespace tarvex::test

void* operator new(std::size_t size) { return Allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return Allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a) {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try { return Allocate(size, alignof(std::max_align_t)); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try { return Allocate(size, alignof(std::max_align_t)); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
