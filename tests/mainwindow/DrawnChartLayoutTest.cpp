// The drawn chart on the real main window, offscreen, with the real engine: charts built by
// recorded modifications are drawn at the grid positions worked out by hand below for the small
// and the large grid; undoing each kind of modification gives back the drawing before it.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ChartWindowTest.h"
#include "support/GuiTestApp.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CTemplateSettingInfo.h"
#include "chart/CreateSettings.h"
#include "chart/TProcessingThrd.h"
#include "mainwindow/CChartDump.h"
#include "mainwindow/CChartLayout.h"
#include "mainwindow/CComponentIcons.h"
#include "mainwindow/CTimerPace.h"
#include "mainwindow/TChartConnector.h"
#include "mainwindow/TMainForm.h"
#include "support/WavBytes.h"

namespace tarvex {
namespace {

using DrawnChartLayoutTest = test::ChartWindowTest;

struct Box {
  int x, y, w, h;
};
Box Geometry(const QWidget* w) { return {w->x(), w->y(), w->width(), w->height()}; }
bool operator==(const Box& a, const Box& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
}

CImageSeries* SeriesAt(TMainForm& form, int g, int sg, int s) {
  const CLocation at(static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(sg), static_cast<std::uint16_t>(s), 0);
  return form.ImageChart()->GetSeries(&at);
}

TEST_F(DrawnChartLayoutTest, OneSeriesOnTheSmallAndTheLargeGrid) {
  Insert(kSigGen, CLocation(0, 0, 0, 0), 1, true);
  Insert(kAmplify, CLocation(0, 0, 0, 1), 2);
  Insert(kCardOut, CLocation(0, 0, 0, 2), 1);
  Settle();
  // Worked out from the grid: icon k of row r, column c at left (c + k - 1) x pitch + 55, top
  // (r - 1) x row pitch + 45; the connector in front is the icon size wide (three quarters of
  // it in front of the first icon) and stands offset above the icon; the trailing connector
  // starts at 55 - icon size + (icons + column - 1) x pitch.
  struct Case {
    bool large;
    Box icons[3];
    int connectorLeft[3], connectorWidth[3], connectorTop;
    int trailingLeft;
  };
  const Case cases[] = {
      {false, {{55, 45, 23, 23}, {115, 45, 23, 23}, {175, 45, 23, 23}}, {28, 78, 138}, {27, 37, 37}, 43, 198},
      {true, {{55, 45, 29, 29}, {135, 45, 29, 29}, {215, 45, 29, 29}}, {18, 85, 165}, {37, 50, 50}, 46, 245},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.large ? "large" : "small");
    m_pForm->SetLargeChart(c.large);
    m_pForm->LayoutChart(true);
    CImageSeries* series = SeriesAt(*m_pForm, 0, 0, 0);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->m_pItems->Count(), 3);
    EXPECT_EQ(series->m_Row, 1);
    EXPECT_EQ(series->m_Column, 1);
    for (int k = 0; k < 3; ++k) {
      const TImage* icon = series->m_pItems->Get(k);
      EXPECT_EQ(Geometry(icon), c.icons[k]) << k;
      const TBetterBevel* connector = icon->Tag->m_pConnector;
      EXPECT_EQ(connector->x(), c.connectorLeft[k]) << k;
      EXPECT_EQ(connector->width(), c.connectorWidth[k]) << k;
      EXPECT_EQ(connector->y(), c.connectorTop) << k;
    }
    // Channels: the generator has no input (its connector is disabled); amplify takes two
    // channels on its one input (27 high, "x2"); the loudspeaker's two inputs take one channel
    // each; it gives nothing, so the trailing connector is disabled.
    EXPECT_FALSE(series->m_pItems->Get(0)->Tag->m_pConnector->isEnabled());
    EXPECT_EQ(series->m_pItems->Get(1)->Tag->m_pConnector->height(), 27);
    EXPECT_EQ(series->m_pItems->Get(2)->Tag->m_pConnector->height(), 27);
    // "x2" on the one-input amplify behind its two-channel connector; none on the loudspeaker.
    const auto plain = [&](int k) {
      return series->m_pItems->Get(k)->pixmap().toImage() ==
             ComponentIcon(series->m_pItems->Get(k)->Tag->m_Type, c.large, false, 1.0).toImage();
    };
    EXPECT_FALSE(plain(1));
    EXPECT_TRUE(plain(2));
    EXPECT_EQ(series->m_pTrailingConnector->x(), c.trailingLeft);
    EXPECT_EQ(series->m_pTrailingConnector->width(), 25);
    EXPECT_FALSE(series->m_pTrailingConnector->isEnabled());
    EXPECT_EQ(series->m_OutChannels, 0);
  }
}

