// The chart editor driven by real mouse events on the real main window, offscreen, with the real
// engine: components dragged from the palette onto the panel and onto connectors, series linked
// by dragging from one connector to another, icons deleted through their popup menu. Each edit
// records exactly its modifications, the engine's chart and the drawn chart follow, Undo gives
// back both exactly as they were and Redo gives the edit again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTemporaryDir>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChartMouseFixture.h"
#include "support/ChangeText.h"
#include "support/ChartMouseDriving.h"
#include "support/ArtefactPath.h"
#include "support/GuiTestApp.h"
#include "componentwindows/TComponentForm.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CreateSettings.h"
#include "mainwindow/CIconForms.h"
#include "widgets/TDrawingPanel.h"
#include "mainwindow/CChartDump.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CChartMouse.h"
#include "componentwindows/TComponentForm.h"
#include "mainwindow/TMainForm.h"

namespace tarvex {
namespace {

using test::Describe;
using test::PicturePath;

class ChartMouseTest : public test::ChartMouseFixture {
 protected:
  // Drops each type from the palette, the first at the panel's top left, the others on empty
  // places, each in a group of its own.
  void DropApart(std::initializer_list<CompType> types) {
    bool first = true;
    for (const CompType type : types) {
      DragFromPalette(type, first ? QPoint(60, 60) : EmptyPoint());
      Settle();
      first = false;
    }
  }
};

using Lines = std::vector<std::string>;

TEST_F(ChartMouseTest, DropsConnectionsAndDeletionsByMouse) {
  // A generator on the empty panel starts the chart, analysed at its output, at 22050 Hz.
  Edit("generator on the empty panel", [&] { DragFromPalette(kSigGen, QPoint(300, 150)); },
       {"Ins 16 0/0/0/0/0 ch1 +", "Analyse 127/0/0/0/0->0/0/0/1/0 +", "Rate 0/0/0/0/0 0->22050"});
  // The sound-card input and output may be used once per chart: dropping one disables its icon.
  Edit("compressor on the generator's output", [&] {
    DragFromPalette(kCompressor, ConnectorAt(CLocation(0, 0, 0, 1))->geometry().center());
  }, {"Ins 27 0/0/0/1/0 ch2"});
  Edit("filter between generator and compressor", [&] {
    DragFromPalette(kFilter, ConnectorAt(CLocation(0, 0, 0, 1))->geometry().center());
  }, {"Ins 21 0/0/0/1/0 ch2"});
  Edit("write file on the trailing connector", [&] {
    DragFromPalette(kWriteFile, ConnectorAt(CLocation(0, 0, 0, 3))->geometry().center());
  }, {"Ins 18 0/0/0/3/0 ch1"});
  // Refused: a generator on a two-channel connector between icons; a second write file on
  // the now disabled trailing connector records nothing (the icon goes on the panel instead).
  Edit("generator between two icons", [&] {
    DragFromPalette(kSigGen, ConnectorAt(CLocation(0, 0, 0, 2))->geometry().center());
  }, {});
  // An amplify on the empty panel: a new group, one channel, no rate.
  Edit("amplify on the empty panel", [&] { DragFromPalette(kAmplify, EmptyPoint()); }, {"Ins 19 1/0/0/0/0 ch1"});
  Edit("card input on the empty panel", [&] { DragFromPalette(kCardIn, EmptyPoint()); },
       {"Ins 14 2/0/0/0/0 ch1 +", "Rate 2/0/0/0/0 0->22050"});
  EXPECT_FALSE(Palette(kCardIn)->isEnabled());
  m_pForm->Undo1Click();
  Settle();
  EXPECT_TRUE(Palette(kCardIn)->isEnabled());
  // A disabled palette icon starts no drag.
  m_pForm->Redo1Click();
  Settle();
  const int recorded = HistoryState().m_ChangeList.Count();
  DragFromPalette(kCardIn, EmptyPoint());
  Settle();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), recorded);

