#include "chart/CBaseSettingInfo.h"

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

void CBaseSettingInfo::CopyBindingsFrom(const CBaseSettingInfo& src) {
  m_pSliders = src.m_pSliders;
  m_pValueLabels = src.m_pValueLabels;
  m_pCompanion = src.m_pCompanion;
  m_Scale = src.m_Scale;
}

}  // namespace tarvex
