// The drawn chart: lookups by location, connectors, clearing with open editor windows, and the
// timer linking the engine's new and deleted components to their icons.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "support/GuiTestApp.h"
#include "support/ReflectionStandIn.h"
#include "TestItems.h"
#include "chart/CInsOrDel.h"
#include "chart/CTemplateComponent.h"
#include "chart/CompType.h"
#include "chart/CVolSettings.h"
#include "chart/CreateSettings.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "mainwindow/CChartReflector.h"
#include "mainwindow/CImageChart.h"
#include "widgets/TDrawingPanel.h"
#include "mainwindow/TMainForm.h"

namespace tarvex {
namespace {

using test::TestChange;
using test::TestComponent;

// An icon with its info, settings copy and connector at a location.
TImage* AddIcon(CImageSeries& series, const CLocation& loc, QWidget* parent, int channels = 2) {
  auto* icon = new TImage(parent);
  icon->Tag = new CImageInfo(19);
  icon->Tag->m_pSettings = CreateSettings(19);
  icon->Tag->m_pConnector = new TBetterBevel(parent);
  icon->Tag->m_pConnector->Tag = reinterpret_cast<std::intptr_t>(new CLocation(loc));
  TMainForm::SetConnectorHeight(channels, icon->Tag->m_pConnector);
  series.m_pItems->Add(icon);
  return icon;
}

// One group, one sub-group, one series of n icons.
CImageSeries& BuildSeries(CImageChart& chart, int n, QWidget* parent) {
  auto* group = new CImageGroup;
  chart.m_pGroups->Add(group);
  auto* sub = new CImageSubGroup;
  group->m_pSubGroups->Add(sub);
  auto* series = new CImageSeries;
  sub->m_pSeries->Add(series);
  for (int i = 0; i < n; ++i) AddIcon(*series, CLocation(0, 0, 0, static_cast<std::uint16_t>(i)), parent, i == 0 ? 2 : 1);
  series->m_pTrailingConnector = new TBetterBevel(parent);
  series->m_pTrailingConnector->Tag = reinterpret_cast<std::intptr_t>(new CLocation(0, 0, 0, static_cast<std::uint16_t>(n)));
  return *series;
}

// One component at 0/0/0/0 of the main window's component chart.
TestComponent* AddComponent(TMainForm& form) {
  auto* group = new CComponentGroup;
  form.ComponentChart()->m_pGroups->Add(group);
  auto* sub = new CComponentSubGroup;
  group->m_pSubGroups->Add(sub);
  auto* series = new CComponentSeries;
  sub->m_pSeries->Add(series);
  auto* component = new TestComponent;
  series->m_pItems->Add(component);
  return component;
}

// The drawn chart goes back to the start without reflecting anything; the run ends.
void EndLongRun(TMainForm& form, test::ReflectionStandIn& reflection, TProcessingThrd* engine) {
  reflection.m_Reflect = [](CChange*, bool) {};
  while (form.DrawnState().m_WindowPosition > -1) {
    HistoryState().m_TargetIndex = -1;
    engine->m_ExecutedIndex = -1;
    engine->m_ReplayIndex = -1;
    form.FollowEngineReplay();
  }
  HistoryState().m_ChangeList.Clear();
  engine->Resume();
}

class DrawnChartTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::GuiTestApp(); }
  void SetUp() override { MainFormServices() = CMainFormServices{}; }
  void TearDown() override {
    MainFormServices() = CMainFormServices{};
    m_pReflection.reset();
    if (m_pForm) m_pForm->SetTickSource(nullptr);
    m_pForm.reset();
    EngineState().m_JustCreated.Clear();
    EngineState().m_JustDeleted.Clear();
    EngineState().m_EngineEdits = 0;
  }
  TMainForm& StartForm() {
    m_pForm = std::make_unique<TMainForm>();
    m_pForm->setWindowTitle("");
    m_pForm->Timer1Timer();
    m_pReflection = std::make_unique<test::ReflectionStandIn>(*m_pForm);
    return *m_pForm;
  }
  std::unique_ptr<TMainForm> m_pForm;
  std::unique_ptr<test::ReflectionStandIn> m_pReflection;
  QWidget m_Panel;
};

