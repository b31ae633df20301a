#include "chart/CChange.h"

namespace tarvex {

CChange::CChange(const CLocation* location, std::uint8_t kind, std::uint32_t duration)
    : m_Kind(kind),
      // Without a location, every word but the group is 0 so that chart files stay deterministic.
      m_Location(location != nullptr ? *location : CLocation(CLocation::kNone, 0, 0, 0)),
      m_bCombined(kind != 0 || m_bCombineHold.load(std::memory_order_acquire) ||
                  m_bCombineMode.load(std::memory_order_acquire) ||
                  m_bTimeHold.load(std::memory_order_acquire) ||
                  m_bTimeMode.load(std::memory_order_acquire)),
      m_Duration(duration) {}

void CChange::MarkLoopStart(std::int32_t delayResult) {
  if (m_LoopStartIndex == -1) {
    m_LoopStartIndex = FirstIndexOfLastEdit();
    m_bLoopArmed = false;
  } else {
    m_bLoopArmed = m_bLoopArmed || delayResult != kNoDelay;
  }
}

void CChange::SetLoopCycles(const std::function<std::int32_t()>& askCycles) {
  if (!m_bLoopArmed || !askCycles) return;
  std::int32_t count = askCycles();
  if (count == kEndless) count = 0;
  m_RepeatCount = count;
  if (count != 1) m_LoopBackIndex = m_LoopStartIndex;
  if (count > 1 && m_LoopBackIndex >= 0) {
    // Every change inside the loop carries its pass count as well.
    for (int i = m_LoopBackIndex; i < m_ChangeList.Count() - 1; ++i)
      m_ChangeList.Get(i)->m_RepeatCount = count;
  }
}

std::int32_t FirstIndexOfLastEdit() {
  int index = m_ChangeList.Count() - 1;
  while (index > 0 && m_ChangeList.Get(index - 1)->m_Kind != 0) --index;
  return index;
}

}  // namespace tarvex