// A series ending in a sink gives nothing: its trailing connector is disabled and one channel
// high, whether the sink came last or a source was put in front of it (as opening a file and
// editing by hand build the same chart in different orders).
TEST_F(DrawnChartLayoutTest, ASinksTrailingConnectorIsTheSameWhateverTheOrder) {
  Insert(kWriteFile, CLocation(0, 0, 0, 0), 1, true);
  Insert(kSigGen, CLocation(0, 0, 0, 0), 1);
  Insert(kSigGen, CLocation(1, 0, 0, 0), 1, true);
  Insert(kWriteFile, CLocation(1, 0, 0, 1), 1);
  Settle();
  for (int g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    const CImageSeries* series = SeriesAt(*m_pForm, g, 0, 0);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->m_pItems->Count(), 2);
    EXPECT_EQ(series->m_OutChannels, 0);
    EXPECT_FALSE(series->m_pTrailingConnector->isEnabled());
    EXPECT_EQ(series->m_pTrailingConnector->height(), OneChannelConnectorHeight);
  }
}

// A generator in one group linked to an amplify (two channels) in another: the groups join and
// the amplify's series lies one row down, one column past the generator's last icon.
TEST_F(DrawnChartLayoutTest, ALinkBetweenGroupsOnTheSmallAndTheLargeGrid) {
  Insert(kSigGen, CLocation(0, 0, 0, 0), 1, true);
  Insert(kAmplify, CLocation(1, 0, 0, 0), 2, true);
  Connect(CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 0, 0, 0));
  Settle();
  ASSERT_EQ(m_pForm->ImageChart()->m_pGroups->Count(), 1);
  // Link x: base (target column - 1) x pitch + 37, first candidate + 3. The source's trailing
  // connector widens to reach link x + 5; the vertical line (5 wide, centred on link x) runs
  // from the connector offset below the trailing connector's bottom down to the target row's top.
  struct Case {
    bool large;
    Box sourceIcon, targetIcon, trailing, vertical;
    int linkX;
  };
  const Case cases[] = {
      // small: trailing at 55-37+60 = 78, top 43, 27 high; link x 97+3 = 100, width 105-78;
      // vertical top -2 + 70, height 45+45-70.
      {false, {55, 45, 23, 23}, {115, 90, 23, 23}, {78, 43, 27, 27}, {98, 68, 5, 20}, 100},
      // large: trailing at 55-50+80 = 85, top 46; link x 80+37+3 = 120, width 125-85;
      // vertical top 1 + 73, height 60+45-73.
      {true, {55, 45, 29, 29}, {135, 105, 29, 29}, {85, 46, 40, 27}, {118, 74, 5, 32}, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.large ? "large" : "small");
    m_pForm->SetLargeChart(c.large);
    m_pForm->LayoutChart(true);
    CImageSeries* source = SeriesAt(*m_pForm, 0, 0, 0);
    CImageSeries* target = SeriesAt(*m_pForm, 0, 0, 1);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(source->m_pTarget[0], target);
    EXPECT_EQ(source->m_Row, 1);
    EXPECT_EQ(target->m_Row, 2);
    EXPECT_EQ(target->m_Column, 2);
    EXPECT_EQ(Geometry(source->m_pItems->Get(0)), c.sourceIcon);
    EXPECT_EQ(Geometry(target->m_pItems->Get(0)), c.targetIcon);
    EXPECT_EQ(source->m_LinkX[0], c.linkX);
    EXPECT_EQ(Geometry(source->m_pTrailingConnector), c.trailing);
    ASSERT_NE(source->m_pVerticalConnectors[0], nullptr);
    EXPECT_EQ(Geometry(source->m_pVerticalConnectors[0]), c.vertical);
    EXPECT_EQ(source->m_pVerticalConnectors[1], nullptr);
  }
}

