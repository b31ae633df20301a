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

void CUserAction::Apply(const TTypedList<CChange>& remove,
                        const TTypedList<CChange>& insert) const {
  if (IsClearPrevious()) {
    const int n = std::min(remove.Count(), HistoryState().m_ChangeList.Count());
    for (int i = 0; i < n; ++i) DiscardChange(0);
    int at = 0;
    for (const CChange* c : insert) HistoryState().m_ChangeList.Insert(at++, c->Clone().release());
    return;
  }
  const int from = std::max(0, HistoryState().m_TargetIndex.load(std::memory_order_acquire) + 1);
  for (int i = 0; i < remove.Count() && from < HistoryState().m_ChangeList.Count(); ++i)
    DiscardChange(from);
  for (const CChange* c : insert) HistoryState().m_ChangeList.Add(c->Clone().release());
}

}  // namespace tarvex
