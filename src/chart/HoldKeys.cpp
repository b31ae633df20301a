#include "chart/HoldKeys.h"

#include "chart/CChange.h"

namespace tarvex {

void ClearHoldKeys() {
  m_bPauseHold.store(false, std::memory_order_release);
  m_bCombineHold.store(false, std::memory_order_release);
  m_bTimeHold.store(false, std::memory_order_release);
}

}  // namespace tarvex
