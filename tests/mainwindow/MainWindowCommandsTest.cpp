// The main window's commands on the real window with the real engine: which menu commands are
// enabled in each situation, the panel arrangement and its share, large chart icons, the
// connector popup's Analyse feeding the displays, and pictures of the drawn chart.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <vector>

#include "support/ChartWindowTest.h"
#include "support/ArtefactPath.h"
#include "support/ReflectionStandIn.h"
#include "chart/CModifySRate.h"
#include "chart/EngineState.h"
#include "dsp/COscilloscope.h"
#include "mainwindow/CChartDump.h"
#include "mainwindow/CChartPainter.h"
#include "mainwindow/CMainDisplays.h"
#include "mainwindow/CPanelLayout.h"
#include "mainwindow/TChartConnector.h"
#include "mainwindow/TScopeForm.h"
#include "mainwindow/TSpecForm.h"

namespace tarvex {
namespace {

using test::ArtefactPath;

class MainWindowCommandsTest : public test::ChartWindowTest {
 protected:
  // A signal generator feeding an amplify, applied and drawn: the amplify's connector.
  TBetterBevel* GeneratorIntoAmplify() {
    Insert(kSigGen, CLocation(0, 0, 0, 0), 1, true);
    Insert(kAmplify, CLocation(0, 0, 0, 1), 2);
    Settle();
    const CLocation at(0, 0, 0, 1);
    return m_pForm->ImageChart()->GetImage(&at)->Tag->m_pConnector;
  }
};

// A picture of a widget: read back from the X server under Xvfb, the widget's own rendering
// offscreen.
QImage Shoot(QWidget* widget) {
  if (QGuiApplication::platformName() != "xcb") return widget->grab().toImage();
  QWidget* window = widget->window();
  const QPoint at = widget->mapTo(window, QPoint(0, 0));
  return window->screen()->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height()).toImage();
}
void Save(QWidget* widget, const char* name) {
  const bool onX = QGuiApplication::platformName() == "xcb";
  if (onX) QTest::qWait(300);
  const std::string file = std::string(name) + (onX ? "-xvfb.png" : ".png");
  EXPECT_TRUE(Shoot(widget).save(QString::fromStdString(ArtefactPath(file.c_str()))));
}

// The enabled state of the history and file commands in each situation.
TEST_F(MainWindowCommandsTest, MenuCommandsAreEnabledByTheSituation) {
  TMainForm& form = *m_pForm;
  struct Row {
    const char* situation;
    std::function<void()> reach;
    bool undo, redo, back, forward, clearPrevious, clearFollowing, save, saveAs, palette;
  };
  const Row rows[] = {
      {"no chart", [] {}, false, false, false, false, false, false, false, true, true},
      {"chart at the end of its history",
       [&] {
         Insert(kSigGen, CLocation(0, 0, 0, 0), 1, true);
         Insert(kAmplify, CLocation(0, 0, 0, 1), 2);
         Settle();
       },
       true, false, true, false, true, false, true, true, true},
      {"at the start of the history",
       [&] {
         while (form.BackMenuItem->isEnabled()) {
           form.BackMenuItemClick();
           Settle();
         }
       },
       true, false, false, true, false, true, true, true, true},
      {"back at the end",
       [&] {
         while (form.ForwardMenuItem->isEnabled()) {
           form.ForwardMenuItemClick();
           Settle();
         }
       },
       true, false, true, false, true, false, true, true, true},
      {"during a timed modification",
       [&] {
         const CLocation at(0, 0, 0, 0);
         auto change = std::make_unique<CModifySRate>(&at, 0, 48000, 0, 0);
         change->m_Duration = 3000;
         Record(std::move(change));
         QTest::qWait(400);
       },
       true, false, true, false, false, false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.situation);
    row.reach();
    QTest::qWait(2 * TMainForm::kTimerIntervalMs);
    EXPECT_EQ(form.Undo1->isEnabled(), row.undo);
    EXPECT_EQ(form.Redo1->isEnabled(), row.redo);
    EXPECT_EQ(form.BackMenuItem->isEnabled(), row.back);
    EXPECT_EQ(form.ForwardMenuItem->isEnabled(), row.forward);
    EXPECT_EQ(form.Clearpreviousmods1->isEnabled(), row.clearPrevious);
    EXPECT_EQ(form.Clearfollowingmods1->isEnabled(), row.clearFollowing);
    EXPECT_EQ(form.Save1->isEnabled(), row.save);
    EXPECT_EQ(form.SaveAs1->isEnabled(), row.saveAs);
    EXPECT_EQ(form.PalettePanel->isEnabled(), row.palette);
    // Always offered: the toggles, the comment, the View commands.
    for (QAction* a : {form.PauseMenuItem, form.CombineMenuItem, form.TimeMenuItem, form.Addcomment1, form.LargeChartItem,
                       form.top1, form.Open1, form.Close1})
      EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  }
  // Paused: a new modification waits in the engine while the drawn chart already shows it; the
  // history commands stay offered.
  Settle();
  form.PauseMenuItem->trigger();
  EXPECT_TRUE(HistoryState().m_bPauseMode.load());
  Insert(kEcho, CLocation(0, 0, 0, 2), 2);
  const CLocation echo(0, 0, 0, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.ImageChart()->GetImage(&echo) != nullptr; }, 3000));
  EXPECT_EQ(form.ComponentChart()->GetComponent(&echo), nullptr);
  EXPECT_TRUE(form.BackMenuItem->isEnabled());
  EXPECT_TRUE(form.Undo1->isEnabled());
  EXPECT_FALSE(form.ForwardMenuItem->isEnabled());
  form.PauseMenuItem->trigger();
  EXPECT_FALSE(HistoryState().m_bPauseMode.load());
  Settle();
  EXPECT_NE(form.ComponentChart()->GetComponent(&echo), nullptr);
  EXPECT_TRUE(form.SaveAs1->isEnabled());
}