TEST_F(DrawnChartTest, LookupsFindNothingOutsideTheChart) {
  CImageChart chart;
  BuildSeries(chart, 2, &m_Panel);
  struct Case {
    CLocation loc;
    bool group, subGroup, series, image;
  };
  const Case cases[] = {
      {CLocation(0, 0, 0, 0), true, true, true, true},
      {CLocation(0, 0, 0, 1), true, true, true, true},
      {CLocation(0, 0, 0, 2), true, true, true, false},  // the trailing connector's index
      {CLocation(127, 0, 0, 0), false, false, false, false},
      {CLocation(0, 1, 0, 0), true, false, false, false},
      {CLocation(0, 0, 1, 0), true, true, false, false},
      {CLocation(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loc.m_Group << "/" << c.loc.m_SubGroup << "/" << c.loc.m_Series << "/" << c.loc.m_Index);
    EXPECT_EQ(chart.GetGroup(&c.loc) != nullptr, c.group);
    EXPECT_EQ(chart.GetSubGroup(&c.loc) != nullptr, c.subGroup);
    EXPECT_EQ(chart.GetSeries(&c.loc) != nullptr, c.series);
    EXPECT_EQ(chart.GetImage(&c.loc) != nullptr, c.image);
  }
  EXPECT_EQ(chart.GetImage(nullptr), nullptr);
}

TEST_F(DrawnChartTest, ConnectorsTellTheirChannels) {
  CImageChart chart;
  CImageSeries& series = BuildSeries(chart, 2, &m_Panel);
  EXPECT_EQ(chart.GetItemChannels(nullptr), 0);
  EXPECT_EQ(chart.GetItemChannels(series.m_pItems->Get(0)), 2);
  EXPECT_EQ(chart.GetItemChannels(series.m_pItems->Get(1)), 1);

  TBetterBevel bevel(&m_Panel);
  TMainForm::SetConnectorHeight(2, &bevel);
  EXPECT_EQ(TMainForm::ConnectorChannels(&bevel), 2);
  TMainForm::SetConnectorHeight(1, &bevel);
  EXPECT_EQ(TMainForm::ConnectorChannels(&bevel), 1);
  TMainForm::SetConnectorHeight(0, &bevel);  // any other count leaves the height alone
  EXPECT_EQ(bevel.height(), OneChannelConnectorHeight);
  // A vertical connector (5 wide) carries one channel whatever its height.
  bevel.setFixedSize(5, TwoChannelConnectorHeight);
  EXPECT_EQ(TMainForm::ConnectorChannels(&bevel), 1);
}

TEST_F(DrawnChartTest, ClearClosesAndFreesTheEditorWindowsWithTheirIcons) {
  CImageChart chart;
  CImageSeries& series = BuildSeries(chart, 3, &m_Panel);
  QPointer<QWidget> form = new QWidget;
  form->show();
  series.m_pItems->Get(1)->Tag->m_pForm = form;
  QPointer<TImage> icon = series.m_pItems->Get(0);
  QPointer<TBetterBevel> connector = icon->Tag->m_pConnector;
  QPointer<TBetterBevel> trailing = series.m_pTrailingConnector;
  chart.Clear();
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(icon.isNull());
  EXPECT_TRUE(connector.isNull());
  EXPECT_TRUE(trailing.isNull());
  EXPECT_TRUE(chart.m_pGroups->Empty());
}

TEST_F(DrawnChartTest, EndsOfASeries) {
  TMainForm& form = StartForm();
  CImageSeries& series = BuildSeries(*form.ImageChart(), 2, form.DrawingPanel1);
  const CLocation at(0, 0, 0, 0);
  EXPECT_EQ(form.GetSeriesCount(&at), 2);
  const CLocation none(127, 0, 0, 0);
  EXPECT_EQ(form.GetSeriesCount(&none), 0);
  EXPECT_EQ(*form.GetConnectionEndImage(&series, true), CLocation(0, 0, 0, 2));
  EXPECT_EQ(*form.GetConnectionEndImage(&series, false), CLocation(0, 0, 0, 0));
  EXPECT_EQ(form.GetConnectionEndImage(nullptr, true), nullptr);
}

TEST_F(DrawnChartTest, TimerLinksCreatedAndUnlinksDeletedComponents) {
  TMainForm& form = StartForm();
  CImageSeries& series = BuildSeries(*form.ImageChart(), 1, form.DrawingPanel1);
  CSettings* settings = series.m_pItems->Get(0)->Tag->m_pSettings.get();

  // The engine's chart is edited by hand here: the engine stays parked meanwhile.
  TProcessingThrd* engine = form.ProcessingThread();
  engine->Suspend();
  TestComponent* component = AddComponent(form);

  // The drawn chart lags the engine: the component waits on the list.
  engine->m_ReplayIndex = 0;
  EngineState().m_JustCreated.Add(component);
  form.Timer1Timer();
  EXPECT_EQ(EngineState().m_JustCreated.Count(), 1);
  EXPECT_EQ(settings->m_pComponent, nullptr);

  // The engine is applying changes: the timer leaves its lists alone this tick.
  engine->m_ReplayIndex = -1;
  EngineState().m_EngineEdits = 1;
  form.Timer1Timer();
  EXPECT_EQ(EngineState().m_JustCreated.Count(), 1);
  EXPECT_FALSE(EngineState().m_bUpdating.load());
  EngineState().m_EngineEdits = 0;

  form.Timer1Timer();
  EXPECT_TRUE(EngineState().m_JustCreated.Empty());
  EXPECT_EQ(settings->m_pComponent, component);
  EXPECT_EQ(form.GetIconSettings(component), settings);

  EngineState().m_JustDeleted.Add(component);
  form.Timer1Timer();
  EXPECT_TRUE(EngineState().m_JustDeleted.Empty());
  EXPECT_EQ(settings->m_pComponent, nullptr);
  form.ComponentChart()->m_pGroups->Clear();
  engine->Resume();
}

// The engine deletes a component and creates its successor at the freed address between two
// ticks: the predecessor's deletion notice must not unlink the successor's icon.
TEST_F(DrawnChartTest, AComponentRecreatedAtAFreedAddressKeepsItsIcon) {
  TMainForm& form = StartForm();
  CImageSeries& series = BuildSeries(*form.ImageChart(), 1, form.DrawingPanel1);
  CSettings* settings = series.m_pItems->Get(0)->Tag->m_pSettings.get();
  TProcessingThrd* engine = form.ProcessingThread();
  engine->Suspend();
  engine->m_ReplayIndex = -1;
  TestComponent* old = AddComponent(form);
  EngineState().m_JustCreated.Add(old);
  form.Timer1Timer();
  ASSERT_EQ(settings->m_pComponent, old);

  // The old component ends and its successor is built in the same storage, as an allocator
  // that hands the freed block straight back would place it.
  std::destroy_at(old);
  EngineState().m_JustDeleted.Add(old);
  TestComponent* successor = std::construct_at(old);
  EngineState().m_JustCreated.Add(successor);
  ASSERT_EQ(static_cast<void*>(successor), static_cast<void*>(old));
  form.Timer1Timer();
  EXPECT_TRUE(EngineState().m_JustDeleted.Empty());
  EXPECT_TRUE(EngineState().m_JustCreated.Empty());
  EXPECT_EQ(settings->m_pComponent, successor);

  // A later deletion of the successor alone unlinks it.
  EngineState().m_JustDeleted.Add(successor);
  form.Timer1Timer();
  EXPECT_EQ(settings->m_pComponent, nullptr);
  form.ComponentChart()->m_pGroups->Clear();
  engine->Resume();
}

// The drawn chart follows the engine once it has executed up to its replay position (with Pause
// on, the replay position itself), one change at a time, reflecting each change on the way; a
// re-execute mark sends it back before the marked change, which is reflected again alone, unless
// a change of the structure drawn ahead of the engine lies after it; marked changes the engine has
// since undone are reflected back on the way.
TEST_F(DrawnChartTest, DrawnChartFollowsTheEngine) {
  TMainForm& form = StartForm();
  using Reflected = std::vector<std::pair<int, bool>>;
  Reflected reflected;
  m_pReflection->m_Reflect = [&](CChange* change, bool undo) {
    reflected.emplace_back(HistoryState().m_ChangeList.IndexOf(change), undo);
  };
  TProcessingThrd* engine = form.ProcessingThread();
  engine->Suspend();
  // Changes 3 to 5 change settings; the others the structure.
  for (int i = 0; i < 7; ++i) HistoryState().m_ChangeList.Add(new TestChange(i >= 3 && i <= 5));
  struct Step {
    const char* what;
    std::int32_t executed, replay, marked;
    bool pause;
    std::int32_t drawn;
    Reflected reflected;
  };
  const Step steps[] = {
      {"forward to the executed position", 4, 4, -2, false, 4, {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}}},
      {"back, undoing on the way", 1, 1, -2, false, 1, {{4, true}, {3, true}, {2, true}}},
      {"the engine still applying", 3, 5, -2, false, 1, {}},
      {"paused: the replay position", 3, 5, -2, true, 5, {{2, false}, {3, false}, {4, false}, {5, false}}},
      {"a re-execute mark: one change again", 5, 5, 3, false, 3, {{3, false}}},
      {"then on to the engine", 5, 5, -2, false, 5, {{4, false}, {5, false}}},
      {"a mark on a change the target has since left: drawn back", 4, 4, 5, false, 4, {{5, true}}},
      {"on to the engine", 5, 5, -2, false, 5, {{5, false}}},
      {"a mark below the target left: back first, then the marked one again", 4, 4, 3, false, 3, {{5, true}, {3, false}}},
      {"on to the engine once more", 5, 5, -2, false, 5, {{4, false}, {5, false}}},
      {"paused: a change of the structure", 5, 6, -2, true, 6, {{6, false}}},
      {"a mark behind it is left alone", 6, 6, 4, false, 6, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    reflected.clear();
    engine->m_ExecutedIndex = step.executed;
    engine->m_ReplayIndex = step.replay;
    engine->m_MarkedIndex = step.marked;
    HistoryState().m_TargetIndex = step.replay;
    HistoryState().m_bPauseMode = step.pause;
    form.FollowEngineReplay();
    EXPECT_EQ(form.DrawnState().m_WindowPosition, step.drawn);
    EXPECT_EQ(reflected, step.reflected);
    EXPECT_EQ(engine->m_MarkedIndex.load(), -2);
  }
  HistoryState().m_bPauseMode = false;
  EndLongRun(form, *m_pReflection, engine);
}

// A run of kLongRun + 1 changes that the (suspended) engine has executed, each of which takes ms
// to reflect, so that the drawn chart follows it over several ticks.
// insertions: the changes are insertions (a layout follows them) rather than setting changes.
constexpr std::int32_t kLongRun = 19;
TProcessingThrd* StartLongRun(TMainForm& form, test::ReflectionStandIn& reflection, int ms, bool insertions = false) {
  reflection.m_Reflect = [ms](CChange*, bool) {
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < ms) {
    }
  };
  TProcessingThrd* engine = form.ProcessingThread();
  engine->Suspend();
  for (std::int32_t i = 0; i <= kLongRun; ++i) {
    SetCurrentCompType(kAmplify);
    if (insertions)
      HistoryState().m_ChangeList.Add(
          new CInsOrDel(kAmplify, CreateSettings(kAmplify), CLocation(0, 0, 0, 0), false, 0, 2, true, 0));
    else
      HistoryState().m_ChangeList.Add(new TestChange(true));
  }
  engine->m_ExecutedIndex = kLongRun;
  engine->m_ReplayIndex = kLongRun;
  engine->m_MarkedIndex = -2;
  HistoryState().m_TargetIndex = kLongRun;
  return engine;
}

