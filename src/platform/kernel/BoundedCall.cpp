#include "platform/kernel/BoundedCall.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarvex {

namespace {

// Calls let go of so far in this process (their threads run on unwatched): a process-wide count.
std::atomic<std::size_t> g_LetGo{0};

struct BoundedState {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
};

}  // namespace

bool RunBounded(std::function<void()> call, std::chrono::milliseconds limit) {
  auto state = std::make_shared<BoundedState>();
  try {
    std::thread([state, call = std::move(call)] {
      call();
      {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
      }
      state->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock<std::mutex> lock(state->mutex);
  if (state->done.wait_for(lock, limit, [&state] { return state->finished; })) return true;
  g_LetGo.fetch_add(1, std::memory_order_acq_rel);
  return false;
}

std::size_t LetGoBoundedCalls() { return g_LetGo.load(std::memory_order_acquire); }

}  // namespace tarvex