  // Linking the card input's output (upper channel) to the amplify's input: the amplify's group
  // takes the rate first. Reverse drags record the same link.
  Edit("card input to amplify", [&] {
    DragConnection(ConnectorAt(CLocation(2, 0, 0, 1)), 0, ConnectorAt(CLocation(1, 0, 0, 0)), 0);
  }, {"Rate 1/0/0/0/0 0->22050 +", "Connect 2/0/0/1/0->1/0/0/0/0"});
}

// A stereo generator split into two mono branches that an add joins again: links dragged both
// ways, a link refused as a cycle, a link cut from the connector menu, icons deleted from the
// icon menu (first, last, one linked on both sides), each undone and redone.
TEST_F(ChartMouseTest, LinksCutsAndDeletionsByMouse) {
  DropApart({kSigGen, kAmplify, kAmplify, kAdd});
  Edit("generator upper channel to the first amplify", [&] {
    DragConnection(OutputEnd(kSigGen), 0, InputEnd(kAmplify, 0), 0);
  }, {"Rate 1/0/0/0/0 0->22050 +", "Connect 0/0/0/1/0->1/0/0/0/0"});
  Edit("second amplify's input dragged to the generator's lower channel", [&] {
    DragConnection(InputEnd(kAmplify, 1), 0, OutputEnd(kSigGen), 1);
  }, {"Rate 1/0/0/0/0 0->22050 +", "Connect 0/0/0/1/1->1/0/0/0/0"});
  Edit("first amplify to the add's upper input", [&] {
    DragConnection(OutputEnd(kAmplify, 0), 0, InputEnd(kAdd), 0);
  }, {"Rate 1/0/0/0/0 0->22050 +", "Connect 0/0/1/1/0->1/0/0/0/0"});
  Edit("the add's output into its own lower input: a cycle", [&] {
    DragConnection(OutputEnd(kAdd), 0, InputEnd(kAdd), 1);
  }, {});
  Edit("second amplify to the add's lower input", [&] {
    DragConnection(OutputEnd(kAmplify, 1), 0, InputEnd(kAdd), 1);
  }, {"Connect 0/0/2/1/0->0/0/3/0/1"});
  Edit("cut the add's lower input", [&] { DisconnectByMenu(InputEnd(kAdd), 1); },
       {"Disconnect 0/0/2/1/0->0/0/3/0/1"});
  Edit("link the second amplify again", [&] {
    DragConnection(InputEnd(kAdd), 1, OutputEnd(kAmplify, 1), 0);
  }, {"Connect 0/0/2/1/0->0/0/3/0/1"});
  // A lone icon linked on both sides loses one link per drawn disconnection, then goes; one
  // Undo takes the whole deletion back.
  Edit("delete the second amplify, linked on both sides", [&] {
    DeleteByMenu(Icon(kAmplify, 1));
    SettleDeletion();
  }, {"Disconnect 0/0/0/1/1->0/0/2/0/0 +", "Disconnect 0/0/0/1/0->1/0/2/0/1 order 0 1 3 moved 2 +",
       "Rate 0/0/0/1/0 22050->0 +", "Del 19 0/0/0/0/0 ch1 new"});
  Edit("delete the add, linked on one side", [&] {
    DeleteByMenu(Icon(kAdd));
    SettleDeletion();
  }, {"Disconnect 0/0/1/1/0->1/0/0/0/0 order 2 moved 0 +", "Rate 1/0/0/0/0 22050->0 +", "Del 33 1/0/0/0/0 ch1 new"});
  // The generator, first in its series and the sub-group's only rate-bound icon, analysed at
  // its output: the analysis point goes, the link goes, the rate goes, then the generator.
  Edit("delete the generator", [&] {
    DeleteByMenu(Icon(kSigGen));
    SettleDeletion();
  }, {"Analyse 0/0/0/1/0->127/0/0/0/0 +", "Disconnect 0/0/0/1/0->1/0/0/0/0 order 1 moved 0 +",
       "Rate 1/0/0/0/0 22050->0 +", "Rate 0/0/0/0/0 22050->0 +", "Del 16 0/0/0/0/0 ch1 new"});
}