// A run longer than a tick's budget is drawn over several ticks; while the drawn chart is behind,
// the running timer's next tick comes at once, and at the ordinary interval once it has caught up.
TEST_F(DrawnChartTest, ALongRunIsDrawnOverTicksThatFollowAtOnce) {
  TMainForm& form = StartForm();
  // Each reflection takes a few ms, so a tick's budget runs out well before twenty.
  TProcessingThrd* engine = StartLongRun(form, *m_pReflection, 3);
  constexpr std::int32_t kLast = kLongRun;
  form.Timer1->start(TMainForm::kTimerIntervalMs);
  form.Timer1Timer();
  EXPECT_GE(form.DrawnState().m_WindowPosition, 0);
  EXPECT_LT(form.DrawnState().m_WindowPosition, kLast);
  EXPECT_EQ(form.Timer1->interval(), 0);
  for (int tick = 0; tick < 100 && form.DrawnState().m_WindowPosition < kLast; ++tick) {
    EXPECT_EQ(form.Timer1->interval(), 0);
    form.Timer1Timer();
  }
  EXPECT_EQ(form.DrawnState().m_WindowPosition, kLast);
  EXPECT_EQ(form.Timer1->interval(), TMainForm::kTimerIntervalMs);
  EXPECT_TRUE(form.Timer1->isActive());

  // A timer stopped by its owner stays stopped while the chart is drawn back.
  form.Timer1->stop();
  HistoryState().m_TargetIndex = -1;
  engine->m_ExecutedIndex = -1;
  engine->m_ReplayIndex = -1;
  form.Timer1Timer();
  EXPECT_GT(form.DrawnState().m_WindowPosition, -1);
  EXPECT_FALSE(form.Timer1->isActive());
  m_pReflection->m_Reflect = [](CChange*, bool) {};
  while (form.DrawnState().m_WindowPosition > -1) form.FollowEngineReplay();
  HistoryState().m_ChangeList.Clear();
  engine->Resume();
}