// A window just made, before its first tick: nothing to undo or redo, the Mods button's hint,
// the Re-time button between Forward and Pause, and the chart above the display panel, which has
// 0.65 of the height once the window shows.
TEST_F(MainWindowCommandsTest, StartsWithTheChartAboveAndNothingToUndo) {
  m_pForm.reset();
  m_pForm = std::make_unique<TMainForm>();
  TMainForm& form = *m_pForm;
  EXPECT_FALSE(form.Undo1->isEnabled());
  EXPECT_FALSE(form.Redo1->isEnabled());
  QToolButton* mods = nullptr;
  for (QToolButton* b : form.MenuToolBar->findChildren<QToolButton*>())
    if (b->text() == "&Mods") mods = b;
  ASSERT_NE(mods, nullptr);
  EXPECT_EQ(mods->toolTip(), "Modifications");
  std::vector<QWidget*> order;
  for (QAction* a : form.ButtonToolBar->actions())
    if (QWidget* w = form.ButtonToolBar->widgetForAction(a); w != nullptr && a->isVisible()) order.push_back(w);
  const auto at = [&order](QWidget* w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  EXPECT_EQ(at(form.ReTimeToolButton), at(form.FrwdToolButton) + 1);
  EXPECT_EQ(at(form.PauseToolButton), at(form.ReTimeToolButton) + 1);

  form.setWindowState(Qt::WindowNoState);
  form.resize(1000, 700);
  form.show();
  QTest::qWait(50);
  EXPECT_TRUE(form.top1->isChecked());
  EXPECT_EQ(form.Splitter1->orientation(), Qt::Vertical);
  EXPECT_EQ(form.Splitter1->indexOf(form.ScrollBox1), 0);
  const QList<int> sizes = form.Splitter1->sizes();
  const int total = sizes[0] + sizes[1] + form.Splitter1->handleWidth();
  EXPECT_NEAR(static_cast<double>(sizes[1]) / total, 0.65, 0.01);
  EXPECT_NEAR(form.Panels().GraphShare(), 0.65, 0.01);
}

// The four chart positions put the chart and the display panel in order along the splitter;
// above or below, the display panel gets 0.65 of the space, beside it 0.5; a share is never
// measured from collapsed areas.
TEST_F(MainWindowCommandsTest, ChartPositionsAndTheDisplayShare) {
  TMainForm& form = *m_pForm;
  form.setWindowState(Qt::WindowNoState);
  form.resize(1000, 700);
  form.show();
  QTest::qWait(50);
  struct Case {
    QAction* item;
    Qt::Orientation orientation;
    bool chartFirst;
    float share;
  };
  const Case cases[] = {{form.bottom1, Qt::Vertical, false, 0.65f},
                        {form.bottom1, Qt::Vertical, false, 0.65f},
                        {form.left1, Qt::Horizontal, true, 0.5f},
                        {form.right1, Qt::Horizontal, false, 0.5f},
                        {form.top1, Qt::Vertical, true, 0.65f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item->text().toStdString());
    c.item->trigger();
    EXPECT_TRUE(c.item->isChecked());
    EXPECT_EQ(form.Splitter1->orientation(), c.orientation);
    EXPECT_EQ(form.Splitter1->indexOf(form.ScrollBox1), c.chartFirst ? 0 : 1);
    // The measured share is the set one, within a pixel of the splitter's space.
    EXPECT_NEAR(form.Panels().GraphShare(), c.share, 0.01);
    const QList<int> sizes = form.Splitter1->sizes();
    const int graph = sizes[form.Splitter1->indexOf(form.BigGraphPanel)];
    const int total = sizes[0] + sizes[1] + form.Splitter1->handleWidth();
    EXPECT_NEAR(static_cast<double>(graph) / total, c.share, 0.01);
  }
  // Collapsed areas: the share stays a number and stays what it was.
  const float before = form.Panels().GraphShare();
  form.Splitter1->setSizes({0, 0});
  form.Panels().SaveSplitRatio();
  EXPECT_FALSE(std::isnan(form.Panels().GraphShare()));
  EXPECT_EQ(form.Panels().GraphShare(), before);
  // Both displays hidden: the panel goes and the chart has the window.
  form.Oscilloscope1->trigger();
  form.Spectrum1->trigger();
  EXPECT_FALSE(form.BigGraphPanel->isVisible());
  EXPECT_FALSE(std::isnan(form.Panels().GraphShare()));
  form.Oscilloscope1->trigger();
  EXPECT_TRUE(form.BigGraphPanel->isVisible());
  // The Pause tool button and then the Pause menu item: both unchecked, Pause off.
  QTest::mouseClick(form.PauseToolButton, Qt::LeftButton);
  EXPECT_TRUE(HistoryState().m_bPauseMode.load());
  form.PauseMenuItem->trigger();
  EXPECT_FALSE(form.PauseMenuItem->isChecked());
  EXPECT_FALSE(form.PauseToolButton->isChecked());
  EXPECT_FALSE(HistoryState().m_bPauseMode.load());
  // The tool bar, the palette and the palette beside the tool bars.
  form.VisToolbar->trigger();
  EXPECT_FALSE(form.ButtonToolBar->isVisible());
  form.VisToolbar->trigger();
  EXPECT_TRUE(form.ButtonToolBar->isVisible());
  form.Palletteattop1->trigger();
  EXPECT_TRUE(form.Panels().PaletteAtTop());
  QTest::qWait(20);
  EXPECT_EQ(form.PaletteToolBar->y(), form.ButtonToolBar->y()) << "on the tool bars' row";
  form.Palletteattop1->trigger();
  QTest::qWait(20);
  EXPECT_GT(form.PaletteToolBar->y(), form.ButtonToolBar->y());
  form.Chart1->trigger();
  EXPECT_FALSE(form.ScrollBox1->isVisible());
  form.Chart1->trigger();
}

// The palette band dragged by its handle onto the tool bars' row and back onto a row of its own,
// as a person drags it: the palette-at-top item follows.
TEST_F(MainWindowCommandsTest, DraggingThePaletteBandMovesItOntoAndOffTheToolBarRow) {
  TMainForm& form = *m_pForm;
  form.setWindowState(Qt::WindowNoState);
  form.resize(1800, 700);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QToolBar* palette = form.PaletteToolBar;
  ASSERT_GT(palette->y(), form.ButtonToolBar->y());
  ASSERT_FALSE(form.Palletteattop1->isChecked());
  // The handle lies left of the palette's icons. Typed into the window as a person drags: the
  // drag leaves the band's row first (a drag along the row only slides the band in it), then
  // ends where the window's point lies.
  QWindow* window = form.windowHandle();
  auto drag = [&](const QPoint& to) {
    const QPoint from = palette->mapTo(&form, QPoint(form.PalettePanel->x() - 5, palette->height() / 2));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    const QPoint away = from + QPoint(0, from.y() > to.y() ? -palette->height() : palette->height());
    QTest::mouseMove(window, away);
    for (int step = 1; step <= 10; ++step) QTest::mouseMove(window, away + (to - away) * step / 10);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
    // The window animates the band into its place.
    QTest::qWait(400);
  };
  // Onto the tool bars' row, just right of the button bar's buttons (the last band of a row
  // stretches to the window's edge).
  const QRect buttons(form.ButtonToolBar->mapTo(&form, QPoint(0, 0)), form.ButtonToolBar->sizeHint());
  drag(QPoint(buttons.right() + 40, buttons.center().y()));
  EXPECT_EQ(palette->y(), form.ButtonToolBar->y()) << "on the tool bars' row";
  EXPECT_TRUE(form.Palletteattop1->isChecked());
  EXPECT_TRUE(form.Panels().PaletteAtTop());
  // Below the tool bars' row again: a row of its own, the item unticked.
  drag(QPoint(buttons.right() + 40, buttons.bottom() + 20));
  EXPECT_GT(palette->y(), form.ButtonToolBar->y());
  EXPECT_FALSE(form.Palletteattop1->isChecked());
  EXPECT_FALSE(form.Panels().PaletteAtTop());
  // The menu item still moves it.
  form.Palletteattop1->trigger();
  QTest::qWait(20);
  EXPECT_EQ(palette->y(), form.ButtonToolBar->y());
  EXPECT_TRUE(form.Panels().PaletteAtTop());
}

// Large chart: the icons grow and the chart is laid out on the large grid, and back.
TEST_F(MainWindowCommandsTest, LargeChartRelaysTheChart) {
  Insert(kSigGen, CLocation(0, 0, 0, 0), 1, true);
  Insert(kAmplify, CLocation(0, 0, 0, 1), 2);
  Settle();
  const CLocation at(0, 0, 0, 1);
  TImage* icon = m_pForm->ImageChart()->GetImage(&at);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->x(), 115);
  m_pForm->LargeChartItem->trigger();
  EXPECT_TRUE(m_pForm->LargeChart());
  EXPECT_EQ(icon->x(), 135);
  EXPECT_EQ(icon->width(), 29);
  m_pForm->LargeChartItem->trigger();
  EXPECT_EQ(icon->x(), 115);
  EXPECT_EQ(icon->width(), 23);
}

