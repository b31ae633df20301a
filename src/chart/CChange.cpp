#include "chart/CChange.h"

#include <atomic>
#include <cstdint>
#include <string>

#include "chart/CComponentChart.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"

namespace tarvex {

namespace {
thread_local std::uint32_t t_Refusals = 0;
}  // namespace

EChangeError::EChangeError(const std::string& what) : std::runtime_error(what) { ++t_Refusals; }

std::uint32_t CChange::RefusalsOnThisThread() { return t_Refusals; }

std::unique_lock<std::mutex> LockHistory() { return std::unique_lock<std::mutex>(HistoryState().m_HistoryMutex); }

std::unique_lock<std::mutex> LockChart() {
  std::unique_lock<std::mutex> lock(HistoryState().m_ChartMutex, std::defer_lock);
  if (const TProcessingThrd* engine = EngineState().m_pProcessingThrd.load(std::memory_order_acquire)) {
    // Another holder (the processing thread's structural step) may keep it past the moment a
    // callback ended: the hold then waits for the end of the next one, a few times at most.
    for (int tries = 0; tries < 4; ++tries) {
      engine->WaitForCallbackEnd();
      if (lock.try_lock()) return lock;
    }
  }
  lock.lock();
  return lock;
}

CChange::~CChange() {
  if (HistoryState().m_pChangeToTime == this) HistoryState().m_pChangeToTime = nullptr;
  if (m_pChangeDeletedHook != nullptr) m_pChangeDeletedHook(this);
}

std::uint64_t CChange::NextSerial() {
  return HistoryState().m_NextChangeSerial.fetch_add(1, std::memory_order_relaxed) + 1;
}

CChange::CChange(const CLocation* location, std::uint8_t kind, std::uint32_t duration)
    : m_Kind(kind),
      // Without a location, every word but the group is 0 so that chart files stay deterministic.
      m_Location(location != nullptr ? *location : CLocation(CLocation::kNone, 0, 0, 0)),
      m_bCombined(kind != 0 || HistoryState().m_bCombineHold.load(std::memory_order_acquire) ||
                  HistoryState().m_bCombineMode.load(std::memory_order_acquire) ||
                  HistoryState().m_bTimeHold.load(std::memory_order_acquire) ||
                  HistoryState().m_bTimeMode.load(std::memory_order_acquire)),
      m_Duration(duration) {}

CComponentChart& CChange::Chart() {
  TProcessingThrd* thread = EngineState().m_pProcessingThrd.load(std::memory_order_acquire);
  if (thread == nullptr || thread->m_pChart == nullptr)
    throw EChangeError("Modification refused: no chart is running");
  return *thread->m_pChart;
}

CComponent& CChange::ComponentAt(const CLocation& location) {
  CComponent* component = Chart().GetComponent(&location);
  if (component == nullptr) Refuse("no component at", location);
  return *component;
}

void CChange::Refuse(const char* what, const CLocation& location) {
  throw EChangeError("Modification refused: " + std::string(what) + " " +
                     std::to_string(location.m_Group) + "." +
                     std::to_string(location.m_SubGroup) + "." +
                     std::to_string(location.m_Series) + "." + std::to_string(location.m_Index));
}

void CChange::MarkLoopStart(std::int32_t delayResult) {
  if (HistoryState().m_LoopStartIndex == -1) {
    HistoryState().m_LoopStartIndex = FirstIndexOfLastEdit();
    HistoryState().m_bLoopArmed = false;
  } else {
    HistoryState().m_bLoopArmed = HistoryState().m_bLoopArmed || delayResult != kNoDelay;
  }
}

void CChange::SetLoopCycles(const std::function<std::int32_t()>& askCycles) {
  if (!HistoryState().m_bLoopArmed || !askCycles) return;
  // The dialog runs the message loop: a change recorded meanwhile may cut this one, and another
  // may take its address. Nothing of it is touched after the dialog unless the list still holds it.
  const CChange* const self = this;
  const std::uint64_t serial = m_Serial;
  std::int32_t count = askCycles();
  if (count == kEndless) count = 0;
  // The engine reads loops of the changes in the list.
  const auto lock = LockHistory();
  TTypedList<CChange>& list = HistoryState().m_ChangeList;
  const int end = list.IndexOf(self);
  if (end < 0 || list.Get(end)->m_Serial != serial) return;
  const std::int32_t start = HistoryState().m_LoopStartIndex;
  if (start < 0 || start > end) return;
  CChange& loopEnd = *list.Get(end);
  loopEnd.m_RepeatCount = count;
  if (count != 1) loopEnd.m_LoopBackIndex = start;
  // Every change inside the loop carries its pass count as well.
  if (count > 1)
    for (int i = start; i < end; ++i) list.Get(i)->m_RepeatCount = count;
}

std::int32_t FirstIndexOfLastEdit() {
  int index = HistoryState().m_ChangeList.Count() - 1;
  while (index > 0 && HistoryState().m_ChangeList.Get(index - 1)->m_Kind != 0) --index;
  return index;
}

}  // namespace tarvex
