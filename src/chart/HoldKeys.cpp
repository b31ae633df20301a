#include "chart/HoldKeys.h"

#include "chart/CChange.h"

namespace tarvex {

void ClearHoldKeys() {
  HistoryState().m_bPauseHold.store(false, std::memory_order_release);
  HistoryState().m_bCombineHold.store(false, std::memory_order_release);
  HistoryState().m_bTimeHold.store(false, std::memory_order_release);
}

}  // namespace tarvex