// A one-channel series linked into another series: the two become one series where the target
// takes one channel in, and stay two linked series where it takes none (a generator), in the
// engine and in the drawing alike, and the link's undo gives back the same two series in both.
TEST_F(DrawnChartLayoutTest, ALinkMergesSeriesInTheDrawingWhereTheEngineMergesThem) {
  struct Case {
    const char* name;
    CompType target;
    const char* linked;
  };
  for (const Case& c : {Case{"into a one-channel amplify", kAmplify, "0/0: 2 "},
                        Case{"into a generator", kSigGen, "0/0: 1 1 "}}) {
    SCOPED_TRACE(c.name);
    StartForm();
    Insert(kEcho, CLocation(0, 0, 0, 0), 1, true);
    Insert(c.target, CLocation(1, 0, 0, 0), 1, true);
    Connect(CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 0, 0, 1));
    Settle();
    EXPECT_EQ(SeriesLengths(*m_pForm->ComponentChart()), c.linked);
    EXPECT_EQ(SeriesLengths(*m_pForm->ImageChart()), c.linked);
    m_pForm->Undo1Click();
    Settle();
    EXPECT_EQ(SeriesLengths(*m_pForm->ComponentChart()), "0/0: 1 1/0: 1 ");
    EXPECT_EQ(SeriesLengths(*m_pForm->ImageChart()), "0/0: 1 1/0: 1 ");
    ClearHistory();
  }
}

// A fork feeding two amplifies: both targets stand in column 3; the second link's x steps aside
// from the first (160, then 160 - 6 + 3 = 154 on the small grid).
TEST_F(DrawnChartLayoutTest, TwoLinksIntoNeighbouringTargetsGetDifferentX) {
  Insert(kSigGen, CLocation(0, 0, 0, 0), 1, true);
  Insert(kFork, CLocation(0, 0, 0, 1), 1);
  Insert(kAmplify, CLocation(1, 0, 0, 0), 1, true);
  Insert(kAmplify, CLocation(2, 0, 0, 0), 1, true);
  Connect(CLocation(0, 0, 0, 2, 0), CLocation(1, 0, 0, 0, 0));
  Connect(CLocation(0, 0, 0, 2, 1), CLocation(1, 0, 0, 0, 0));
  Settle();
  CImageSeries* fork = SeriesAt(*m_pForm, 0, 0, 0);
  ASSERT_NE(fork, nullptr);
  ASSERT_NE(fork->m_pTarget[0], nullptr);
  ASSERT_NE(fork->m_pTarget[1], nullptr);
  EXPECT_EQ(fork->m_OutChannels, 2);
  EXPECT_EQ(fork->m_pTarget[0]->m_Column, 3);
  EXPECT_EQ(fork->m_pTarget[1]->m_Column, 3);
  EXPECT_EQ(fork->m_LinkX[0], 160);
  EXPECT_EQ(fork->m_LinkX[1], 154);
  EXPECT_EQ(fork->m_pTarget[0]->m_Row, 2);
  EXPECT_EQ(fork->m_pTarget[1]->m_Row, 3);
  // The second vertical line runs down to row 3: 2 x 45 + 45 - (43 + 27).
  ASSERT_NE(fork->m_pVerticalConnectors[1], nullptr);
  EXPECT_EQ(fork->m_pVerticalConnectors[1]->height(), 65);
}

