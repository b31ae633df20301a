#include "mainwindow/CTickBudget.h"

#include "chart/CInsOrDel.h"
#include "chart/CModifyConnection.h"

namespace tarvex {

bool CTickBudget::Restructures(const CChange* change) {
  return dynamic_cast<const CInsOrDel*>(change) != nullptr || dynamic_cast<const CModifyConnection*>(change) != nullptr;
}

bool CTickBudget::Fits(qint64 spentNs, const CChange* change, bool layoutDue, int formsDue) const {
  const bool layout = layoutDue || Restructures(change);
  return spentNs + ReflectionCost(change) + (layout ? m_LayoutNs : 0) + formsDue * m_FormNs <=
         (layout ? m_FollowAndLayoutNs : m_FollowNs);
}

void CTickBudget::ReflectionTook(const CChange* change, qint64 ns) { Track(m_ReflectNs[Restructures(change)], ns); }

void CTickBudget::LayoutTook(qint64 ns) { Track(m_LayoutNs, ns); }

}  // namespace tarvex