// An add fed on its lower input by another series, with an amplify after it in its own series:
// cutting the link between the add and that amplify moves only the amplify into a new group,
// and Undo joins it back. The series feeding the add stays where it is, and is no part of the
// moving part the modification records.
TEST_F(ChartMouseTest, CuttingTheLinkAfterAMixerFedFromAnotherSeriesIsUndone) {
  DragFromPalette(kAmplify, QPoint(60, 60));
  Settle();
  DragFromPalette(kAdd, EmptyPoint());
  Settle();
  DragFromPalette(kAmplify, OutputEnd(kAdd)->geometry().center());
  Settle();
  DragConnection(OutputEnd(kAmplify, 0), 0, InputEnd(kAdd), 1);
  Settle();
  ASSERT_EQ(SeriesOf(Icon(kAdd))->m_pItems->Count(), 2);
  ASSERT_EQ(SeriesOf(Icon(kAdd))->m_pSource[1], SeriesOf(Icon(kAmplify, 0)));
  Edit("cut between the add and the amplify after it", [&] { DisconnectByMenu(InputEnd(kAmplify, 1), 0); },
       {"Disconnect 0/0/1/1/0->1/0/0/0/0 order moved 0"});
}

// Two amplifies feeding an add, the second-standing one on its upper input; a third amplify
// linked into that one merges the two series, and the add's sub-group follows it. Undo puts the
// merged amplify's series back at its own place, second, in the engine and in the drawing, so
// that Redo links the same two again.
TEST_F(ChartMouseTest, LinkingIntoTheSecondSeriesOfASubGroupIsUndoneInPlace) {
  DropApart({kAmplify, kAmplify, kAdd, kAmplify});
  TImage* first = Icon(kAmplify, 0);
  TImage* second = Icon(kAmplify, 1);
  TImage* third = Icon(kAmplify, 2);
  DragConnection(SeriesOf(second)->m_pTrailingConnector, 0, InputEnd(kAdd), 0);
  Settle();
  DragConnection(SeriesOf(first)->m_pTrailingConnector, 0, InputEnd(kAdd), 1);
  Settle();
  ASSERT_EQ(SeriesOf(Icon(kAdd))->m_pSource[0], SeriesOf(second));
  ASSERT_EQ(Icon(kAmplify, 1), second) << "the second amplify stands second in its sub-group";
  Edit("the third amplify into the second", [&] {
    DragConnection(SeriesOf(third)->m_pTrailingConnector, 0, second->Tag->m_pConnector, 0);
  }, {"Connect 1/0/0/1/0->0/0/1/0/0"});
  EXPECT_EQ(Icon(kAmplify, 0), third);
  EXPECT_EQ(Icon(kAmplify, 1), second) << "merged behind the third";
}

// A connector highlighted by the mouse and then deleted by a drawn change (here Undo of its
// icon) leaves nothing behind for the next drop's clearing of the highlights to reach.
TEST_F(ChartMouseTest, AHighlightedConnectorDeletedByAChangeIsForgotten) {
  DragFromPalette(kSigGen, QPoint(60, 60));
  Settle();
  DragFromPalette(kAmplify, EmptyPoint());
  Settle();
  TBetterBevel* free = OutputEnd(kAmplify);
  QTest::mouseMove(free, Centre(free) + QPoint(1, 0));
  QTest::mouseMove(free, Centre(free));  // red: a free end under the mouse
  m_pForm->Undo1Click();
  Settle();
  ASSERT_EQ(Icon(kAmplify), nullptr);
  // A drag from the generator's output dropped on the empty panel.
  TBetterBevel* from = OutputEnd(kSigGen);
  QTest::mouseMove(from, Centre(from) + QPoint(1, 0));
  QTest::mouseMove(from, Centre(from));
  QTest::mousePress(from, Qt::LeftButton, {}, Centre(from));
  QTest::mouseMove(Panel(), EmptyPoint());
  QTest::mouseRelease(Panel(), Qt::LeftButton, {}, EmptyPoint());
  Settle();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 3);
  EXPECT_EQ(m_pForm->ChartMouse().ChannelColour(from, 0), kBlack);
}

