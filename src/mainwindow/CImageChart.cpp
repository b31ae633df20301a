#include "mainwindow/CImageChart.h"

#include "chart/ChartLinking.h"
#include "chart/CompType.h"
#include "mainwindow/CIconForms.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <algorithm>

#include "platform/gui/ApplicationShared.h"

namespace tarvex {

TImage::~TImage() { delete Tag; }

// The press is taken so that its release comes back to the icon.
void TImage::mousePressEvent(QMouseEvent* event) {
  if (OnClick && event->button() == Qt::LeftButton) event->accept();
  else QLabel::mousePressEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  if (OnClick && event->button() == Qt::LeftButton) {
    if (rect().contains(event->position().toPoint())) OnClick(this);
  } else {
    QLabel::mouseReleaseEvent(event);
  }
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (OnDoubleClick) OnDoubleClick(this);
  else QLabel::mouseDoubleClickEvent(event);
}

void TImage::contextMenuEvent(QContextMenuEvent* event) {
  if (OnContextMenu) OnContextMenu(this, event->pos());
  else QLabel::contextMenuEvent(event);
}

CImageInfo::~CImageInfo() {
  CloseIconFormForGood(m_pForm.data());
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

int ConnectorChannels(const TBetterBevel* bevel) {
  if (bevel->width() == 5) return 1;  // a vertical connector
  return bevel->height() != OneChannelConnectorHeight ? 2 : 1;
}

int CImageChart::GetItemChannels(const TImage* icon) const {
  if (icon == nullptr) return 0;
  // A source takes nothing in: a one-channel link into it must not merge its series, since the
  // engine's series does not merge.
  if (icon->Tag != nullptr && NumInputs(icon->Tag->m_Type) == 0) return 0;
  const TBetterBevel* connector = icon->Tag != nullptr ? icon->Tag->m_pConnector : nullptr;
  return connector != nullptr && connector->height() == TwoChannelConnectorHeight ? 2 : 1;
}

int CImageChart::GetOutChannels(const TImage* icon) const {
  const int type = icon != nullptr && icon->Tag != nullptr ? icon->Tag->m_Type : 0;
  const int perConnector = NumInputs(type) != 0 ? GetItemChannels(icon) / NumInputs(type) : 1;
  return NumOutputs(type) * perConnector;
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

// ---- Linking, merging and splitting series (the drawn twin of the engine's connection steps) ----

namespace tarvex {

namespace {

// The grid size chosen for the drawn charts (the reason it is kept with the application is at
// its accessors).
struct CChosenGrid {
  CChartGrid m_Grid = kSmallGrid;
};

}  // namespace

void CImageSeries::SetGridSize(bool large) { ApplicationShared<CChosenGrid>().m_Grid = large ? kLargeGrid : kSmallGrid; }

const CChartGrid& CImageSeries::Grid() { return ApplicationShared<CChosenGrid>().m_Grid; }

CImageSeries* CImageSeries::Neighbour(int slot, bool upstream) const { return linking::Neighbour(*this, slot, upstream); }

int CImageSeries::OtherSlot(int slot, bool viaTarget) const { return linking::OtherSlot(*this, slot, viaTarget); }

void CImageSeries::TakeLinks(CImageSeries* from) { linking::TakeLinks(*this, *from); }

void CImageSeries::TakeConnectors(CImageSeries* from) {
  DeleteConnector(m_pTrailingConnector);
  m_pTrailingConnector = from->m_pTrailingConnector;
  from->m_pTrailingConnector = nullptr;
  for (int i = 0; i < 2; ++i) {
    DeleteConnector(m_pVerticalConnectors[i]);
    m_pVerticalConnectors[i] = from->m_pVerticalConnectors[i];
    from->m_pVerticalConnectors[i] = nullptr;
  }
}

void CImageSeries::Absorb(CImageSeries* b) {
  linking::AbsorbItems(*this, *b);
  TakeConnectors(b);
}

bool CImageSeries::Link(CImageSeries* a, CImageSeries* b, int outSlot, int inSlot, bool force) {
  return linking::Link(a, b, outSlot, inSlot, force);
}

CImageSeries* CImageSeries::SplitOff(int index, int slot, int channels) {
  CImageSeries* n = linking::SplitOffItems(*this, index, slot, channels);
  n->m_pTrailingConnector = m_pTrailingConnector;
  m_pTrailingConnector = nullptr;
  for (int i = 0; i < 2; ++i) {
    n->m_pVerticalConnectors[i] = m_pVerticalConnectors[i];
    m_pVerticalConnectors[i] = nullptr;
  }
  return n;
}

void CImageChart::MergeSubGroups(const CLocation& out, const CLocation& in, const std::vector<std::int32_t>* order) {
  linking::MergeSubGroups(*this, out, in, order);
}

std::vector<CImageSeries*> CImageChart::CollectConnectedSeries(CImageSeries* start, bool upstream, bool sideways,
                                                               bool startLooksBack) {
  return linking::CollectConnectedSeries(*this, start, upstream, sideways, startLooksBack);
}

CImageSeries* CImageChart::SplitAt(const CLocation& out, const CLocation& in, std::int32_t moved, bool& split,
                                   CImageSeries*& upstream) {
  return linking::SplitAt(*this, out, in, moved, split, upstream);
}

void SetConnectorHeight(int channels, TBetterBevel* bevel) {
  if (channels == 1) bevel->setFixedHeight(OneChannelConnectorHeight);
  else if (channels == 2) bevel->setFixedHeight(TwoChannelConnectorHeight);
}

void RaiseIconForm(TImage* icon) {
  const CImageInfo* info = icon != nullptr ? icon->Tag : nullptr;
  QWidget* window = info != nullptr ? info->m_pForm.data() : nullptr;
  if (window == nullptr || !window->isVisible()) return;
  window->raise();
  window->activateWindow();
}

}  // namespace tarvex
