#include "mainwindow/CPanelLayout.h"

#include <QBoxLayout>
#include <QMainWindow>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <algorithm>

namespace tarvex {

void CPanelLayout::SetChartPosition(Position position) {
  m_Position = position;
  const bool side = position == kLeft || position == kRight;
  const bool chartFirst = position == kTop || position == kLeft;
  if (side) m_GraphShare = 0.5f;
  else if (m_A.graphPanel->isVisibleTo(m_A.window)) m_GraphShare = 0.65f;
  m_A.splitter->setOrientation(side ? Qt::Horizontal : Qt::Vertical);
  m_A.splitter->setHandleWidth(3);
  m_A.splitter->insertWidget(0, chartFirst ? static_cast<QWidget*>(m_A.chart) : m_A.graphPanel);
  m_A.splitter->insertWidget(1, chartFirst ? m_A.graphPanel : static_cast<QWidget*>(m_A.chart));
  // Above or below: the displays side by side, the oscilloscope on the right; beside: stacked,
  // the oscilloscope on top.
  m_A.graphLayout->setDirection(side ? QBoxLayout::TopToBottom : QBoxLayout::RightToLeft);
  FormResize();
}

void CPanelLayout::FormResize() {
  if (m_bResizing) return;
  m_bResizing = true;
  const QList<int> sizes = m_A.splitter->sizes();
  const int handle = m_A.splitter->handleWidth();
  // The splitter's own length is the space to share: while it is being resized or laid out for
  // the first time its areas still have their old sizes.
  const int total = m_A.splitter->orientation() == Qt::Vertical ? m_A.splitter->height() : m_A.splitter->width();
  const int chartIndex = m_A.splitter->indexOf(m_A.chart);
  const int graphIndex = m_A.splitter->indexOf(m_A.graphPanel);
  if (m_A.graphPanel->isVisibleTo(m_A.window) && m_A.chart->isVisibleTo(m_A.window) && total > handle &&
      chartIndex >= 0 && graphIndex >= 0) {
    const int low = total * 20 / 100, high = total * 70 / 100;
    const int graph = std::clamp(static_cast<int>(m_GraphShare * static_cast<float>(total)), low, high);
    QList<int> next = sizes;
    next[graphIndex] = graph;
    next[chartIndex] = std::max(total - graph - handle, 0);
    m_A.splitter->setSizes(next);
    // A splitter not yet shown has no size of its own: what it gives is no share to keep.
    if (m_A.splitter->isVisible()) SaveSplitRatio();
  }
  m_bResizing = false;
}

void CPanelLayout::SaveSplitRatio() {
  const int chartIndex = m_A.splitter->indexOf(m_A.chart);
  const int graphIndex = m_A.splitter->indexOf(m_A.graphPanel);
  if (chartIndex < 0 || graphIndex < 0) return;
  const QList<int> sizes = m_A.splitter->sizes();
  const int graph = sizes.value(graphIndex), chart = sizes.value(chartIndex);
  const int total = graph + chart + m_A.splitter->handleWidth();
  // Collapsed or hidden areas measure 0: the share is kept rather than made 0 or undefined.
  if (graph <= 0 || chart <= 0 || total <= 0) return;
  m_GraphShare = static_cast<float>(graph) / static_cast<float>(total);
}

void CPanelLayout::ApplyGraphPanelVisibility(bool scope, bool spectrum) {
  m_A.scopePanel->setVisible(scope);
  m_A.specPanel->setVisible(spectrum);
  m_A.graphPanel->setVisible(scope || spectrum);
  SetChartPosition(m_Position);
}

void CPanelLayout::SetPaletteAtTop(bool top) {
  m_bPaletteAtTop = top;
  auto* window = static_cast<QMainWindow*>(m_A.window);
  QToolBar* bar = m_A.paletteBar;
  const bool ownRow = window->toolBarBreak(bar);
  if (ownRow != top || m_bArranging) return;
  m_bArranging = true;
  const bool hidden = bar->isHidden();
  if (ownRow) window->removeToolBarBreak(bar);
  // Re-added at the end of the area: after the tool bars' row, or on a new row below it.
  window->addToolBar(Qt::TopToolBarArea, bar);
  if (!top) window->insertToolBarBreak(bar);
  bar->setHidden(hidden);
  m_bArranging = false;
}

}  // namespace tarvex