// Closing the chart in the middle of a connection drag, with a connector highlighted, leaves no
// drag, highlight or pending deletion pointing into the chart just emptied.
TEST_F(ChartMouseTest, ClosingTheChartEndsEveryDragAndPendingEdit) {
  DragFromPalette(kAmplify, QPoint(80, 80));
  Settle();
  TBetterBevel* from = OutputEnd(kAmplify);
  const QPoint start = Centre(from);
  QTest::mouseMove(from, start + QPoint(1, 0));
  QTest::mouseMove(from, start);
  QTest::mousePress(from, Qt::LeftButton, {}, start);
  QTest::mouseMove(Panel(), from->geometry().center() + QPoint(40, 40));
  ASSERT_TRUE(m_pForm->ChartMouse().m_bDragging);
  EXPECT_EQ(m_pForm->CloseChart(true), 7);
  const CChartMouse& mouse = m_pForm->ChartMouse();
  EXPECT_FALSE(mouse.m_bDragging);
  EXPECT_EQ(mouse.m_pDragStart, nullptr);
  EXPECT_EQ(mouse.m_pHighlighted, nullptr);
  EXPECT_EQ(mouse.m_LineColour, -1);
  EXPECT_EQ(m_pForm->ChartEditor().PendingIcon(), nullptr);
  // The release that follows records nothing and a new chart starts as usual.
  QTest::mouseRelease(Panel(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);
  DragFromPalette(kAmplify, QPoint(80, 80));
  Settle();
  EXPECT_EQ(RecordedSince(0), (Lines{"Ins 19 0/0/0/0/0 ch1 +", "Analyse 127/0/0/0/0->0/0/0/1/0"}));
}

// Hover colours: a free end red, a linked end light blue with the other end of its link; while
// a connection drag runs, an allowed target channel red and a refused one black.
TEST_F(ChartMouseTest, ConnectorsShowWhatAPressWouldDo) {
  DragFromPalette(kSigGen, QPoint(60, 60));
  Settle();
  DragFromPalette(kAmplify, EmptyPoint());
  Settle();
  DragFromPalette(kAmplify, EmptyPoint());
  Settle();
  DragConnection(OutputEnd(kSigGen), 0, InputEnd(kAmplify, 0), 0);
  Settle();
  QTest::mouseMove(Panel(), EmptyPoint());
  const CChartMouse& mouse = m_pForm->ChartMouse();
  auto hover = [&](TBetterBevel* connector, int channel) {
    const QPoint at = Centre(connector, channel);
    QTest::mouseMove(connector, at + QPoint(1, 0));
    QTest::mouseMove(connector, at);
  };
  TBetterBevel* generatorOut = OutputEnd(kSigGen);
  hover(generatorOut, 1);  // the lower channel is free
  EXPECT_EQ(mouse.ChannelColour(generatorOut, 1), kRed);
  EXPECT_TRUE(mouse.m_bFreeEnd);
  hover(InputEnd(kAmplify, 0), 0);  // linked: both ends of the link light blue
  EXPECT_EQ(mouse.ChannelColour(InputEnd(kAmplify, 0), 0), kLightBlue);
  EXPECT_EQ(mouse.ChannelColour(generatorOut, 0), kLightBlue);
  EXPECT_TRUE(mouse.m_bConnected);
  QTest::mouseMove(Panel(), EmptyPoint());

  // A drag from the second amplify's output: onto the first amplify's linked input refused
  // (black), onto its own input refused (a cycle), onto nothing black.
  const int recorded = HistoryState().m_ChangeList.Count();
  TBetterBevel* from = OutputEnd(kAmplify, 1);
  hover(from, 0);
  QTest::mousePress(from, Qt::LeftButton, {}, Centre(from));
  auto dragOver = [&](TBetterBevel* target) {
    const QPoint at = target->mapTo(Panel(), Centre(target));
    QTest::mouseMove(Panel(), at - QPoint(1, 0));
    QTest::mouseMove(Panel(), at);
  };
  dragOver(InputEnd(kAmplify, 0));
  EXPECT_FALSE(mouse.m_bConnectionAllowed);
  EXPECT_EQ(mouse.m_LineColour, kBlack);
  dragOver(InputEnd(kAmplify, 1));
  EXPECT_FALSE(mouse.m_bConnectionAllowed);
  EXPECT_EQ(mouse.ChannelColour(InputEnd(kAmplify, 1), 0), kBlack);
  QTest::mouseRelease(Panel(), Qt::LeftButton, {}, InputEnd(kAmplify, 1)->mapTo(Panel(), Centre(InputEnd(kAmplify, 1))));
  Settle();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), recorded);
  // From the generator's free lower channel onto the second amplify's input: red, allowed.
  hover(generatorOut, 1);
  QTest::mousePress(generatorOut, Qt::LeftButton, {}, Centre(generatorOut, 1));
  dragOver(InputEnd(kAmplify, 1));
  EXPECT_TRUE(mouse.m_bConnectionAllowed);
  EXPECT_EQ(mouse.m_LineColour, kRed);
  EXPECT_EQ(mouse.ChannelColour(InputEnd(kAmplify, 1), 0), kRed);
  QTest::mouseRelease(Panel(), Qt::LeftButton, {}, InputEnd(kAmplify, 1)->mapTo(Panel(), Centre(InputEnd(kAmplify, 1))));
  Settle();
  EXPECT_EQ(RecordedSince(recorded), (Lines{"Rate 1/0/0/0/0 0->22050 +", "Connect 0/0/0/1/1->1/0/0/0/0"}));
  EXPECT_EQ(mouse.ChannelColour(InputEnd(kAmplify, 1), 0), kBlack);
}