// Each kind of modification, undone (Back), gives back exactly the drawing before it; done again
// (Forward), the drawing after it. The drawings are compared with every icon linked to its
// component: a file reader's settings copy takes its reading position from then on.
TEST_F(DrawnChartLayoutTest, UndoOfEachModificationGivesBackThePreviousDrawing) {
  Insert(kSigGen, CLocation(0, 0, 0, 0), 1, true);
  Insert(kFilter, CLocation(0, 0, 0, 1), 2);
  Insert(kAmplify, CLocation(1, 0, 0, 0), 2, true);
  SettleLinked();
  SetCurrentCompType(kAmplify);
  const std::unique_ptr<CSettings> volume = CreateSettings(kAmplify);
  const CLocation amplify(0, 0, 1, 0);
  struct Step {
    const char* what;
    std::function<void()> record;
  };
  const Step steps[] = {
      {"connect groups", [] { Connect(CLocation(0, 0, 0, 2, 0), CLocation(1, 0, 0, 0, 0)); }},
      {"rate", [] {
         const CLocation at(0, 0, 0, 0);
         Record(std::make_unique<CModifySRate>(&at, 0, 48000, 0, 0));
       }},
      {"analyse", [] { Record(std::make_unique<CAnalyse>(nullptr, CLocation(0, 0, 0, 1), 0, 0)); }},
      {"insert in a series", [] { Insert(kEcho, CLocation(0, 0, 1, 1), 2); }},
      {"insert at the front", [] { Insert(kLimiter, CLocation(0, 0, 0, 1), 2); }},
      {"setting", [&] { Record(std::make_unique<CModifyComp>(&amplify, 0, 0, 0, false, volume->GetInfoAt(0)->CreateChange(0.25f, 0))); }},
      {"delete", [] { Delete(kEcho, CLocation(0, 0, 1, 1), 2); }},
      {"disconnect", [] { Connect(CLocation(0, 0, 0, 3, 0), CLocation(1, 0, 0, 0, 0), true); }},
      {"insert a new group", [] { Insert(kReadFile, CLocation(2, 0, 0, 0), 1, true); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string before = DumpDrawnChart(*m_pForm);
    step.record();
    SettleLinked();
    const std::string after = DumpDrawnChart(*m_pForm);
    EXPECT_NE(after, before);
    m_pForm->BackMenuItemClick();
    SettleLinked();
    EXPECT_EQ(DumpDrawnChart(*m_pForm), before);
    m_pForm->ForwardMenuItemClick();
    SettleLinked();
    EXPECT_EQ(DumpDrawnChart(*m_pForm), after);
  }
}

// The drawn chart holds the engine's structure: the same levels, series and component types.
std::string Shape(const CImageChart& chart) {
  std::string out;
  for (CImageGroup* g : *chart.m_pGroups) {
    out += "[";
    for (CImageSubGroup* sg : *g->m_pSubGroups) {
      out += "(";
      for (CImageSeries* s : *sg->m_pSeries) {
        for (TImage* icon : *s->m_pItems) out += std::to_string(icon->Tag->m_Type) + " ";
        out += "|";
      }
      out += ")";
    }
    out += "]";
  }
  return out;
}
std::string Shape(const CComponentChart& chart) {
  std::string out;
  for (CComponentGroup* g : *chart.m_pGroups) {
    out += "[";
    for (CComponentSubGroup* sg : *g->m_pSubGroups) {
      out += "(";
      for (CComponentSeries* s : *sg->m_pSeries) {
        for (CComponent* c : *s->m_pItems) out += std::to_string(c->m_Type) + " ";
        out += "|";
      }
      out += ")";
    }
    out += "]";
  }
  return out;
}

// Modifications that do not fit the chart (as a damaged file brings them) are refused by the
// engine and passed over by the drawn chart; a cycle of links is laid out without end or
// recursion. The drawing always matches the engine's chart and the window keeps running.
TEST_F(DrawnChartLayoutTest, DamagedModificationsNeitherHangNorBreakTheDrawing) {
  Insert(kAmplify, CLocation(0, 0, 0, 0), 2, true);
  Insert(kAmplify, CLocation(1, 0, 0, 0), 2, true);
  Connect(CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 0, 0, 0));
  // Back from the second series into the first: a cycle.
  Connect(CLocation(0, 0, 1, 1, 0), CLocation(0, 0, 0, 0, 0));
  Settle();
  const CImageSeries* first = SeriesAt(*m_pForm, 0, 0, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->m_pTarget[0], nullptr);
  ASSERT_EQ(first->m_pSource[0], first->m_pTarget[0]) << "the two series feed each other";
  EXPECT_EQ(first->m_pTarget[0]->m_Row + first->m_Row, 3);
  Insert(kEcho, CLocation(9, 0, 0, 0), 1, true);
  Insert(kEcho, CLocation(0, 0, 0, 7), 1);
  Insert(kEcho, CLocation(0, 3, 0, 0), 1);
  Insert(kEcho, CLocation(0, 0, 0, 1), 3);
  SetCurrentCompType(kDelay);
  Record(std::make_unique<CInsOrDel>(kEcho, CreateSettings(kDelay), CLocation(0, 0, 0, 1), false, 0, 1, false, 0));
  Delete(kEcho, CLocation(0, 0, 5, 0), 1);
  Connect(CLocation(0, 0, 0, 1, 3), CLocation(0, 0, 1, 0, 0));
  Connect(CLocation(0, 0, 4, 1, 0), CLocation(0, 0, 9, 0, 1));
  Connect(CLocation(0, 0, 0, 1, 1), CLocation(0, 0, 0, 0, 1), true, 40);
  const CLocation missing(0, 6, 0, 0);
  Record(std::make_unique<CModifySRate>(&missing, 0, 48000, 0, 0));
  Record(std::make_unique<CAnalyse>(nullptr, CLocation(0, 0, 8, 3), 0, 0));
  Insert(kSigGen, CLocation(0, 0, 0, 0), 1);  // a source put in front of a linked input
  Settle();
  ASSERT_EQ(m_pForm->ComponentChart()->m_pGroups->Count(), 1);
  EXPECT_EQ(Shape(*m_pForm->ImageChart()), Shape(*m_pForm->ComponentChart()));
  EXPECT_FALSE(DumpDrawnChart(*m_pForm).empty());
  EXPECT_EQ(m_pForm->DrawnState().m_pAnalysedConnector, nullptr);
  // Back over every step and forward again: the same drawing each way.
  const std::string end = DumpDrawnChart(*m_pForm);
  while (m_pForm->BackMenuItem->isEnabled()) {
    m_pForm->BackMenuItemClick();
    Settle();
    EXPECT_EQ(Shape(*m_pForm->ImageChart()), Shape(*m_pForm->ComponentChart()));
  }
  while (m_pForm->ForwardMenuItem->isEnabled()) {
    m_pForm->ForwardMenuItemClick();
    Settle();
  }
  EXPECT_EQ(DumpDrawnChart(*m_pForm), end);
}

// Every chart-file seed of the fuzzer opens in the window (or is refused with a message) and
// replays its whole history, with the drawing matching the engine's chart at each step.
TEST_F(DrawnChartLayoutTest, EveryChartFileSeedOpensAndReplaysInTheWindow) {
  int opened = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TARVEX_CHART_SEEDS)) {
    SCOPED_TRACE(entry.path().string());
    if (!m_pForm->OpenChartFile(entry.path().string(), true)) continue;
    ++opened;
    Settle();
    EXPECT_EQ(Shape(*m_pForm->ImageChart()), Shape(*m_pForm->ComponentChart()));
    for (int steps = 0; m_pForm->ForwardMenuItem->isEnabled() && steps < 200; ++steps) {
      m_pForm->ForwardMenuItemClick();
      Settle();
      EXPECT_EQ(Shape(*m_pForm->ImageChart()), Shape(*m_pForm->ComponentChart()));
    }
    EXPECT_NE(m_pForm->CloseChart(true), 2);
    EXPECT_TRUE(m_pForm->ImageChart()->m_pGroups->Empty());
  }
  EXPECT_GT(opened, 0);
}

