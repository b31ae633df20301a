#include "dsp/TDisplayThread.h"

#include <thread>

#include "dsp/CGraph.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

TDisplayThread::TDisplayThread() {
  SetPriority(TThreadPriority::tpLower);
  s_Rings.s_pRinging.store(this, std::memory_order_seq_cst);
}

TDisplayThread::~TDisplayThread() {
  TDisplayThread* self = this;
  s_Rings.s_pRinging.compare_exchange_strong(self, nullptr, std::memory_order_seq_cst);
  while (s_Rings.s_RingsInFlight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  Destroy();
}

void TDisplayThread::Ring() noexcept {
  s_Rings.s_RingsInFlight.fetch_add(1, std::memory_order_seq_cst);
  if (TDisplayThread* thread = s_Rings.s_pRinging.load(std::memory_order_seq_cst)) {
    thread->m_bRung.store(true, std::memory_order_release);
    thread->Wake();
  }
  s_Rings.s_RingsInFlight.fetch_sub(1, std::memory_order_seq_cst);
}

void TDisplayThread::Execute() {
  unsigned quiet = 0;
  while (!Terminated()) {
    CheckSuspend();
    if (Terminated()) break;
    m_bSleeping.store(true, std::memory_order_release);
    Sleep(m_PeriodMs);
    m_bSleeping.store(false, std::memory_order_release);
    // A suspension asked for during the sleep parks here, before any synchronised paint.
    CheckSuspend();
    if (Terminated()) break;
    CGraph* scope = m_pScope.load(std::memory_order_acquire);
    if (scope) {
      bool divisions;
      {
        std::lock_guard<std::recursive_mutex> lock(scope->GraphLock());
        divisions = scope->Active().m_XDivisions != 0;
      }
      if (divisions) DoUpdate(scope);
    }
    if (CGraph* spec = m_pSpec.load(std::memory_order_acquire)) DoUpdate(spec);
    m_Cycles.fetch_add(1, std::memory_order_acq_rel);
    // Nothing fed for a while: park (idle, as while sleeping) until a ring. A wake left by an
    // earlier ring only lets one more cycle through.
    quiet = m_bRung.exchange(false, std::memory_order_acq_rel) ? 0 : quiet + 1;
    if (quiet >= kQuietCyclesBeforePark) {
      m_bSleeping.store(true, std::memory_order_release);
      Suspend();
      m_bSleeping.store(false, std::memory_order_release);
    }
  }
}

void TDisplayThread::DoUpdate(CGraph* graph) {
  if (!graph->Update()) return;
  if (m_Synchronize)
    m_Synchronize(graph, [graph] { graph->SyncPaint(); });
  else
    graph->SyncPaint();
}

}  // namespace tarvex