// What a person sees: on a real X server the screen's pixels, offscreen the window's rendering.
QImage Shoot(QWidget* window) {
  if (QGuiApplication::platformName() != "xcb") return window->grab().toImage();
  QTest::qWait(200);
  return window->screen()->grabWindow(window->winId()).toImage();
}

// Generator -> compressor -> nine-band filter -> write file, and an amplify forked into the two
// inputs of an add, built by mouse alone; saved, closed and opened again, the engine's chart,
// the drawing and the history are the same. Pictures of the chart and of a connection drag
// are kept as artefacts.
TEST_F(ChartMouseTest, AChartBuiltByMouseIsSavedAndOpenedAgain) {
  // Each insertion shows its editor window; on a real X server without a window manager they
  // would stand over the chart and take the drags, so they are put out of the way.
  const auto settle = [this] {
    Settle();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != m_pForm.get() && w->isVisible() && qobject_cast<TComponentForm*>(w) != nullptr) w->hide();
  };
  DragFromPalette(kSigGen, QPoint(60, 60));
  settle();
  DragFromPalette(kCompressor, OutputEnd(kSigGen)->geometry().center());
  settle();
  DragFromPalette(kFilter, OutputEnd(kSigGen)->geometry().center());
  settle();
  DragFromPalette(kWriteFile, OutputEnd(kSigGen)->geometry().center());
  settle();
  DragFromPalette(kAmplify, EmptyPoint());
  settle();
  DragFromPalette(kFork, OutputEnd(kAmplify)->geometry().center());
  settle();
  DragFromPalette(kAdd, EmptyPoint());
  settle();
  DragConnection(OutputEnd(kFork), 0, InputEnd(kAdd), 0);
  settle();
  DragConnection(InputEnd(kAdd), 1, OutputEnd(kFork), 1);
  settle();
  QTest::mouseMove(Panel(), EmptyPoint());
    EXPECT_EQ(RecordedSince(0),
            (Lines{"Ins 16 0/0/0/0/0 ch1 +", "Analyse 127/0/0/0/0->0/0/0/1/0 +", "Rate 0/0/0/0/0 0->22050",
                   "Ins 27 0/0/0/1/0 ch2", "Ins 21 0/0/0/2/0 ch2", "Ins 18 0/0/0/3/0 ch1", "Ins 19 1/0/0/0/0 ch1",
                   "Ins 31 1/0/0/1/0 ch1", "Ins 33 2/0/0/0/0 ch1",
                   "Connect 1/0/0/2/0->2/0/0/0/0", "Connect 1/0/0/2/1->1/0/1/0/1"}));
  const QImage chart = Shoot(m_pForm.get());
  EXPECT_TRUE(chart.save(QString::fromStdString(PicturePath("chart-built-by-mouse"))));

  // A connection drag from the amplify's free input, caught before its release.
  TBetterBevel* from = InputEnd(kAmplify);
  const QPoint start = Centre(from);
  QTest::mouseMove(from, start + QPoint(1, 0));
  QTest::mouseMove(from, start);
  QTest::mousePress(from, Qt::LeftButton, {}, start);
  const QPoint dragAt = from->geometry().center() + QPoint(60, 70);
  QCursor::setPos(Panel()->mapToGlobal(dragAt));  // on a real X server the pointer stays there
  QTest::mouseMove(Panel(), dragAt);
  EXPECT_TRUE(m_pForm->ChartMouse().m_bDragging);
  EXPECT_TRUE(Shoot(m_pForm.get()).save(QString::fromStdString(PicturePath("connection-drag"))));
  QTest::mouseRelease(Panel(), Qt::LeftButton, {}, dragAt);
  Settle();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 11);  // a drag dropped on no connector records nothing

  const std::string dumps = Dumps();
  const Lines history = HistoryAsSaved();
  QTemporaryDir folder;
  const std::string path = folder.filePath("by mouse.trx").toStdString();
  ASSERT_TRUE(m_pForm->WriteChartFile(path));
  EXPECT_EQ(m_pForm->CloseChart(true), 7);
  Settle();
  EXPECT_EQ(DumpDrawnChart(*m_pForm), "");
  ASSERT_TRUE(m_pForm->OpenChartFile(path, true));
  Settle();
  EXPECT_EQ(Dumps(), dumps);
  EXPECT_EQ(HistoryAsSaved(), history);
}

