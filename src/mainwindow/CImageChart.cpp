#include "mainwindow/CImageChart.h"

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

int Other(int slot) { return (slot + 1) % 2; }

bool Holds(const std::vector<CImageSeries*>& list, const CImageSeries* s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool Apart(const CLocation& a, const CLocation& b) {
  return a.m_Group != b.m_Group || a.m_SubGroup != b.m_SubGroup;
}

// The grid size chosen for the drawn charts (the reason it is kept with the application is at
// its accessors).
struct CChosenGrid {
  CChartGrid m_Grid = kSmallGrid;
};

}  // namespace

void CImageSeries::SetGridSize(bool large) { ApplicationShared<CChosenGrid>().m_Grid = large ? kLargeGrid : kSmallGrid; }

const CChartGrid& CImageSeries::Grid() { return ApplicationShared<CChosenGrid>().m_Grid; }

CImageSeries* CImageSeries::Neighbour(int slot, bool upstream) const {
  if (slot < 0 || slot > 1) return nullptr;
  return upstream ? m_pSource[slot] : m_pTarget[slot];
}

int CImageSeries::OtherSlot(int slot, bool viaTarget) const {
  if (slot < 0 || slot > 1) return 0;
  return viaTarget ? Other(m_TargetSlot[slot]) : Other(m_SourceSlot[slot]);
}

void CImageSeries::TakeLinks(CImageSeries* from) {
  for (int i = 0; i < 2; ++i) {
    if (CImageSeries* x = from->m_pTarget[i])
      for (CImageSeries*& source : x->m_pSource)
        if (source == from) source = this;
    m_TargetSlot[i] = from->m_TargetSlot[i];
    m_pTarget[i] = from->m_pTarget[i];
  }
  m_OutChannels = from->m_OutChannels;
}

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
  for (TImage* icon : *b->m_pItems) m_pItems->Add(icon);
  m_bInputReady[0] = m_bInputReady[1] = false;
  TakeLinks(b);
  TakeConnectors(b);
  b->m_pItems->m_bOwnsItems = false;
  b->m_pTarget[0] = b->m_pTarget[1] = nullptr;
}

bool CImageSeries::Link(CImageSeries* a, CImageSeries* b, int outSlot, int inSlot, bool force) {
  if (force || (outSlot == inSlot && a->m_pTarget[Other(outSlot)] == b)) {
    // A second link slot to slot beside the first: the two channels run in parallel again.
    a->Absorb(b);
    return true;
  }
  a->m_pTarget[outSlot] = b;
  b->m_pSource[inSlot] = a;
  a->m_TargetSlot[outSlot] = inSlot;
  b->m_SourceSlot[inSlot] = outSlot;
  return false;
}

CImageSeries* CImageSeries::SplitOff(int index, int slot, int channels) {
  auto* n = new CImageSeries;
  while (m_pItems->Count() > index) n->m_pItems->Add(m_pItems->Extract(index));
  n->TakeLinks(this);
  n->m_pTrailingConnector = m_pTrailingConnector;
  m_pTrailingConnector = nullptr;
  for (int i = 0; i < 2; ++i) {
    n->m_pVerticalConnectors[i] = m_pVerticalConnectors[i];
    m_pVerticalConnectors[i] = nullptr;
  }
  m_OutChannels = channels;
  m_pTarget[0] = m_pTarget[1] = nullptr;
  if (channels == 2) {
    const int o = Other(slot);
    m_pTarget[o] = n;
    n->m_pSource[o] = this;
    m_TargetSlot[o] = o;
    n->m_SourceSlot[o] = o;
  }
  return n;
}

void CImageChart::MergeSubGroups(const CLocation& out, const CLocation& in, const std::vector<std::int32_t>* order) {
  m_bSeriesMerged = false;
  m_bSubGroupsMerged = Apart(out, in);
  CImageSeries* a = GetSeries(&out);
  CImageSeries* b = GetSeries(&in);
  CImageSubGroup* sga = GetSubGroup(&out);
  CImageSubGroup* sgb = GetSubGroup(&in);
  CImageGroup* ga = GetGroup(&out);
  CImageGroup* gb = GetGroup(&in);
  const bool force = OneChannelJoins(a->m_OutChannels, b->m_pItems->Get(0));
  if (CImageSeries::Link(a, b, out.m_Connector, in.m_Connector, force)) {
    sgb->m_pSeries->Remove(b);
    m_bSeriesMerged = true;
  }
  if (m_bSubGroupsMerged) {
    sgb->CopyIconLists(*sga);
    for (int i = 0; i < sgb->m_pSeries->Count(); ++i) {
      CImageSeries* s = sgb->m_pSeries->Get(i);
      if (order != nullptr && i < static_cast<int>(order->size()))
        sga->m_pSeries->Insert(std::clamp((*order)[static_cast<std::size_t>(i)], 0, sga->m_pSeries->Count()), s);
      else
        sga->m_pSeries->Add(s);
    }
    sgb->m_pSeries->m_bOwnsItems = false;
    gb->m_pSubGroups->Remove(sgb);
  }
  if (out.m_Group != in.m_Group) {
    for (CImageSubGroup* sg : *gb->m_pSubGroups) ga->m_pSubGroups->Add(sg);
    gb->m_pSubGroups->m_bOwnsItems = false;
    m_pGroups->Remove(gb);
  }
}

