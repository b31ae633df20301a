#pragma once
// What the GUI tests do with the mouse on the main window's chart: palette icons dragged onto the
// panel, the icons and connectors of the drawn chart found by type, and tabs of editor windows
// clicked.

#include <QPoint>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "chart/CompType.h"
#include "widgets/TDrawingPanel.h"
#include "mainwindow/CImageChart.h"
#include "mainwindow/TMainForm.h"

namespace tarvex::test {

inline TImage* PaletteIcon(const TMainForm& form, CompType type) {
  for (TImage* icon : form.PaletteImages())
    if (icon != nullptr && icon->Tag != nullptr && icon->Tag->m_Type == type) return icon;
  return nullptr;
}

// The n-th icon of the type in the drawn chart, in chart order.
inline TImage* ChartIcon(const TMainForm& form, CompType type, int n = 0) {
  CChartIterator<CImageChart> it(*form.ImageChart());
  while (TImage* icon = it.Next())
    if (icon->Tag != nullptr && icon->Tag->m_Type == type && n-- == 0) return icon;
  return nullptr;
}

inline CImageSeries* SeriesOfIcon(const TMainForm& form, const TImage* icon) {
  return form.ImageChart()->GetSeries(ConnectorLocation(icon->Tag->m_pConnector));
}

// Press on the palette icon, move over the panel point, release there.
inline void DragFromPalette(TMainForm& form, CompType type, QPoint to) {
  TImage* icon = PaletteIcon(form, type);
  ASSERT_NE(icon, nullptr);
  TDrawingPanel* panel = form.DrawingPanel1;
  QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(panel, to - QPoint(3, 3));
  QTest::mouseMove(panel, to);
  QTest::mouseRelease(panel, Qt::LeftButton, {}, to);
}

// Clicks the tab of every page that holds the control, as a person brings it to the front.
inline void ClickTabOf(QWidget* control) {
  for (QWidget* w = control; w != nullptr; w = w->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs == nullptr) continue;
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(w)).center());
  }
}

}  // namespace tarvex::test