// Undoing a step forward takes the engine back again without changing the list: the drawn chart
// follows it back, the analysis marker with it.
// Three components dropped one after another into one series: each window opens right of and
// below its own icon, none over the main window's menu or tool bars, none on another, all on the
// screen; a window the user moved stays where it was put when the next icon comes.
TEST_F(ChartMouseTest, NewWindowsOpenBesideTheirIconsClearOfTheBars) {
  m_pForm->move(0, 0);
  DragFromPalette(kSigGen, QPoint(60, 60));
  Settle();
  DragFromPalette(kAmplify, OutputEnd(kSigGen)->geometry().center());
  Settle();
  DragFromPalette(kDelay, OutputEnd(kAmplify)->geometry().center());
  Settle();
  const QRect screen = m_pForm->screen()->availableGeometry();
  std::vector<QRect> bars;
  for (const QToolBar* bar : {m_pForm->MenuToolBar, m_pForm->ButtonToolBar, m_pForm->PaletteToolBar})
    if (bar->isVisible()) bars.emplace_back(bar->mapToGlobal(QPoint(0, 0)), bar->size());
  ASSERT_FALSE(bars.empty());
  std::vector<QRect> places;
  for (CompType type : {kSigGen, kAmplify, kDelay}) {
    SCOPED_TRACE(int(type));
    TImage* icon = Icon(type);
    TComponentForm* window = IconForm(TMainForm::GetImageInfo(icon));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const QRect place = window->frameGeometry();
    const QPoint iconAt = icon->mapToGlobal(QPoint(0, 0));
    EXPECT_TRUE(screen.contains(place)) << place.x() << "," << place.y() << " on " << screen.width() << "x" << screen.height();
    for (const QRect& bar : bars) EXPECT_FALSE(place.intersects(bar)) << place.y() << " over a bar ending at " << bar.bottom();
    // Right of and below the icon, unless the screen's edge pushed it back; where an earlier
    // window stands there, further down and right, clear of it.
    const bool beside = std::none_of(places.begin(), places.end(), [&](const QRect& other) {
      return other.intersects(QRect(iconAt + QPoint(300, 50), place.size()));
    });
    if (place.right() < screen.right() && beside) {
      EXPECT_EQ(place.x(), iconAt.x() + 300);
    }
    EXPECT_GT(place.y(), iconAt.y());
    for (const QRect& other : places) EXPECT_FALSE(place.intersects(other)) << "one window on another";
    places.push_back(place);
  }
  // A window moved by the user keeps its place when the chart grows.
  TComponentForm* delay = IconForm(TMainForm::GetImageInfo(Icon(kDelay)));
  delay->move(screen.left() + 5, screen.bottom() - delay->height() - 5);
  const QPoint moved = delay->pos();
  DragFromPalette(kEcho, OutputEnd(kDelay)->geometry().center());
  Settle();
  EXPECT_EQ(delay->pos(), moved);
}