// Linking one-channel series makes them one series; cutting that link splits it again and the
// first part gets a trailing connector of its own. Two series joined on both slots run as one;
// a cut on one slot leaves the parts linked on the other.
TEST_F(DrawnChartLayoutTest, ConnectionsMergeAndSplitSeries) {
  Insert(kAmplify, CLocation(0, 0, 0, 0), 1, true);
  Insert(kEcho, CLocation(1, 0, 0, 0), 1, true);
  Settle();
  const std::string apart = DumpDrawnChart(*m_pForm);
  Connect(CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 0, 0, 0));
  Settle();
  CImageSeries* merged = SeriesAt(*m_pForm, 0, 0, 0);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->m_pItems->Count(), 2);
  EXPECT_EQ(m_pForm->ImageChart()->m_pGroups->Count(), 1);
  EXPECT_EQ(ConnectorLocation(merged->m_pTrailingConnector)->m_Index, 2);
  EXPECT_EQ(merged->m_pVerticalConnectors[0], nullptr);
  Connect(CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 0, 0, 0), true);
  Settle();
  EXPECT_EQ(DumpDrawnChart(*m_pForm), apart);
  ASSERT_NE(SeriesAt(*m_pForm, 0, 0, 0)->m_pTrailingConnector, nullptr);
  EXPECT_FALSE(SeriesAt(*m_pForm, 0, 0, 0)->m_pTrailingConnector->isHidden());

  // Two-channel series: linked slot to slot twice, they become one; cut on slot 0, the parts
  // stay linked on slot 1, with its vertical line.
  Insert(kAmplify, CLocation(2, 0, 0, 0), 2, true);
  Insert(kDelay, CLocation(3, 0, 0, 0), 2, true);
  Connect(CLocation(2, 0, 0, 1, 0), CLocation(3, 0, 0, 0, 0));
  Connect(CLocation(2, 0, 0, 1, 1), CLocation(2, 0, 1, 0, 1));
  Settle();
  CImageSeries* both = SeriesAt(*m_pForm, 2, 0, 0);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->m_pItems->Count(), 2);
  EXPECT_EQ(both->m_pTarget[0], nullptr);
  EXPECT_EQ(both->m_pTarget[1], nullptr);
  Connect(CLocation(2, 0, 0, 1, 0), CLocation(2, 0, 1, 0, 0), true);
  Settle();
  CImageSeries* upstream = SeriesAt(*m_pForm, 2, 0, 0);
  CImageSeries* downstream = SeriesAt(*m_pForm, 2, 0, 1);
  ASSERT_NE(downstream, nullptr);
  EXPECT_EQ(upstream->m_pTarget[0], nullptr);
  EXPECT_EQ(upstream->m_pTarget[1], downstream);
  EXPECT_EQ(downstream->m_pSource[1], upstream);
  EXPECT_EQ(upstream->m_pVerticalConnectors[0], nullptr);
  ASSERT_NE(upstream->m_pVerticalConnectors[1], nullptr);
  EXPECT_FALSE(upstream->m_pVerticalConnectors[1]->isHidden());
  EXPECT_EQ(Shape(*m_pForm->ImageChart()), Shape(*m_pForm->ComponentChart()));
}

