#include "dsp/TDisplayThread.h"

#include "dsp/CGraph.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

TDisplayThread::TDisplayThread() { SetPriority(TThreadPriority::tpLower); }

TDisplayThread::~TDisplayThread() { Destroy(); }

void TDisplayThread::Execute() {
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
