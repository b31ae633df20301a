#include "chart/CDeferredFrees.h"

namespace tarvex {

namespace {
thread_local CDeferredFrees* t_Current = nullptr;
}  // namespace

CDeferredFrees::CDeferredFrees() : m_pOuter(t_Current) { t_Current = this; }

CDeferredFrees::~CDeferredFrees() {
  t_Current = m_pOuter;
  FreeNow();
}

void CDeferredFrees::FreeNow() {
  // Moved out before it runs: a destructor that retires a part of its own appends here.
  for (std::size_t i = 0; i < m_Frees.size(); ++i) {
    std::function<void()> free = std::move(m_Frees[i]);
    free();
  }
  m_Frees.clear();
}

CDeferredFrees::Borrowed::Borrowed(CDeferredFrees& scope) : m_pOuter(t_Current) { t_Current = &scope; }

CDeferredFrees::Borrowed::~Borrowed() { t_Current = m_pOuter; }

CDeferredFrees* CDeferredFrees::Current() { return t_Current; }

}  // namespace tarvex
