#pragma once
// One undo step: the changes an edit appended to the modification list and the changes it took
// out of it, both as clones, so that undo and redo can restore either side.

#include <cstdint>
#include <memory>
#include <vector>

#include "chart/CChange.h"
#include "chart/TTypedList.h"

namespace tarvex {

class CUserAction {
 public:
  // Makes an action, appends it to the undo history (which owns it) and returns it; when a
  // change is given, its clone is the first added change. The caller sets m_Position. GUI thread.
  static CUserAction* Record(const CChange* change, bool combine, bool time, std::uint8_t kind);

  CUserAction(const CUserAction&) = delete;
  CUserAction& operator=(const CUserAction&) = delete;
  virtual ~CUserAction() = default;

  // Appends a clone of the change right after the target (a redo tail being cut).
  void RecordAfter();
  // Edits the modification list to undo (m_pAdded, m_pRemoved) or redo (m_pRemoved, m_pAdded):
  // takes out as many changes as remove holds, then puts in clones of insert's changes; at the
  // front for a clear-previous action, after the target otherwise. The caller sets the target
  // first. GUI thread, holding m_HistoryMutex, the ramps of the changes it takes out detached.
  void Apply(const TTypedList<CChange>& remove, const TTypedList<CChange>& insert) const;
  // Takes the first n changes out of the modification list; the loops of the changes that stay
  // keep their starts, a loop whose start went with the cut looping from the first change that
  // stays. GUI thread, holding m_HistoryMutex, the ramps of the changes it takes out detached.
  static void CutFront(int n);
  // A "Clear previous mods" action: removed changes, none added, kind 0.
  bool IsClearPrevious() const { return !m_pRemoved->Empty() && m_pAdded->Empty() && m_Kind == 0; }
  // A Back or Forward step: it moves the target and changes no modification.
  bool IsNavigation() const { return m_pRemoved->Empty() && m_pAdded->Empty(); }

  // 0, or 1 for "Clear following mods".
  std::uint8_t m_Kind;
  bool m_bCombine;
  bool m_bTime;
  // Target position after the action.
  std::int32_t m_Position = -1;
  std::unique_ptr<TTypedList<CChange>> m_pRemoved;
  std::unique_ptr<TTypedList<CChange>> m_pAdded;
  // A clear-previous action: the loop-back indices the changes that stayed had before the cut,
  // in list order, which its undo gives them back.
  std::vector<std::int32_t> m_KeptLoopBacks;

 private:
  CUserAction(bool combine, bool time, std::uint8_t kind);
};

}  // namespace tarvex
