#include "chart/HoldKeys.h"

#include "chart/CChange.h"

namespace tarvex {

namespace {
std::atomic<bool>* HoldFlag(std::uint16_t key) {
  switch (key) {
    case VK_F5: return &m_bPauseHold;
    case VK_F6: return &m_bCombineHold;
    case VK_F7: return &m_bTimeHold;
    default: return nullptr;
  }
}
}  // namespace

void HoldKeyDown(std::uint16_t key) {
  if (std::atomic<bool>* flag = HoldFlag(key)) flag->store(true, std::memory_order_release);
}

void HoldKeyUp(std::uint16_t key) {
  std::atomic<bool>* flag = HoldFlag(key);
  if (flag == nullptr) return;
  flag->store(false, std::memory_order_release);
  const bool endsRun =
      key == VK_F6 || (key == VK_F7 && !m_bCombineHold.load(std::memory_order_acquire));
  if (endsRun && !m_ChangeList.Empty()) m_ChangeList.Last()->m_bCombined = false;
}

void ClearHoldKeys() {
  m_bPauseHold.store(false, std::memory_order_release);
  m_bCombineHold.store(false, std::memory_order_release);
  m_bTimeHold.store(false, std::memory_order_release);
}

}  // namespace tarvex