// A cut inside a branch that an add joins again further down, recorded as splitting the chart
// (as a chart file may hold it): the walk takes the whole chart into the new group and
// leaves the joined sub-group empty. The new sub-group gets the rate of the sub-group at the cut's
// output end, in the engine as in the drawing, through the cut, its undo and redo.
TEST_F(DrawnChartLayoutTest, ACutThatMovesTheWholeChartKeepsTheJoinedRate) {
  const auto rate = [](CLocation at, std::int32_t from, std::int32_t to) {
    Record(std::make_unique<CModifySRate>(&at, from, to, 0, 0));
  };
  Insert(kSigGen, CLocation(0, 0, 0, 0), 1, true);
  rate(CLocation(0, 0, 0, 0), 0, 22050);
  Insert(kAmplify, CLocation(1, 0, 0, 0), 1, true);
  Insert(kDelay, CLocation(1, 0, 0, 1), 1);
  Insert(kAmplify, CLocation(2, 0, 0, 0), 1, true);
  Insert(kAdd, CLocation(3, 0, 0, 0), 1, true);
  rate(CLocation(1, 0, 0, 0), 0, 22050);
  Connect(CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 0, 0, 0));
  rate(CLocation(1, 0, 0, 0), 0, 22050);
  Connect(CLocation(0, 0, 0, 1, 1), CLocation(1, 0, 0, 0, 0));
  rate(CLocation(1, 0, 0, 0), 0, 22050);
  Connect(CLocation(0, 0, 1, 2, 0), CLocation(1, 0, 0, 0, 0));
  Connect(CLocation(0, 0, 2, 1, 0), CLocation(0, 0, 3, 0, 1));
  Settle();
  ExpectDrawnRatesOfEngine();
  const CLocation out(0, 0, 0, 1, 0), in(1, 0, 0, 0, 0);
  const std::vector<std::int32_t> order{0, 2, 3};
  Record(std::make_unique<CModifyConnection>(&out, &in, true, &order, 1, 0, 0));
  Settle();
  EXPECT_EQ(SubGroupRates(*m_pForm->ComponentChart()), "0/0=22050 1/0=22050 ");
  ExpectDrawnRatesOfEngine();
  EXPECT_EQ(Shape(*m_pForm->ImageChart()), Shape(*m_pForm->ComponentChart()));
  m_pForm->Undo1Click();
  Settle();
  ExpectDrawnRatesOfEngine();
  m_pForm->Redo1Click();
  Settle();
  ExpectDrawnRatesOfEngine();
}