// Many editor windows are refreshed at the target over several ticks, half a follow budget of
// them per tick, each once; the ticks meanwhile come at once. A request made while they are being
// refreshed (a new window, a step) starts over with every window; a window closed meanwhile is
// left out.
TEST_F(DrawnChartTest, EditorWindowsRefreshAtTheTargetSpreadOverTicks) {
  TMainForm& form = StartForm();  // its timer runs, but no event loop turns here
  std::vector<std::unique_ptr<QWidget>> windows;
  for (int i = 0; i < 6; ++i) {
    windows.push_back(std::make_unique<QWidget>());
    form.EditorForms().Add(windows.back().get());
  }
  std::map<QWidget*, int> refreshed;
  MainFormServices().RefreshForm = [&refreshed](QWidget* w) {
    ++refreshed[w];
    // Each window costs a third of a follow budget.
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < TMainForm::kFollowBudgetMs / 3) {
    }
  };
  auto total = [&refreshed] {
    int n = 0;
    for (const auto& [w, count] : refreshed) n += count;
    return n;
  };
  ASSERT_EQ(form.DrawnState().m_WindowPosition, HistoryState().m_TargetIndex.load());
  form.DrawnState().RequestFormsRefresh();
  form.Timer1Timer();
  EXPECT_GT(total(), 0);
  EXPECT_LT(total(), 6) << "every window refreshed in one tick";
  EXPECT_TRUE(form.DrawnState().RefreshFormsRequest);
  EXPECT_EQ(form.Timer1->interval(), 0) << "the next tick waits for its interval";

  // A new request half-way: every window again, once each, from the first.
  form.DrawnState().RequestFormsRefresh();
  refreshed.clear();
  form.EditorForms().Remove(windows[4].get());
  windows[4].reset();
  for (int tick = 0; tick < 20 && form.DrawnState().RefreshFormsRequest; ++tick) form.Timer1Timer();
  EXPECT_FALSE(form.DrawnState().RefreshFormsRequest);
  EXPECT_EQ(refreshed.size(), 5u);
  for (const auto& [w, count] : refreshed) EXPECT_EQ(count, 1);
  EXPECT_NE(form.Timer1->interval(), 0) << "the ticks still come at once";
  for (const auto& w : windows)
    if (w) form.EditorForms().Remove(w.get());
}

