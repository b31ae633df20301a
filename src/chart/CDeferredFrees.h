#pragma once
// Holds back the freeing of what a structural step takes out of the chart until the step has let
// go of m_ChartMutex, so that the audio thread never waits for destructors (memory, plug-ins, files).
//
// Threads: a scope belongs to the thread that opens it (the processing thread's structural step);
// RetirePart on that thread hands parts to the innermost open scope, on any other thread it frees
// at once. The scope frees what it holds when it ends, or at FreeNow; the thread still holds
// m_HistoryMutex then, which the destructors of components need for the process-wide lists.

#include <cstddef>
#include <functional>
#include <vector>

namespace tarvex {

class CDeferredFrees {
 public:
  CDeferredFrees();
  // Frees what is left, in the order it was retired.
  ~CDeferredFrees();
  CDeferredFrees(const CDeferredFrees&) = delete;
  CDeferredFrees& operator=(const CDeferredFrees&) = delete;

  // Frees what was retired so far. Call without m_ChartMutex.
  void FreeNow();
  // The innermost scope open on this thread, or null.
  static CDeferredFrees* Current();
  void Keep(std::function<void()> free) { m_Frees.push_back(std::move(free)); }
  // Room for more parts, so that keeping them allocates nothing. The scope's thread.
  void Reserve(std::size_t more) { m_Frees.reserve(m_Frees.size() + more); }
  // Whether n more parts can be kept without allocating. The thread the scope is lent to.
  bool HasRoom(std::size_t n) const { return m_Frees.capacity() - m_Frees.size() >= n; }

  // Lends a scope to the thread that opens this (the host's callback applying a structural step
  // for the processing thread, which owns the scope and waits meanwhile): what the step retires
  // there is kept in the scope, freed later by its owner. Allocates nothing within the reserved
  // room.
  class Borrowed {
   public:
    explicit Borrowed(CDeferredFrees& scope);
    ~Borrowed();
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

   private:
    CDeferredFrees* m_pOuter;
  };

 private:
  std::vector<std::function<void()>> m_Frees;
  CDeferredFrees* m_pOuter;
};

// Frees a part just taken out of the chart: later, when a CDeferredFrees scope is open on this
// thread, else now.
template <typename T>
void RetirePart(T* part) {
  if (part == nullptr) return;
  if (CDeferredFrees* scope = CDeferredFrees::Current())
    scope->Keep([part] { delete part; });
  else
    delete part;
}

}  // namespace tarvex
