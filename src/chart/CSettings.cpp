#include "chart/CSettings.h"

#include <algorithm>
#include <atomic>

#include "chart/CChartFileWriter.h"
#include "chart/EngineState.h"

namespace tarvex {

std::uint8_t CurrentCompType() { return EngineState().m_CurrentCompType.load(std::memory_order_relaxed); }
void SetCurrentCompType(std::uint8_t type) {
  EngineState().m_CurrentCompType.store(type, std::memory_order_relaxed);
}

CSettings::CSettings() : m_pInfos(std::make_unique<TTypedList<CBaseSettingInfo>>(true)) {}

CSettings::~CSettings() = default;

CBaseSettingInfo* CSettings::GetInfoAt(int index) const {
  if (index < 0 || index >= m_pInfos->Count()) return nullptr;
  return m_pInfos->Get(index);
}

CBaseSettingInfo* CSettings::FindInfo(const char* name) const {
  for (CBaseSettingInfo* info : *m_pInfos)
    if (info->HasName(name)) return info;
  return nullptr;
}

void CSettings::Write(CChartFileWriter& file) const {
  std::uint32_t n = 0;
  for (const CBaseSettingInfo* info : *m_pInfos) n += static_cast<std::uint32_t>(info->ValueRecordCount());
  file.WriteVarLen(n);
  for (const CBaseSettingInfo* info : *m_pInfos) info->WriteValues(file);
}

void CSettings::CopyInfosFrom(const CSettings& src) {
  const int n = std::min(m_pInfos->Count(), src.m_pInfos->Count());
  for (int i = 0; i < n; ++i) {
    CBaseSettingInfo* mine = m_pInfos->Get(i);
    const CBaseSettingInfo* theirs = src.m_pInfos->Get(i);
    if (mine->CopyFrom(theirs)) mine->m_CompType = theirs->m_CompType;
  }
}

}  // namespace tarvex
