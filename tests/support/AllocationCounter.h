#pragma once
// Counts heap allocations made on the calling thread, to prove that code on the audio path
// allocates nothing. The test executables replace the global operator new; each thread keeps
// its own count, so other threads' allocations never disturb a measurement.

#include <cstddef>

namespace tarvex::test {

// Allocations made through operator new on the calling thread since it started, and the bytes
// they asked for.
std::size_t ThreadAllocationCount();
std::size_t ThreadAllocatedBytes();

// Counts the allocations of the calling thread from construction on, and their bytes (what they
// asked for, freed or not).
class AllocationCounter {
 public:
  AllocationCounter() : m_Start(ThreadAllocationCount()), m_StartBytes(ThreadAllocatedBytes()) {}
  std::size_t Count() const { return ThreadAllocationCount() - m_Start; }
  std::size_t Bytes() const { return ThreadAllocatedBytes() - m_StartBytes; }

 private:
  std::size_t m_Start;
  std::size_t m_StartBytes;
};

// While it lives, allocations of exactly `size` bytes made on the calling thread fail, as on an
// exhausted heap: operator new throws std::bad_alloc and its nothrow forms give null.
class FailedAllocations {
 public:
  explicit FailedAllocations(std::size_t size);
  ~FailedAllocations();
  FailedAllocations(const FailedAllocations&) = delete;
  FailedAllocations& operator=(const FailedAllocations&) = delete;

 private:
  std::size_t m_Before;
};

// The next allocation of exactly `size` bytes, made on any thread (a worker's too), fails once
// with std::bad_alloc, as on an exhausted heap.
void FailNextAllocationOnAnyThread(std::size_t size);

}  // namespace tarvex::test
