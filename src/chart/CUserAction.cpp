#include "chart/CUserAction.h"

#include <algorithm>

#include "chart/CHistory.h"

namespace tarvex {

CUserAction::CUserAction(bool combine, bool time, std::uint8_t kind)
    : m_Kind(kind),
      m_bCombine(combine),
      m_bTime(time),
      m_pRemoved(std::make_unique<TTypedList<CChange>>(true)),
      m_pAdded(std::make_unique<TTypedList<CChange>>(true)) {}

CUserAction* CUserAction::Record(const CChange* change, bool combine, bool time,
                                 std::uint8_t kind) {
  std::unique_ptr<CUserAction> action(new CUserAction(combine, time, kind));
  if (change != nullptr) action->m_pAdded->Add(change->Clone().release());
  CUserAction* raw = action.release();
  HistoryState().m_UserActions.Add(raw);
  return raw;
}

void CUserAction::RecordAfter() {
  const int index = HistoryState().m_TargetIndex.load(std::memory_order_acquire) + 1;
  if (index < 0 || index >= HistoryState().m_ChangeList.Count()) return;
  m_pRemoved->Add(HistoryState().m_ChangeList.Get(index)->Clone().release());
}

void CUserAction::CutFront(int n) {
  if (n <= 0) return;
  TTypedList<CChange>& list = HistoryState().m_ChangeList;
  for (int i = 0; i < n && !list.Empty(); ++i) DiscardChange(0);
  // Loop-back indices count from the list's front; the engine reads them.
  for (CChange* c : list)
    if (c->m_LoopBackIndex >= 0) c->m_LoopBackIndex = std::max(0, c->m_LoopBackIndex - n);
  std::int32_t& start = HistoryState().m_LoopStartIndex;
  if (start >= 0) start = list.Empty() ? -1 : std::max(0, start - n);
}

void CUserAction::Apply(const TTypedList<CChange>& remove,
                        const TTypedList<CChange>& insert) const {
  if (IsClearPrevious()) {
    TTypedList<CChange>& list = HistoryState().m_ChangeList;
    CutFront(std::min(remove.Count(), list.Count()));
    int at = 0;
    for (const CChange* c : insert) list.Insert(at++, c->Clone().release());
    if (at == 0) return;
    // Undone: the changes that stayed loop back where they did before the cut.
    const bool known = static_cast<int>(m_KeptLoopBacks.size()) == list.Count() - at;
    for (int i = at; i < list.Count(); ++i) {
      CChange* c = list.Get(i);
      if (known) c->m_LoopBackIndex = m_KeptLoopBacks[static_cast<std::size_t>(i - at)];
      else if (c->m_LoopBackIndex >= 0) c->m_LoopBackIndex += at;
    }
    return;
  }
  const int from = std::max(0, HistoryState().m_TargetIndex.load(std::memory_order_acquire) + 1);
  for (int i = 0; i < remove.Count() && from < HistoryState().m_ChangeList.Count(); ++i)
    DiscardChange(from);
  for (const CChange* c : insert) HistoryState().m_ChangeList.Add(c->Clone().release());
}

}  // namespace tarvex
