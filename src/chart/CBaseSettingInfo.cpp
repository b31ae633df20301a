#include "chart/CBaseSettingInfo.h"

#include <algorithm>
#include <cstring>

namespace tarvex {

CBaseSettingInfo::CBaseSettingInfo(const char* name, std::uint8_t compType, int index,
                                   int nElements, int elementSize, bool isString)
    : m_ElementSize(elementSize),
      m_pGradModCtrlrs(std::make_unique<TTypedList<CGradModCtrlr>>(false)),
      m_bString(isString),
      m_CompType(compType),
      m_Index(index),
      m_nElements(nElements < 0 ? 0 : nElements) {
  if (name != nullptr) std::strncpy(m_Name, name, kMaxNameLength);
  m_Name[kMaxNameLength] = '\0';
}

CBaseSettingInfo::~CBaseSettingInfo() = default;

bool CBaseSettingInfo::SetRange(int first, int count) {
  if (!RangeFits(first, count)) return false;
  m_SubIndex = first;
  m_SubCount = count;
  m_SubBytes = count * m_ElementSize;
  return true;
}

bool CBaseSettingInfo::HasName(const char* name) const {
  return name != nullptr && std::strncmp(m_Name, name, kMaxNameLength + 1) == 0;
}

bool CBaseSettingInfo::StepGradModCtrlrs() {
  bool moved = false;
  // Every controller steps in every frame, so each keeps its own period.
  for (CGradModCtrlr* ctrl : *m_pGradModCtrlrs) moved = ctrl->Step() || moved;
  return moved;
}

bool CBaseSettingInfo::RemoveGradModCtrlrs(const TTypedList<CGradModCtrlr>* ctrls) {
  if (ctrls != nullptr && !ctrls->Empty()) {
    const int p = m_pGradModCtrlrs->IndexOf(ctrls->Get(0));
    if (p >= 0) {
      const int n = std::min(ctrls->Count(), m_pGradModCtrlrs->Count() - p);
      for (int i = 0; i < n; ++i) m_pGradModCtrlrs->Extract(p);
    }
  }
  if (m_pGradModCtrlrs->Empty()) return false;
  int lo = m_pGradModCtrlrs->Get(0)->m_ElementIndex;
  int hi = lo;
  for (const CGradModCtrlr* ctrl : *m_pGradModCtrlrs) {
    lo = std::min(lo, static_cast<int>(ctrl->m_ElementIndex));
    hi = std::max(hi, static_cast<int>(ctrl->m_ElementIndex));
  }
  m_SubIndex = lo;
  m_SubCount = hi - lo + 1;
  m_SubBytes = m_SubCount * m_ElementSize;
  return true;
}

void CBaseSettingInfo::RestartGradModCtrlrs(const TTypedList<CGradModCtrlr>* ctrls) {
  if (ctrls == nullptr || ctrls->Empty()) return;
  const int p = m_pGradModCtrlrs->IndexOf(ctrls->Get(0));
  if (p < 0) return;
  const int end = std::min(p + ctrls->Count(), m_pGradModCtrlrs->Count());
  for (int i = p; i < end; ++i) m_pGradModCtrlrs->Get(i)->Start();
}

void CBaseSettingInfo::CopyBindingsFrom(const CBaseSettingInfo& src) {
  m_pSliders = src.m_pSliders;
  m_pValueLabels = src.m_pValueLabels;
  m_pCompanion = src.m_pCompanion;
  m_Scale = src.m_Scale;
}

}  // namespace tarvex
