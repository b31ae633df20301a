#include "chart/CRampedSettingsCopy.h"

#include <algorithm>
#include <functional>

#include "chart/CComponentChart.h"
#include "chart/CSettings.h"

namespace tarvex {

bool CRampedSettingsCopy::Prepare(const CComponentChart& chart) {
  m_Entries.clear();
  for (const CComponentGroup* g : *chart.m_pGroups)
    for (const CComponentSubGroup* sg : *g->m_pSubGroups)
      for (const CComponentSeries* s : *sg->m_pSeries)
        for (CComponent* c : *s->m_pItems) {
          if (c->m_pGradMods->Empty()) continue;
          const CSettings* live = c->GetSettings();
          if (live == nullptr) continue;
          // The blank's descriptors take the type, as a clone's do.
          SetCurrentCompType(c->m_Type);
          m_Entries.push_back({c, live->Blank()});
        }
  // By address, for Find.
  std::sort(m_Entries.begin(), m_Entries.end(),
            [](const CEntry& a, const CEntry& b) { return std::less<>()(a.m_pComponent, b.m_pComponent); });
  return !m_Entries.empty();
}

void CRampedSettingsCopy::Take() noexcept {
  for (CEntry& e : m_Entries) e.m_pCopy->CopyInfosFrom(*e.m_pComponent->GetSettings());
}

const CSettings* CRampedSettingsCopy::Find(const CComponent* component) const {
  const auto at = std::lower_bound(
      m_Entries.begin(), m_Entries.end(), component,
      [](const CEntry& e, const CComponent* c) { return std::less<const CComponent*>()(e.m_pComponent, c); });
  return at != m_Entries.end() && at->m_pComponent == component ? at->m_pCopy.get() : nullptr;
}

}  // namespace tarvex
