#pragma once
// A call that may wait without bound (into a library that waits on another process) run on a
// helper thread of its own, waited for at most a limit: a caller that must stay responsive is
// never held longer, and a call that does not return is let go to finish, or not, on its own.

#include <chrono>
#include <cstddef>
#include <functional>

namespace tarvex {

// Runs call on a new helper thread and waits up to limit for it. True when it returned within
// the limit; false when it did not (the helper is let go: call must own by value everything it
// uses and must not refer to the caller's stack) or no thread could be started. Any thread.
bool RunBounded(std::function<void()> call, std::chrono::milliseconds limit);

// Helper threads let go because their call outlasted its limit, since the process started (those
// that finished later are counted too). Any thread.
std::size_t LetGoBoundedCalls();

// Helper threads let go whose call has not returned yet. Any thread.
std::size_t UnfinishedBoundedCalls();

}  // namespace tarvex
