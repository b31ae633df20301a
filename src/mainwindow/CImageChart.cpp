#include "mainwindow/CImageChart.h"

namespace tarvex {

TImage::~TImage() { delete Tag; }

CImageInfo::~CImageInfo() {
  if (m_pForm) {
    m_pForm->close();
    delete m_pForm.data();
  }
  DeleteConnector(m_pConnector);
}

void DeleteConnector(TBetterBevel* bevel) {
  if (bevel == nullptr) return;
  delete ConnectorLocation(bevel);
  bevel->Tag = 0;
  delete bevel;
}

CImageSeries::~CImageSeries() {
  DeleteConnector(m_pTrailingConnector);
  for (TBetterBevel*& v : m_pVerticalConnectors) {
    DeleteConnector(v);
    v = nullptr;
  }
  m_pItems->Clear();
}

CImageSubGroup::CImageSubGroup() {
  const CRates rates;
  m_CandidateRates = rates.Rates();
  m_SupportedRates = rates.Rates();
}

void CImageSubGroup::CopyIconLists(CImageSubGroup& target) const {
  for (TImage* icon : m_FilterIcons) target.m_FilterIcons.Add(icon);
  for (TImage* icon : m_RateBoundIcons) target.m_RateBoundIcons.Add(icon);
}

int CImageChart::GetItemChannels(const TImage* icon) const {
  if (icon == nullptr) return 0;
  const TBetterBevel* connector = icon->Tag != nullptr ? icon->Tag->m_pConnector : nullptr;
  return connector != nullptr && connector->height() == TwoChannelConnectorHeight ? 2 : 1;
}

void CImageChart::Clear() {
  for (CImageGroup* g : *m_pGroups)
    for (CImageSubGroup* sg : *g->m_pSubGroups)
      for (CImageSeries* s : *sg->m_pSeries)
        for (TImage* icon : *s->m_pItems) {
          delete icon->Tag;
          icon->Tag = nullptr;
        }
  m_pGroups->Clear();
}

}  // namespace tarvex
