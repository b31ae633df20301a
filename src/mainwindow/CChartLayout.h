#pragma once
// Places the drawn chart on its grid: a column for every series pushed right by its sources, a
// row of its own for every series in the order the columns were settled, icons and connectors
// at their grid positions, the x of every vertical link line, and the drawing panel's size.
// Runs once per timer tick after that tick's reflections. GUI thread only.

#include <vector>

#include "mainwindow/CImageChart.h"

class QScrollArea;

namespace tarvex {

class CChartLayout {
 public:
  CChartLayout(CImageChart& chart, QWidget* panel, QScrollArea* scrollBox);

  // Lays the whole chart out again; reloadIcons: every icon's picture is loaded again (after
  // the grid size changed).
  void LayoutChart(bool reloadIcons);
  // Sizes the drawing panel to the chart and the scroll box.
  void SizeDrawingPanel();
  // The series in row order (entry 0 is the null placeholder), as of the last layout.
  const std::vector<CImageSeries*>& RowOrder() const { return m_Rows; }
  int RightEdge() const { return m_RightEdge; }

  // Loads an icon's picture in the current grid's look, with "x2" on a one-input icon behind a
  // two-channel connector.
  static void LoadChartIcon(TImage* icon, bool large);

  // Link offsets tried in turn around a link's base x.
  static constexpr int kLinkOffsets[5] = {3, -3, 6, -6, 0};
  static constexpr int kLinkBase = 37;
  static constexpr int kTrailingWidth = 25;
  static constexpr int kOriginLeft = 55;
  static constexpr int kOriginTop = 45;

 private:
  bool LayoutSubGroupColumns(CImageSubGroup* subGroup, bool force);
  void LayoutGroupColumns(CImageGroup* group);
  void PropagateColumns(CImageSeries* series);
  void PushColumn(CImageSeries* target, int column, int slot);
  void MoveToEndOfRefreshList(CImageSeries* series);
  void PlaceSeries(CImageSeries* series, const CLocation& loc, bool reloadIcons);
  void PlaceLinks(CImageSeries* series, const std::vector<CImageSeries*>& before);
  void PlaceVerticalConnectors(CImageSeries* series);
  bool Large() const;

  CImageChart& m_Chart;
  QWidget* m_pPanel;
  QScrollArea* m_pScrollBox;
  std::vector<CImageSeries*> m_Rows;
  std::vector<CImageSeries*> m_Moving;  // guards the recursive moves against cycles
  int m_RightEdge = 0;
  int m_Bottom = 0;
};

}  // namespace tarvex