// A connector painted while the drawn chart steps after the engine leaves out its lines, which
// the repaint after the step draws.
TEST_F(MainWindowCommandsTest, ConnectorLinesWaitForTheEndOfAReplayStep) {
  TBetterBevel* connector = GeneratorIntoAmplify();
  // Black pixels on the connector's middle column (its channel lines cross it).
  const auto lines = [connector] {
    const QImage picture = connector->grab().toImage();
    int n = 0;
    for (int y = 0; y < picture.height(); ++y) n += picture.pixelColor(picture.width() / 2, y) == QColor(Qt::black);
    return n;
  };
  ASSERT_GT(lines(), 0);
  int during = -1;
  test::ReflectionStandIn reflection(*m_pForm, [&](CChange* change, bool undo) {
    m_pForm->ReflectChange(change, undo);
    if (during < 0) during = lines();
  });
  Insert(kEcho, CLocation(0, 0, 0, 2), 2);
  Settle();
  reflection.m_Reflect = nullptr;
  EXPECT_EQ(during, 0) << "painted during the step";
  EXPECT_GT(lines(), 0) << "painted after it";
}

// The connector popup's Analyse records the analysis: the engine analyses the component there,
// the marker turns from grey to aqua once the engine has it, and Analyse on the analysed
// connector ends it.
TEST_F(MainWindowCommandsTest, AnalyseOnAConnectorFeedsTheDisplays) {
  TBetterBevel* connector = GeneratorIntoAmplify();
  const CLocation at(0, 0, 0, 1);
  m_pForm->ConnectorPopup(connector, QPoint(5, 5));
  EXPECT_TRUE(m_pForm->Analyse1->isEnabled());
  EXPECT_FALSE(m_pForm->Analyse1->isChecked());
  m_pForm->PopupMenu2->hide();
  // Paused, the drawn chart shows the analysis before the engine has it: a grey marker.
  m_pForm->PauseMenuItem->trigger();
  m_pForm->Analyse1->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_pForm->DrawnState().m_pAnalysedConnector == connector; }, 3000));
  EXPECT_EQ(EngineState().m_pAnalysed.load(), nullptr);
  EXPECT_FALSE(m_pForm->Painter().m_bAnalysedConfirmed);
  EXPECT_EQ(connector->grab().toImage().pixelColor(12, connector->height() / 2 + 1), ToQColor(clBtnFace));
  // Going on, the engine analyses the amplify's input and the marker turns aqua.
  m_pForm->PauseMenuItem->trigger();
  Settle();
  EXPECT_EQ(EngineState().m_pAnalysed.load(), m_pForm->ComponentChart()->GetComponent(&at));
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_pForm->Painter().m_bAnalysedConfirmed; }, 2000));
  const QImage picture = connector->grab().toImage();
  EXPECT_EQ(picture.pixelColor(12, connector->height() / 2 + 1), ToQColor(CChartPainter::kAqua));
  // The two channel lines at a third and two thirds of the connector's height, in black.
  const int yStep = connector->height() / 3;
  for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(picture.pixelColor(connector->width() - 3, (ch + 1) * yStep), QColor(Qt::black));

  m_pForm->ConnectorPopup(connector, QPoint(5, 5));
  EXPECT_TRUE(m_pForm->Analyse1->isChecked());
  m_pForm->PopupMenu2->hide();
  m_pForm->Analyse1->trigger();
  Settle();
  EXPECT_EQ(m_pForm->DrawnState().m_pAnalysedConnector, nullptr);
  EXPECT_EQ(EngineState().m_pAnalysed.load(), nullptr);
}