// A window with a remembered place opens there while it fits on the screen; one remembered off
// the screen (a larger screen, a larger font) is pushed onto it by the least amount, clear of the
// main window's bars where it came in over them.
TEST_F(ChartMouseTest, RememberedWindowPlacesAreKeptOnTheScreen) {
  m_pForm->move(0, 0);
  const QRect screen = m_pForm->screen()->availableGeometry();
  int barsBottom = screen.top();
  for (const QToolBar* bar : {m_pForm->MenuToolBar, m_pForm->ButtonToolBar, m_pForm->PaletteToolBar})
    if (bar->isVisible()) barsBottom = std::max(barsBottom, bar->mapToGlobal(QPoint(0, bar->height())).y());
  enum class Expect { Kept, RightEdge, BottomRight, TopLeftBelowBars };
  struct Case {
    const char* name;
    QPoint remembered;
    Expect expect;
  };
  const Case cases[] = {
      {"fits", QPoint(screen.left() + 23, barsBottom + 17), Expect::Kept},
      {"partly off the right edge", QPoint(screen.right() - 100, barsBottom + 17), Expect::RightEdge},
      {"wholly off below and right", QPoint(screen.right() + 400, screen.bottom() + 300), Expect::BottomRight},
      {"wholly off above and left", QPoint(screen.left() - 2000, screen.top() - 2000), Expect::TopLeftBelowBars},
  };
  int group = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CLocation at(group++, 0, 0, 0);
    Record(std::make_unique<CInsOrDel>(kAmplify, CreateSettings(kAmplify), at, false, 0, 2, true, 0, c.remembered.y(),
                                       c.remembered.x()));
    Settle();
    TImage* icon = m_pForm->ImageChart()->GetImage(&at);
    ASSERT_NE(icon, nullptr);
    TComponentForm* window = IconForm(TMainForm::GetImageInfo(icon));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const QRect place = window->frameGeometry();
    EXPECT_TRUE(screen.contains(place)) << place.x() << "," << place.y() << " " << place.width() << "x"
                                        << place.height() << " on " << screen.width() << "x" << screen.height();
    switch (c.expect) {
      case Expect::Kept:
        ASSERT_TRUE(screen.contains(QRect(c.remembered, place.size()))) << "the case's place must fit";
        EXPECT_EQ(place.topLeft(), c.remembered);
        break;
      case Expect::RightEdge:
        EXPECT_EQ(place.topLeft(), QPoint(screen.right() + 1 - place.width(), c.remembered.y()));
        break;
      case Expect::BottomRight:
        EXPECT_EQ(place.bottomRight(), screen.bottomRight());
        break;
      case Expect::TopLeftBelowBars:
        EXPECT_EQ(place.x(), screen.left());
        EXPECT_GE(place.y(), std::min(barsBottom, screen.bottom() + 1 - place.height()));
        break;
    }
    // The remembered place itself is the chart's and stays as it was recorded.
    EXPECT_EQ(TMainForm::GetImageInfo(icon)->m_EditorLeft, c.remembered.x());
    EXPECT_EQ(TMainForm::GetImageInfo(icon)->m_EditorTop, c.remembered.y());
    // Closed, so that the next case's window is not moved clear of this one.
    window->hide();
  }
}

