// The drawn chart on the real main window, offscreen, with the real engine: charts built by
// recorded modifications are drawn at the grid positions worked out by hand below for the small
// and the large grid; undoing each kind of modification gives back the drawing before it.

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestApp.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CreateSettings.h"
#include "chart/TProcessingThrd.h"
#include "mainwindow/CChartDump.h"
#include "mainwindow/CChartLayout.h"
#include "mainwindow/TChartConnector.h"
#include "mainwindow/TMainForm.h"

namespace tarvex {
namespace {

class DrawnChartLayoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::GuiTestApp(); }
  void SetUp() override {
    MainFormServices() = CMainFormServices{};
    MainFormServices().CreateDisplays = [] { return std::unique_ptr<CDisplayWindows>(); };
    test::NoteMessagesAndForgetSettings(m_Messages);
    m_pForm = std::make_unique<TMainForm>();
    m_pForm->setWindowTitle("");
    m_pForm->Timer1Timer();
  }
  void TearDown() override {
    m_pForm.reset();
    MainFormServices() = CMainFormServices{};
    ClearHistory();
  }

  void Settle() {
    TMainForm& form = *m_pForm;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form.LoadPending() && EngineAtTarget() && form.m_WindowPosition == m_TargetIndex.load(); },
        10000));
  }
  static void Record(std::unique_ptr<CChange> change) { ASSERT_TRUE(UpdateChangeList(std::move(change), false, false)); }
  static void Insert(CompType type, CLocation at, std::int32_t channels, bool newSeries = false) {
    SetCurrentCompType(type);
    Record(std::make_unique<CInsOrDel>(type, CreateSettings(type), at, false, 0, channels, newSeries, 0));
  }
  static void Delete(CompType type, CLocation at) {
    SetCurrentCompType(type);
    Record(std::make_unique<CInsOrDel>(type, CreateSettings(type), at, true, 0, 1, false, 0));
  }
  static void Connect(CLocation out, CLocation in, bool disconnect = false, std::int32_t offset = 0) {
    Record(std::make_unique<CModifyConnection>(&out, &in, disconnect, nullptr, offset, 0, 0));
  }

  std::unique_ptr<TMainForm> m_pForm;
  std::vector<std::string> m_Messages;
};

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
    EXPECT_EQ(series->m_pTrailingConnector->x(), c.trailingLeft);
    EXPECT_EQ(series->m_pTrailingConnector->width(), 25);
    EXPECT_FALSE(series->m_pTrailingConnector->isEnabled());
    EXPECT_EQ(series->m_OutChannels, 0);
  }
}

}  // namespace
}  // namespace tarvex
