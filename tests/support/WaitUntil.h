#pragma once
// Polls a condition that another thread makes true, with an upper bound instead of a fixed sleep.

#include <chrono>
#include <functional>
#include <thread>

namespace tarvex::test {

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tarvex::test
