#include "platform/kernel/BoundedCall.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarvex {

namespace {

// Calls let go of in this process (their threads run on unwatched): process-wide counts, since
// a let-go thread outlives whoever started it.
struct CLetGoCounts {
  std::atomic<std::size_t> m_Total{0};       // let go so far
  std::atomic<std::size_t> m_Unfinished{0};  // let go and still running
};
CLetGoCounts g_LetGo;

struct BoundedState {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool letGo = false;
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
        if (state->letGo) g_LetGo.m_Unfinished.fetch_sub(1, std::memory_order_acq_rel);
      }
      state->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock<std::mutex> lock(state->mutex);
  if (state->done.wait_for(lock, limit, [&state] { return state->finished; })) return true;
  state->letGo = true;
  g_LetGo.m_Unfinished.fetch_add(1, std::memory_order_acq_rel);
  g_LetGo.m_Total.fetch_add(1, std::memory_order_acq_rel);
  return false;
}

std::size_t LetGoBoundedCalls() { return g_LetGo.m_Total.load(std::memory_order_acquire); }

std::size_t UnfinishedBoundedCalls() { return g_LetGo.m_Unfinished.load(std::memory_order_acquire); }

}  // namespace tarvex
