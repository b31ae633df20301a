#include "mainwindow/CChartLayout.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "chart/CompType.h"
#include "mainwindow/CComponentIcons.h"

namespace tarvex {

namespace {

bool ListHolds(const std::vector<CImageSeries*>& list, const CImageSeries* s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A series is ready when every linked input has been pushed by its source.
bool InputsReady(const CImageSeries* s) {
  for (int j = 0; j < 2; ++j)
    if (s->m_pSource[j] != nullptr && !s->m_bInputReady[j]) return false;
  return true;
}

template <typename F>
void ForEachSeries(CImageChart& chart, F f) {
  for (int g = 0; g < chart.m_pGroups->Count(); ++g) {
    CImageGroup* group = chart.m_pGroups->Get(g);
    for (int sg = 0; sg < group->m_pSubGroups->Count(); ++sg) {
      CImageSubGroup* subGroup = group->m_pSubGroups->Get(sg);
      for (int s = 0; s < subGroup->m_pSeries->Count(); ++s)
        f(subGroup->m_pSeries->Get(s),
          CLocation(static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(sg), static_cast<std::uint16_t>(s), 0));
    }
  }
}

void SetLocation(TBetterBevel* bevel, const CLocation& loc) {
  if (CLocation* at = ConnectorLocation(bevel)) *at = loc;
}

}  // namespace

CChartLayout::CChartLayout(CImageChart& chart, QWidget* panel, QScrollArea* scrollBox)
    : m_Chart(chart), m_pPanel(panel), m_pScrollBox(scrollBox) {}

bool CChartLayout::Large() const { return CImageSeries::Grid().m_ColumnPitch == kLargeGrid.m_ColumnPitch; }

void CChartLayout::LayoutChart(bool reloadIcons) {
  m_Rows.assign(1, nullptr);
  ForEachSeries(m_Chart, [this](CImageSeries* s, const CLocation&) {
    s->m_Column = 1;
    s->m_Row = 0;
    s->m_bDone = false;
    s->m_bInputReady[0] = s->m_bInputReady[1] = false;
    m_Rows.push_back(s);
  });
  for (CImageGroup* group : *m_Chart.m_pGroups) LayoutGroupColumns(group);
  for (std::size_t i = 1; i < m_Rows.size(); ++i) m_Rows[i]->m_Row = static_cast<int>(i);
  // The bottom of the last row, kept for resizes between layouts (the series may change then).
  m_Bottom = 0;
  if (m_Rows.size() > 1)
    m_Bottom = (static_cast<int>(m_Rows.size()) - 2) * CImageSeries::Grid().m_RowPitch + kOriginTop +
               ComponentIconSize(Large());

  m_RightEdge = 0;
  ForEachSeries(m_Chart, [this, reloadIcons](CImageSeries* s, const CLocation& loc) { PlaceSeries(s, loc, reloadIcons); });
  std::vector<CImageSeries*> before;
  ForEachSeries(m_Chart, [this, &before](CImageSeries* s, const CLocation&) {
    PlaceLinks(s, before);
    before.push_back(s);
  });
  SizeDrawingPanel();
}

void CChartLayout::LayoutGroupColumns(CImageGroup* group) {
  for (CImageSubGroup* sg : *group->m_pSubGroups) sg->m_bDone = false;
  // A chart with a cycle never settles: once a round makes no progress the remaining series
  // are placed regardless of their inputs, so the layout always ends.
  bool force = false;
  for (;;) {
    bool progress = false, all = true;
    for (CImageSubGroup* sg : *group->m_pSubGroups) {
      if (sg->m_bDone) continue;
      progress |= LayoutSubGroupColumns(sg, force);
      all &= sg->m_bDone;
    }
    if (all) break;
    if (!progress) force = true;
  }
  for (CImageSubGroup* sg : *group->m_pSubGroups) sg->m_bDone = false;
}

bool CChartLayout::LayoutSubGroupColumns(CImageSubGroup* subGroup, bool force) {
  bool any = false;
  for (bool changed = true; changed;) {
    changed = false;
    for (CImageSeries* s : *subGroup->m_pSeries) {
      if (s->m_bDone || !InputsReady(s)) continue;
      PropagateColumns(s);
      changed = any = true;
    }
  }
  if (force) {
    for (CImageSeries* s : *subGroup->m_pSeries)
      if (!s->m_bDone) {
        PropagateColumns(s);
        any = true;
        break;  // one at a time: the ones it readies go the ordinary way
      }
  }
  bool done = true;
  for (CImageSeries* s : *subGroup->m_pSeries) done &= s->m_bDone;
  subGroup->m_bDone = done;
  if (done)
    for (CImageSeries* s : *subGroup->m_pSeries) {
      s->m_bDone = false;
      s->m_bInputReady[0] = s->m_bInputReady[1] = false;
    }
  return any;
}

void CChartLayout::MoveToEndOfRefreshList(CImageSeries* series) {
  if (ListHolds(m_Moving, series)) return;  // a cycle: this series is already being moved
  m_Moving.push_back(series);
  auto it = std::find(m_Rows.begin() + 1, m_Rows.end(), series);
  if (it != m_Rows.end()) m_Rows.erase(it);
  m_Rows.push_back(series);
  for (CImageSeries* t : series->m_pTarget)
    if (t != nullptr) MoveToEndOfRefreshList(t);
  m_Moving.pop_back();
}

void CChartLayout::PushColumn(CImageSeries* target, int column, int slot) {
  target->m_Column = std::max(target->m_Column, column);
  MoveToEndOfRefreshList(target);
  if (slot >= 0 && slot <= 1) target->m_bInputReady[slot] = true;
}

void CChartLayout::PropagateColumns(CImageSeries* series) {
  MoveToEndOfRefreshList(series);
  for (int k = 0; k < 2; ++k)
    if (CImageSeries* t = series->m_pTarget[k])
      PushColumn(t, series->m_Column + series->m_pItems->Count(), series->m_TargetSlot[k]);
  if (series->m_pTrailingConnector != nullptr) series->m_pTrailingConnector->setFixedWidth(kTrailingWidth);
  series->m_bDone = true;
}

void CChartLayout::PlaceSeries(CImageSeries* series, const CLocation& loc, bool reloadIcons) {
  const CChartGrid& grid = CImageSeries::Grid();
  const int count = series->m_pItems->Count();
  int lastTop = (series->m_Row - 1) * grid.m_RowPitch + kOriginTop;
  int lastRight = 0;
  for (int k = 0; k < count; ++k) {
    TImage* icon = series->m_pItems->Get(k);
    TBetterBevel* connector = icon->Tag != nullptr ? icon->Tag->m_pConnector : nullptr;
    const int top = (series->m_Row - 1) * grid.m_RowPitch + kOriginTop;
    const int left = (series->m_Column + k - 1) * grid.m_ColumnPitch + kOriginLeft;
    if (reloadIcons) LoadChartIcon(icon, Large());
    icon->move(left, top);
    if (connector != nullptr) {
      SetLocation(connector, CLocation(loc.m_Group, loc.m_SubGroup, loc.m_Series, static_cast<std::uint16_t>(k), 0));
      const int width = k == 0 ? grid.m_IconSize * 3 / 4 : grid.m_IconSize;
      connector->setFixedWidth(width);
      connector->move(left - width, top + grid.m_ConnectorOffset);
      connector->update();
    }
    lastTop = top;
    lastRight = left + icon->width();
  }
  const CLocation end(loc.m_Group, loc.m_SubGroup, loc.m_Series, static_cast<std::uint16_t>(count), 0);
  if (TBetterBevel* trailing = series->m_pTrailingConnector) {
    trailing->move(kOriginLeft - grid.m_IconSize + (count + series->m_Column - 1) * grid.m_ColumnPitch,
                   lastTop + grid.m_ConnectorOffset);
    SetLocation(trailing, end);
    trailing->update();
    m_RightEdge = std::max(m_RightEdge, trailing->isEnabled() ? trailing->x() + trailing->width() : lastRight);
  } else {
    m_RightEdge = std::max(m_RightEdge, lastRight);
  }
  for (int slot = 0; slot < 2; ++slot)
    if (TBetterBevel* v = series->m_pVerticalConnectors[slot])
      SetLocation(v, CLocation(end.m_Group, end.m_SubGroup, end.m_Series, end.m_Index, static_cast<std::uint16_t>(slot)));
}

void CChartLayout::PlaceLinks(CImageSeries* series, const std::vector<CImageSeries*>& before) {
  const CChartGrid& grid = CImageSeries::Grid();
  for (int k = 0; k < 2; ++k) {
    CImageSeries* target = series->m_pTarget[k];
    series->m_CandidateBase = target != nullptr ? (target->m_Column - 1) * grid.m_ColumnPitch + kLinkBase : 0;
    series->m_CandidateIndex = 0;
    series->m_LinkXCandidate = series->m_CandidateBase + kLinkOffsets[0];
    series->m_LinkX[k] = 0;
    if (target == nullptr) continue;
    const auto used = [&](int x) {
      if (k == 1 && series->m_pTarget[0] != nullptr && series->m_LinkX[0] == x) return true;
      for (const CImageSeries* other : before)
        for (int j = 0; j < 2; ++j)
          if (other->m_pTarget[j] != nullptr && other->m_LinkX[j] == x) return true;
      return false;
    };
    for (int tries = 0; tries < 5 && used(series->m_LinkXCandidate); ++tries) {
      series->m_CandidateIndex = (series->m_CandidateIndex + 1) % 5;
      series->m_LinkXCandidate = series->m_CandidateBase + kLinkOffsets[series->m_CandidateIndex];
    }
    series->m_LinkX[k] = series->m_LinkXCandidate;
    if (TBetterBevel* trailing = series->m_pTrailingConnector) {
      const int reach = series->m_LinkX[k] + 5 - trailing->x();
      if (trailing->width() < reach) trailing->setFixedWidth(reach);
      m_RightEdge = std::max(m_RightEdge, trailing->x() + trailing->width());
    }
  }
  PlaceVerticalConnectors(series);
}

void CChartLayout::PlaceVerticalConnectors(CImageSeries* series) {
  const CChartGrid& grid = CImageSeries::Grid();
  TBetterBevel* trailing = series->m_pTrailingConnector;
  if (trailing == nullptr) return;
  const int bottom = trailing->y() + trailing->height();
  for (int k = 0; k < 2; ++k) {
    TBetterBevel* v = series->m_pVerticalConnectors[k];
    CImageSeries* target = series->m_pTarget[k];
    if (v == nullptr) continue;
    if (target == nullptr) {
      v->hide();
      continue;
    }
    v->setFixedWidth(5);
    const int height = (target->m_Row - 1) * grid.m_RowPitch + kOriginTop - bottom;
    v->setFixedHeight(std::max(height, 0));
    v->move(series->m_LinkX[k] - v->width() / 2, grid.m_ConnectorOffset + bottom);
    v->show();
    v->lower();
    v->update();
  }
}

void CChartLayout::SizeDrawingPanel() {
  if (m_pPanel == nullptr || m_pScrollBox == nullptr) return;
  const QSize view = m_pScrollBox->viewport()->size();
  int width = m_pPanel->width(), height = m_pPanel->height();
  const bool covers = view.width() >= m_RightEdge;
  if (covers) {
    width = view.width();
  } else {
    width = m_RightEdge;
    height = view.height();
  }
  const int bottom = m_Bottom;
  if (bottom <= view.height()) {
    if (covers) height = view.height();
  } else {
    height = bottom;
    if (covers) width = view.width();
  }
  m_pPanel->resize(width, height);
}

void CChartLayout::LoadChartIcon(TImage* icon, bool large) {
  const CImageInfo* info = icon->Tag;
  if (info == nullptr) return;
  const qreal dpr = icon->devicePixelRatioF();
  QPixmap pixmap = ComponentIcon(info->m_Type, large, false, dpr);
  if (NumInputs(info->m_Type) == 1 && info->m_pConnector != nullptr &&
      ConnectorChannels(info->m_pConnector) == 2) {
    QPainter p(&pixmap);
    QFont font = p.font();
    font.setPixelSize(8);
    p.setFont(font);
    p.setPen(Qt::black);
    const int side = ComponentIconSize(large);
    p.drawText(QRect(side - 14, side - 15, 14, 15), Qt::AlignLeft | Qt::AlignTop, "x2");
  }
  icon->setPixmap(pixmap);
  icon->setFixedSize(ComponentIconSize(large), ComponentIconSize(large));
}

}  // namespace tarvex
