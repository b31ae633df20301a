#pragma once
// How much of a main-timer tick the drawn chart's follow may spend: each reflection is let in only
// when it, and the layout it makes due, are expected to end within the tick's budget, from the
// costs the last reflections and layouts took. GUI thread only.

#include <QtGlobal>

namespace tarvex {

class CChange;

class CTickBudget {
 public:
  static constexpr qint64 kNsPerMs = 1000000;
  // How long one tick follows the engine when no layout is due; with the layout and the tick's
  // other work, a tick stays within a 16 ms frame.
  static constexpr qint64 kFollowMs = 8;
  // The follow and the layout together: a chart whose layout takes long follows for less of a tick.
  static constexpr qint64 kFollowAndLayoutMs = 10;

  CTickBudget(qint64 followMs = kFollowMs, qint64 followAndLayoutMs = kFollowAndLayoutMs)
      : m_FollowNs(followMs * kNsPerMs),
        m_FollowAndLayoutNs(followAndLayoutMs * kNsPerMs),
        m_LayoutNs(m_FollowAndLayoutNs / 2) {}

  // Whether the reflection of change still fits a tick that has spent spentNs: its expected cost,
  // the layout when one is due or the change makes it due, and the making of the editor windows
  // that the tick's insertions show after the layout (formsDue, this change's included), end
  // within the budget.
  bool Fits(qint64 spentNs, const CChange* change, bool layoutDue, int formsDue = 0) const;
  // A reflection took ns (restructuring: an insertion, deletion or link).
  void ReflectionTook(const CChange* change, qint64 ns);
  void LayoutTook(qint64 ns);
  // The expected cost of the next layout, and of the next reflection like change.
  qint64 LayoutCost() const { return m_LayoutNs; }
  qint64 ReflectionCost(const CChange* change) const { return m_ReflectNs[Restructures(change)]; }

  // The editor windows of a tick's insertions are made and shown after its layout: each took ns.
  void FormTook(qint64 ns) { Track(m_FormNs, ns); }

  // Insertions, deletions and links change the drawn chart's structure and make a layout due.
  static bool Restructures(const CChange* change);

 private:
  // A peak that decays by an eighth of the difference at each new figure below it: a slow step is
  // remembered for some steps (steps of one kind vary in cost), and a chart grown or shrunk is
  // followed within a tick or two.
  static void Track(qint64& peak, qint64 ns) { peak = ns >= peak ? ns : peak - (peak - ns) / 8; }

  qint64 m_FollowNs;
  qint64 m_FollowAndLayoutNs;
  qint64 m_ReflectNs[2] = {0, 0};
  // Until a layout is measured it is given half of the tick's budget.
  qint64 m_LayoutNs;
  // One window's making; until one is measured a window is given a millisecond.
  qint64 m_FormNs = kNsPerMs;
};

}  // namespace tarvex