std::vector<CImageSeries*> CImageChart::CollectConnectedSeries(CImageSeries* start, bool upstream, bool sideways,
                                                               bool startLooksBack) {
  std::vector<CImageSeries*> list;
  struct Walk {
    CImageChart& chart;
    std::vector<CImageSeries*>& list;
    const CImageSeries* noLookBack;
    void Run(CImageSeries* from, bool up, bool side) {
      const bool outermost = chart.m_pWalkStart == nullptr;
      if (outermost) chart.m_pWalkStart = from;
      else if (chart.m_pWalkStart == from) return;
      std::vector<CImageSeries*> pending;
      CImageSeries* cur = from;
      while (cur != nullptr) {
        while (cur != nullptr && !Holds(list, cur)) {
          if (side && cur != noLookBack) {
            CImageSeries* back = cur->Neighbour(cur->m_LookBackSlot, !up);
            if (back != nullptr && !Holds(list, back)) {
              back->m_LookBackSlot = cur->OtherSlot(cur->m_LookBackSlot, up);
              Run(back, !up, true);
            }
          }
          if (up && !list.empty()) list.insert(list.end() - 1, cur);
          else list.push_back(cur);
          CImageSeries* t1 = cur->Neighbour(1, up);
          if (t1 != nullptr && !Holds(list, t1) && !Holds(pending, t1)) {
            t1->m_LookBackSlot = cur->OtherSlot(1, !up);
            pending.push_back(t1);
          }
          CImageSeries* t0 = cur->Neighbour(0, up);
          if (t0 != nullptr && !Holds(list, t0)) {
            t0->m_LookBackSlot = cur->OtherSlot(0, !up);
            cur = t0;
          } else {
            cur = nullptr;
          }
        }
        cur = nullptr;
        while (!pending.empty() && cur == nullptr) {
          cur = Holds(list, pending.front()) ? nullptr : pending.front();
          pending.erase(pending.begin());
        }
      }
      if (outermost) chart.m_pWalkStart = nullptr;
    }
  } walk{*this, list, startLooksBack ? nullptr : start};
  walk.Run(start, upstream, sideways);
  return list;
}

CImageSeries* CImageChart::SplitAt(const CLocation& out, const CLocation& in, std::int32_t moved, bool& split,
                                   CImageSeries*& upstream) {
  split = false;
  upstream = nullptr;
  const int gi = out.m_Group - (in.m_Group < out.m_Group ? 1 : 0);
  if (gi < 0 || gi >= m_pGroups->Count()) return nullptr;
  CImageGroup* ga = m_pGroups->Get(gi);
  const int sgi = out.m_SubGroup - (in.m_Group == out.m_Group && in.m_SubGroup < out.m_SubGroup ? 1 : 0);
  if (sgi < 0 || sgi >= ga->m_pSubGroups->Count()) return nullptr;
  CImageSubGroup* sga = ga->m_pSubGroups->Get(sgi);
  const int si = out.m_Series + moved;
  if (si < 0 || si >= sga->m_pSeries->Count()) return nullptr;
  CImageSeries* sa = sga->m_pSeries->Get(si);
  const int count = sa->m_pItems->Count();
  if (out.m_Connector > 1 || in.m_Connector > 1 || out.m_Index > count || out.m_Index == 0 ||
      (out.m_Index == count && sa->m_pTarget[out.m_Connector] == nullptr))
    return nullptr;
  split = out.m_Index < count;
  if (!split && sa->m_TargetSlot[out.m_Connector] != in.m_Connector) return nullptr;
  const bool apart = Apart(out, in);
  upstream = sa;
  if (in.m_Group != out.m_Group) {
    if (in.m_Group > m_pGroups->Count() || in.m_SubGroup != 0) return nullptr;
  } else if (apart && in.m_SubGroup > ga->m_pSubGroups->Count()) {
    return nullptr;
  }
  if (in.m_Series >= sga->m_pSeries->Count() + (split ? 1 : 0)) return nullptr;

  CImageSeries* sb = nullptr;
  if (split) {
    sb = sa->SplitOff(out.m_Index, out.m_Connector, GetItemChannels(sa->m_pItems->Get(out.m_Index)));
    sga->m_pSeries->Insert(std::min<int>(in.m_Series, sga->m_pSeries->Count()), sb);
  } else {
    sb = sa->m_pTarget[out.m_Connector];
    sb->m_pSource[in.m_Connector] = nullptr;
    sa->m_pTarget[out.m_Connector] = nullptr;
  }
  CImageGroup* gb = ga;
  if (in.m_Group != out.m_Group) {
    gb = new CImageGroup;
    m_pGroups->Insert(in.m_Group, gb);
  }
  if (apart) {
    auto* sgb = new CImageSubGroup;
    gb->m_pSubGroups->Insert(in.m_SubGroup, sgb);
    sb->m_LookBackSlot = Other(in.m_Connector);
    std::vector<CImageSeries*> part = CollectConnectedSeries(sb, false, true);
    // The moved series keep the order they had in the old sub-group.
    std::size_t j = 0;
    for (CImageSeries* e : *sga->m_pSeries) {
      auto it = std::find(part.begin(), part.end(), e);
      if (it == part.end()) continue;
      part.erase(it);
      part.insert(part.begin() + static_cast<std::ptrdiff_t>(j++), e);
    }
    for (CImageSeries* s : part) {
      sgb->m_pSeries->Add(s);
      sga->m_pSeries->Extract(sga->m_pSeries->IndexOf(s));
    }
    // A part cut off a series stands where in names it, as in the engine: the series a merge
    // took in goes back to its own place among those it came with.
    if (split) sgb->m_pSeries->MoveTo(sb, in.m_Series);
  }
  return sb;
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