// One sound-card input and one output per chart: inserting one disables its palette icon in the
// dragging look; deleting it, or undoing the insertion, enables it again.
TEST_F(DrawnChartLayoutTest, SoundCardsDisableTheirPaletteIcons) {
  TImage* cardIn = m_pForm->PaletteImages()[1];
  TImage* cardOut = m_pForm->PaletteImages()[21];
  ASSERT_EQ(cardIn->Tag->m_Type, kCardIn);
  ASSERT_EQ(cardOut->Tag->m_Type, kCardOut);
  Insert(kCardIn, CLocation(0, 0, 0, 0), 1, true);
  Insert(kCardOut, CLocation(0, 0, 0, 1), 1);
  Settle();
  EXPECT_FALSE(cardIn->isEnabled());
  EXPECT_FALSE(cardOut->isEnabled());
  Delete(kCardOut, CLocation(0, 0, 0, 1), 1);
  Settle();
  EXPECT_TRUE(cardOut->isEnabled());
  EXPECT_FALSE(cardIn->isEnabled());
  m_pForm->BackMenuItemClick();
  Settle();
  EXPECT_FALSE(cardOut->isEnabled());
  m_pForm->BackMenuItemClick();
  m_pForm->BackMenuItemClick();
  Settle();
  EXPECT_TRUE(cardIn->isEnabled());
  EXPECT_TRUE(cardOut->isEnabled());
}

// A read-file's icon counts among its sub-group's rate-bound icons exactly while its "File name"
// is not empty: set, changed and cleared, and the same backwards.
TEST_F(DrawnChartLayoutTest, AReadFileIsRateBoundWhileItNamesAFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string a = dir.path().toStdString() + "/a.wav", b = dir.path().toStdString() + "/b.wav";
  for (const std::string& path : {a, b})
    test::WriteBytes(path, test::Riff({{"fmt ", test::PcmFmt(2, 44100, 16)}, {"data", test::Bytes(4000)}}));
  const CLocation at(0, 0, 0, 0);
  Insert(kReadFile, at, 2, true);
  Insert(kAmplify, CLocation(0, 0, 0, 1), 2);
  Record(std::make_unique<CModifySRate>(&at, 0, 44100, 0, 0));
  std::string shown;  // the name the icon's settings copy holds
  auto name = [&](const std::string& next) {
    SetCurrentCompType(kReadFile);
    const std::unique_ptr<CSettings> settings = CreateSettings(kReadFile);
    auto* info = dynamic_cast<CTemplateSettingInfo<char>*>(settings->FindInfo("File name"));
    ASSERT_NE(info, nullptr);
    // As the read-file window records a name: the new text over the old one's length.
    const int n = static_cast<int>(std::max(next.size(), shown.size()) + 1);
    std::unique_ptr<CBaseSettingInfo> made = info->CreateChange(0.0f, 0);
    auto* record = dynamic_cast<CTemplateSettingInfo<char>*>(made.get());
    ASSERT_NE(record, nullptr);
    record->SetRange(0, n);
    record->AllocPrev();
    std::fill_n(record->m_pPrevValues.get(), n, '\0');
    std::copy(shown.begin(), shown.end(), record->m_pPrevValues.get());
    std::fill_n(record->m_pValues, n, '\0');
    std::copy(next.begin(), next.end(), record->m_pValues);
    Record(std::make_unique<CModifyComp>(&at, 0, 0, 0, false, std::move(made)));
    shown = next;
  };
  Settle();
  CImageSubGroup* sub = m_pForm->ImageChart()->GetSubGroup(&at);
  ASSERT_NE(sub, nullptr);
  TImage* icon = m_pForm->ImageChart()->GetImage(&at);
  ASSERT_NE(icon, nullptr);
  auto listed = [&] {
    int n = 0;
    for (TImage* i : sub->m_RateBoundIcons) n += i == icon;
    return n;
  };
  EXPECT_EQ(listed(), 0) << "no file: not rate-bound";
  const struct {
    const char* what;
    std::string name;
    int listed;
  } steps[] = {{"set", a, 1}, {"changed", b, 1}, {"cleared", "", 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    name(step.name);
    Settle();
    EXPECT_EQ(listed(), step.listed);
  }
  // Back through the three: cleared -> b, b -> a, a -> none.
  for (const int expected : {1, 1, 0}) {
    SCOPED_TRACE(expected);
    m_pForm->BackMenuItemClick();
    Settle();
    EXPECT_EQ(listed(), expected);
  }
}

// A combined run with delays: Back gives back the drawing before the run in one step; Forward
// replays it with its delays, and the drawing follows each modification in turn.
TEST_F(DrawnChartLayoutTest, ATimedCombinedRunIsDrawnStepByStep) {
  Insert(kSigGen, CLocation(0, 0, 0, 0), 1, true);
  Settle();
  const std::string before = DumpDrawnChart(*m_pForm);
  m_pForm->CombineMenuItemClick(true);
  const CompType types[] = {kAmplify, kEcho, kDelay};
  for (std::uint16_t i = 0; i < 3; ++i) {
    SetCurrentCompType(types[i]);
    auto change = std::make_unique<CInsOrDel>(types[i], CreateSettings(types[i]), CLocation(0, 0, 0, i + 1), false, 0, 2,
                                              false, 0);
    change->m_Duration = 400;
    Record(std::move(change));
  }
  m_pForm->CombineMenuItemClick(false);
  Settle();
  const std::string after = DumpDrawnChart(*m_pForm);
  m_pForm->BackMenuItemClick();
  Settle();
  EXPECT_EQ(DumpDrawnChart(*m_pForm), before);
  // Forward: the icons appear one by one, in order, each after its delay.
  m_pForm->ForwardMenuItemClick();
  const CLocation series(0, 0, 0, 0);
  std::vector<int> seen{m_pForm->GetSeriesCount(&series)};
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const int n = m_pForm->GetSeriesCount(&series);
        if (n != seen.back()) seen.push_back(n);
        return n == 4;
      },
      10000));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  Settle();
  EXPECT_EQ(DumpDrawnChart(*m_pForm), after);
}