// The step onto the target brings the refresh of every editor window: a long run leaves it to a
// tick of its own rather than adding it to a tick that has already followed for half its budget.
TEST_F(DrawnChartTest, ALongRunReachesTheTargetInATickOfItsOwn) {
  TMainForm& form = StartForm();
  form.Timer1->stop();
  // Two reflections fill a tick's budget.
  TProcessingThrd* engine = StartLongRun(form, *m_pReflection, 5);
  constexpr std::int32_t kLast = kLongRun;
  form.DrawnState().RefreshFormsRequest = true;
  std::int32_t before = form.DrawnState().m_WindowPosition;
  for (int tick = 0; tick < 100 && form.DrawnState().m_WindowPosition < kLast; ++tick) {
    before = form.DrawnState().m_WindowPosition;
    form.Timer1Timer();
  }
  EXPECT_EQ(form.DrawnState().m_WindowPosition, kLast);
  EXPECT_EQ(before, kLast - 1) << "the last step shared a tick with others";
  EXPECT_FALSE(form.DrawnState().RefreshFormsRequest) << "the windows were refreshed at the target";
  EndLongRun(form, *m_pReflection, engine);
}

// A tick takes a step only when the step, and the layout it makes due, are expected to end within
// the tick's budget, so that reflections of a steady cost never carry a tick past it: setting
// changes within the follow budget, insertions and their layout within the follow-and-layout one,
// and with them the windows the insertions show, which are made after the layout.
TEST_F(DrawnChartTest, ATickTakesOnlyTheStepsThatFitItsBudget) {
  struct Case {
    const char* what;
    bool insertions;
    int reflectMs, layoutMs, formMs;
  };
  const Case cases[] = {{"setting changes", false, 3, 0, 0},
                        {"insertions laid out", true, 2, 5, 0},
                        {"insertions showing windows", true, 1, 2, 2}};
  const auto busy = [](int ms) {
    QElapsedTimer spent;
    spent.start();
    while (spent.nsecsElapsed() < ms * 1000000LL) {
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMainForm& form = StartForm();
    form.Timer1->stop();
    TProcessingThrd* engine = StartLongRun(form, *m_pReflection, 0, c.insertions);
    int reflected = 0;
    m_pReflection->m_Reflect = [&](CChange*, bool) {
      busy(c.reflectMs);
      ++reflected;
      form.Reflector().m_bLayoutDue = form.Reflector().m_bPlaceFormsDue = c.insertions;
    };
    form.Reflector().PlaceForms = [&] {  // within the layout's time, and each window made
      busy(c.layoutMs);
      if (c.formMs == 0) return;
      QElapsedTimer windows;
      windows.start();
      for (int i = 0; i < reflected; ++i) busy(c.formMs);
      form.Reflector().m_FormsMade += reflected;
      form.Reflector().m_FormsMadeNs += windows.nsecsElapsed();
    };
    const qint64 budget = c.insertions ? TMainForm::kFollowAndLayoutMs : TMainForm::kFollowBudgetMs;
    for (int tick = 0; tick < 100 && form.DrawnState().m_WindowPosition < kLongRun; ++tick) {
      reflected = 0;
      form.Timer1Timer();
      EXPECT_GE(reflected, 1) << "tick " << tick << " moved nothing";
      EXPECT_LE(reflected * (c.reflectMs + c.formMs) + (c.insertions ? c.layoutMs : 0), budget) << "tick " << tick;
    }
    EXPECT_EQ(form.DrawnState().m_WindowPosition, kLongRun);
    EndLongRun(form, *m_pReflection, engine);
    m_pReflection.reset();
    m_pForm->SetTickSource(nullptr);
    m_pForm.reset();
  }
}

}  // namespace
}  // namespace tarvex