TEST_F(ChartMouseTest, UndoneStepForwardIsDrawnBack) {
  DragFromPalette(kSigGen, QPoint(60, 60));
  Settle();
  ASSERT_EQ(RecordedSince(0), (Lines{"Ins 16 0/0/0/0/0 ch1 +", "Analyse 127/0/0/0/0->0/0/0/1/0 +", "Rate 0/0/0/0/0 0->22050"}));
  for (int step = 0; step < 2; ++step) {  // back over the rate and the analysis
    m_pForm->BackMenuItemClick();
    Settle();
  }
  const std::string back = Dumps();
  EXPECT_EQ(back.find(" analysed"), std::string::npos) << back;
  m_pForm->ForwardMenuItemClick();
  Settle();
  EXPECT_NE(Dumps(), back);
  m_pForm->Undo1Click();
  Settle();
  EXPECT_EQ(Dumps(), back);
}

// A stereo generator split into two branches that an add joins again, one branch two mono
// components in one series. A cut between those two leaves the branch joined through the add:
// the parts stay in their sub-group, whose rate stays, and the chart is saved and opened again
// as it is drawn.
TEST_F(ChartMouseTest, ACutInsideABranchJoinedFurtherDownSplitsNoSubGroup) {
  DragFromPalette(kSigGen, QPoint(60, 60));
  Settle();
  DragFromPalette(kAmplify, EmptyPoint());
  Settle();
  DragFromPalette(kDelay, OutputEnd(kAmplify)->geometry().center());
  Settle();
  DragFromPalette(kAmplify, EmptyPoint());
  Settle();
  DragFromPalette(kAdd, EmptyPoint());
  Settle();
  DragConnection(OutputEnd(kSigGen), 0, InputEnd(kAmplify, 0), 0);
  Settle();
  DragConnection(InputEnd(kAmplify, 1), 0, OutputEnd(kSigGen), 1);
  Settle();
  DragConnection(OutputEnd(kDelay), 0, InputEnd(kAdd), 0);
  Settle();
  DragConnection(OutputEnd(kAmplify, 1), 0, InputEnd(kAdd), 1);
  Settle();
  ASSERT_EQ(SeriesOf(Icon(kDelay)), SeriesOf(Icon(kAmplify, 0)));
  Edit("cut between the amplify and the delay", [&] { DisconnectByMenu(InputEnd(kDelay), 0); },
       {"Disconnect 0/0/1/1/0->0/0/2/0/0"});
  ExpectDrawnRatesOfEngine();
  EXPECT_EQ(SubGroupRates(*m_pForm->ComponentChart()), "0/0=22050 ");

  const std::string dumps = Dumps();
  QTemporaryDir folder;
  const std::string path = folder.filePath("cut branch.trx").toStdString();
  ASSERT_TRUE(m_pForm->WriteChartFile(path));
  EXPECT_EQ(m_pForm->CloseChart(true), 7);
  Settle();
  ASSERT_TRUE(m_pForm->OpenChartFile(path, true));
  Settle();
  EXPECT_EQ(Dumps(), dumps);
}

}  // namespace
}  // namespace tarvex