// Editor-window positions are the drawn chart's: recorded with an insertion (or read from a
// file) they are saved again and come back with the chart; no editor window that could report
// another position exists here, so none is taken from the platform.
TEST_F(DrawnChartLayoutTest, EditorPositionsOfAChartAreKeptThroughSaveAndOpen) {
  SetCurrentCompType(kAmplify);
  Record(std::make_unique<CInsOrDel>(kAmplify, CreateSettings(kAmplify), CLocation(0, 0, 0, 0), false, 0, 2, true, 0,
                                     120, 340));
  Settle();
  const CLocation at(0, 0, 0, 0);
  ASSERT_NE(m_pForm->ImageChart()->GetImage(&at), nullptr);
  EXPECT_EQ(m_pForm->ImageChart()->GetImage(&at)->Tag->m_EditorTop, 120);
  QTemporaryDir dir;
  const std::string path = dir.filePath("positions.trx").toStdString();
  ASSERT_TRUE(m_pForm->WriteChartFile(path));
  ASSERT_NE(m_pForm->CloseChart(true), 2);
  ASSERT_TRUE(m_pForm->OpenChartFile(path, true));
  Settle();
  const CImageInfo* info = m_pForm->ImageChart()->GetImage(&at)->Tag;
  EXPECT_EQ(info->m_EditorTop, 120);
  EXPECT_EQ(info->m_EditorLeft, 340);
}

// A Back the program makes without input, while the timer stands still for want of anything to
// do, is followed all the same: the settling wait lets the idle work run, as the event loop does
// whenever it would block, and the idle work brings the timer back to its pace.
TEST_F(DrawnChartLayoutTest, ABackWhileTheTimerStandsStillIsFollowed) {
  Insert(kAmplify, CLocation(0, 0, 0, 0), 1, true);
  Settle();
  m_pForm->Timer1->setInterval(CTimerPace::kStillIntervalMs);
  m_pForm->BackMenuItemClick();
  Settle();
  EXPECT_EQ(m_pForm->DrawnState().m_WindowPosition, -1);  // the empty chart
}

}  // namespace
}  // namespace tarvex
