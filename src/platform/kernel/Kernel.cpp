#include "platform/kernel/Kernel.h"

#include <malloc.h>

#include <chrono>
#include <thread>

namespace tarvex {

std::uint64_t GetTickCount64() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

void Sleep(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void CompactHeap() { ::malloc_trim(0); }

}  // namespace tarvex
