#pragma once
// The real main window offscreen with the real engine, driven by the mouse as a person edits the
// chart: palette drags onto the panel and onto connectors, connection drags between connectors,
// popup-menu disconnections and deletions, and the dumps of the engine's and the drawn chart.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/HistoryFixture.h"
#include "support/ChangeText.h"
#include "support/ChartMouseDriving.h"
#include "support/ChartWindowTest.h"
#include "chart/CHistory.h"
#include "widgets/TDrawingPanel.h"
#include "mainwindow/CChartDump.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CChartMouse.h"
#include "mainwindow/TMainForm.h"

namespace tarvex::test {

class ChartMouseFixture : public ChartWindowTest {
 protected:
  void SetUp() override {
    ChartWindowTest::SetUp();
    ShowWindow();
  }
  // The started window shown, big enough that every icon is in view of the mouse.
  void ShowWindow() {
    m_pForm->resize(1000, 700);
    m_pForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pForm.get()));
    // Most of the window for the chart: every icon in view of the mouse.
    m_pForm->Splitter1->setSizes({560, 80});
    // The default card device of this machine may not exist: every rate is run.
    m_pForm->RateRules().m_DeviceRateTest = [](bool, Driver, int, std::uint32_t) { return true; };
  }
  // At the target, and a moment more for the mouse's highlights.
  void Settle() {
    ASSERT_NO_FATAL_FAILURE(ChartWindowTest::Settle());
    QTest::qWait(20);
  }
  TDrawingPanel* Panel() const { return m_pForm->DrawingPanel1; }
  TImage* Palette(CompType type) const { return test::PaletteIcon(*m_pForm, type); }
  // A panel point with no control under it, right of and below everything drawn.
  QPoint EmptyPoint() const {
    int right = 0, bottom = 0;
    for (QObject* child : Panel()->children())
      if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && w->isVisible() && w->width() < 400)
        right = std::max(right, w->geometry().right()), bottom = std::max(bottom, w->geometry().bottom());
    return QPoint(std::min(right + 60, Panel()->width() - 20), std::min(bottom + 60, Panel()->height() - 20));
  }
  TBetterBevel* ConnectorAt(const CLocation& loc) const {
    CImageSeries* series = m_pForm->ImageChart()->GetSeries(&loc);
    if (series == nullptr) return nullptr;
    if (loc.m_Index >= series->m_pItems->Count()) return series->m_pTrailingConnector;
    return series->m_pItems->Get(loc.m_Index)->Tag->m_pConnector;
  }
  static QPoint Centre(const QWidget* w, int channel = 0) {
    const int channels = TMainForm::ConnectorChannels(static_cast<const TBetterBevel*>(w));
    return QPoint(w->width() / 2, (channel + 1) * w->height() / (channels + 1));
  }
  // Press on the palette icon, move over the panel point, release there.
  void DragFromPalette(CompType type, QPoint to) { test::DragFromPalette(*m_pForm, type, to); }
  // Hover the source end, press, move onto the target's channel, release.
  void DragConnection(TBetterBevel* from, int fromChannel, TBetterBevel* to, int toChannel) {
    m_pForm->ScrollBox1->ensureWidgetVisible(from);
    const QPoint start = Centre(from, fromChannel);
    QTest::mouseMove(from, start + QPoint(1, 0));
    QTest::mouseMove(from, start);
    QTest::mousePress(from, Qt::LeftButton, {}, start);
    const QPoint end = to->mapTo(Panel(), Centre(to, toChannel));
    QTest::mouseMove(Panel(), end - QPoint(2, 0));
    QTest::mouseMove(Panel(), end);
    QTest::mouseRelease(Panel(), Qt::LeftButton, {}, end);
  }
  std::vector<std::string> RecordedSince(int from) const {
    std::vector<std::string> lines;
    for (int i = from; i < HistoryState().m_ChangeList.Count(); ++i) lines.push_back(Describe(*HistoryState().m_ChangeList.Get(i)));
    return lines;
  }
  // The whole history as a chart file keeps it: the changes without the recording's continued
  // flags (an edit is closed once saved).
  std::vector<std::string> HistoryAsSaved() const {
    std::vector<std::string> lines = RecordedSince(0);
    for (std::string& line : lines)
      if (line.ends_with(" +")) line.resize(line.size() - 2);
    return lines;
  }
  std::string Dumps() const {
    return DumpChart(*m_pForm->ComponentChart()) + "--\n" + DumpDrawnChart(*m_pForm);
  }
  // Runs an edit, checks what it recorded, then Undo and Redo against the dumps.
  void Edit(const char* name, const std::function<void()>& edit, const std::vector<std::string>& expected) {
    SCOPED_TRACE(name);
    Settle();
    const std::string before = Dumps();
    const int from = HistoryState().m_ChangeList.Count();
    edit();
    Settle();
    QTest::mouseMove(Panel(), EmptyPoint());  // the mouse leaves the chart: highlights go
    EXPECT_EQ(RecordedSince(from), expected);
    const std::string after = Dumps();
    if (expected.empty()) {
      EXPECT_EQ(after, before);
      return;
    }
    EXPECT_NE(after, before);
    m_pForm->Undo1Click();
    Settle();
    EXPECT_EQ(Dumps(), before);
    m_pForm->Redo1Click();
    Settle();
    EXPECT_EQ(Dumps(), after);
  }

  // The n-th icon of the type in the drawn chart, in chart order.
  TImage* Icon(CompType type, int n = 0) const { return test::ChartIcon(*m_pForm, type, n); }
  CImageSeries* SeriesOf(const TImage* icon) const { return test::SeriesOfIcon(*m_pForm, icon); }
  TBetterBevel* InputEnd(CompType type, int n = 0) const { return Icon(type, n)->Tag->m_pConnector; }
  TBetterBevel* OutputEnd(CompType type, int n = 0) const { return SeriesOf(Icon(type, n))->m_pTrailingConnector; }
  // Picks a popup menu's command with the mouse.
  static void Pick(QMenu* menu, QAction* action) {
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    ASSERT_TRUE(action->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }
  // Right-click on a connector's channel (hovered first), then Disconnect.
  void DisconnectByMenu(TBetterBevel* connector, int channel) {
    const QPoint at = Centre(connector, channel);
    QTest::mouseMove(connector, at + QPoint(1, 0));
    QTest::mouseMove(connector, at);
    QTest::mouseClick(connector, Qt::RightButton, {}, at);
    Pick(m_pForm->PopupMenu2, m_pForm->Disconnect1);
  }
  void DeleteByMenu(TImage* icon) {
    // A right click, and the context-menu request the window system makes of it.
    QTest::mouseClick(icon, Qt::RightButton, {}, QPoint(5, 5));
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), icon->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(icon, &request);
    Pick(m_pForm->PopupMenu1, m_pForm->Delete1);
  }
  // Lets the deletion of an icon linked on both sides run its ticks.
  void SettleDeletion() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_pForm->ChartEditor().DeletionInProgress(); }, 10000));
    Settle();
  }
};

}  // namespace tarvex::test