// Pictures a person would look at: the tutorial chart on the small and the large grid with its
// analysis point feeding both displays, a chart with every component type, and the palette.
TEST_F(MainWindowCommandsTest, PicturesOfTheDrawnChart) {
  // The real displays for this test.
  m_pForm.reset();
  ClearHistory();
  MainFormServices().CreateDisplays = nullptr;
  m_pForm = std::make_unique<TMainForm>();
  TMainForm& form = *m_pForm;
  form.setWindowState(Qt::WindowNoState);
  form.resize(1200, 760);
  form.show();
  form.Timer1Timer();
  ASSERT_TRUE(form.OpenChartFile(TARVEX_TUTORIAL_CHART, true));
  Settle();
  ASSERT_NE(form.DrawnState().m_pAnalysedConnector, nullptr) << "the tutorial chart opens with an analysis point";
  EXPECT_TRUE(form.CommentLabel->isVisible()) << "the chart's own comment";
  EXPECT_EQ(form.ImageChart()->m_pGroups->Count(), 1);
  // The engine analyses the loudspeaker's input, and the displays receive the signal.
  EXPECT_NE(EngineState().m_pAnalysed.load(), nullptr);
  QTest::qWait(1500);
  if (form.ScopeForm() != nullptr) {
    EXPECT_GT(form.ScopeForm()->Scope()->ShownCount(), 0);
  }
  Save(&form, "tutorial-chart-small");
  form.LargeChartItem->trigger();
  Save(&form, "tutorial-chart-large");
  form.LargeChartItem->trigger();
  // The chart itself, its icons and the chart's own comment, with the editor windows and the
  // device's failure message put away.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != &form && w->isVisible()) w->hide();
  Save(form.ScrollBox1, "tutorial-chart-opened");
  ASSERT_NE(form.CloseChart(true), 2);

  // Every type once: each source starts a series of its own, followed by the other types in
  // turn, six icons to a series.
  const CompType types[] = {kCardIn, kReadFile, kSigGen, kAmplify, kLFFilter, kFilter, kCxFilter, kLimiter,
                            kMute, kCompressor, kExpander, kDelay, kEcho, kFork, kAverage, kAdd,
                            kDifference, kAmpMod, kBalance, kSwap, kVst, kCardOut, kWriteFile};
  std::uint16_t group = 0, index = 0;
  for (CompType type : types) {
    if (index == 6 || (NumInputs(type) == 0 && index != 0)) ++group, index = 0;
    Insert(type, CLocation(group, 0, 0, index), NumInputs(type) == 1 ? 2 : 1, index == 0);
    ++index;
  }
  Settle();
  // The displays hidden: the chart has the window.
  form.Oscilloscope1->trigger();
  form.Spectrum1->trigger();
  int icons = 0;
  for (CChartIterator<CImageChart> it(*form.ImageChart()); !it.Done(); it.Next()) ++icons;
  EXPECT_EQ(icons, 23);
  Save(form.ScrollBox1, "every-component-type");
  Save(form.PalettePanel, "palette");
}

}  // namespace
}  // namespace tarvex
