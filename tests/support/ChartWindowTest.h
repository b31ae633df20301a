#pragma once
// A fixture for tests of the real main window with the real engine: the window started, edits
// recorded as the chart editor records them, and a wait until the engine and the drawn chart
// stand at the target.

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/GuiTestApp.h"
#include "chart/CChart.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyConnection.h"
#include "chart/CreateSettings.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "mainwindow/CEngineHost.h"
#include "mainwindow/CTimerPace.h"
#include "mainwindow/TMainForm.h"
#include "platform/gui/TApplication.h"
#include "platform/gui/TMessageBox.h"

namespace tarvex::test {

class ChartWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GuiTestApp(); }
  void SetUp() override {
    StartServices();
    StartForm();
  }
  void TearDown() override {
    m_pForm.reset();
    MainFormServices() = CMainFormServices{};
    SetMessageBoxHook(nullptr);
    ClearHistory();
  }

  // The window's services as the program installs none of them, without display windows;
  // message boxes noted in m_Messages, the program's settings removed. A fixture that starts
  // its window later calls this alone from its SetUp.
  void StartServices() {
    MainFormServices() = CMainFormServices{};
    MainFormServices().CreateDisplays = [] { return std::unique_ptr<CDisplayWindows>(); };
    NoteMessagesAndForgetSettings(m_Messages);
  }
  // The main window, started by its first tick.
  TMainForm& StartForm() {
    m_pForm = std::make_unique<TMainForm>();
    m_pForm->setWindowTitle("");
    m_pForm->Timer1Timer();
    return *m_pForm;
  }

  // At the target, the editor windows refreshed there: the refresh, which a long run spreads over
  // ticks, places the run's windows clear of each other, as a person sees them a moment later.
  void Settle() { WaitForTarget([this] { return !m_pForm->DrawnState().RefreshFormsRequest; }); }
  // Settled, and every icon linked to its component, which the drawn chart does a tick after it
  // reaches the engine: only from then on does an icon's settings copy follow its component's
  // live values (a file reader's position), so that copies compared are all at the same stage.
  void SettleLinked() {
    WaitForTarget([this] { return !m_pForm->DrawnState().RefreshFormsRequest && EveryIconLinked(); });
  }
  // Every drawn icon's settings copy knows its live component.
  bool EveryIconLinked() const {
    for (CChartIterator<CImageChart> it(*m_pForm->ImageChart()); !it.Done();)
      if (const CImageInfo* info = TMainForm::GetImageInfo(it.Next());
          info != nullptr && info->m_pSettings && info->m_pSettings->m_pComponent == nullptr)
        return false;
    return true;
  }
  // Lets the timer run until no load is pending, the engine and the drawn chart stand at the
  // target and also (where given) holds. The wait never lets the event loop block, so where the
  // timer has slowed or stood still it runs the idle work the loop would run before blocking: a
  // command made without input (a direct call here) brings the timer back to its pace only there.
  void WaitForTarget(const std::function<bool()>& also) {
    TMainForm& form = *m_pForm;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (TApplication* app = TApplication::Instance();
              app != nullptr && form.Timer1->isActive() && form.Timer1->interval() >= CTimerPace::kQuietIntervalMs)
            app->RunIdle();
          return !form.LoadPending() && EngineAtTarget() && form.DrawnState().m_WindowPosition == HistoryState().m_TargetIndex.load() &&
                 (!also || also());
        },
        10000))
        << WhereTheEngineStands();
  }
  // The positions a wait for the target compares, for the message of one that timed out.
  std::string WhereTheEngineStands() const {
    const TProcessingThrd* e = m_pForm->ProcessingThread();
    std::string text = "target " + std::to_string(HistoryState().m_TargetIndex.load()) + ", window " +
                       std::to_string(m_pForm->DrawnState().m_WindowPosition) + (m_pForm->LoadPending() ? ", load pending" : "") +
                       (HistoryState().m_bPauseMode.load() ? ", paused" : "") + (HistoryState().m_bReExecutePending.load() ? ", re-execute pending" : "");
    if (e != nullptr)
      text += ", engine applied " + std::to_string(e->m_AppliedIndex.load()) + " replay " +
              std::to_string(e->m_ReplayIndex.load()) + " next " + std::to_string(e->m_NextIndex.load()) +
              " executed " + std::to_string(e->m_ExecutedIndex.load()) + (e->m_bIdle.load() ? " idle" : "");
    text += std::string(m_pForm->DrawnState().RefreshFormsRequest ? ", editor windows' refresh due" : "") +
            (m_pForm->DrawnState().Busy ? ", tick running" : "") + ", timer " +
            (m_pForm->Timer1->isActive() ? "every " + std::to_string(m_pForm->Timer1->interval()) + " ms" : "stopped") +
            (m_pForm->Engine().CardRunning() ? ", card running" : "") +
            (EngineState().m_EngineEdits.load() != 0 ? ", engine editing" : "");
    return text + ", " + std::to_string(HistoryState().m_ChangeList.Count()) + " changes";
  }
  static void Record(std::unique_ptr<CChange> change) { ASSERT_TRUE(UpdateChangeList(std::move(change), false, false)); }
  static void Insert(CompType type, CLocation at, std::int32_t channels, bool newSeries = false) {
    SetCurrentCompType(type);
    Record(std::make_unique<CInsOrDel>(type, CreateSettings(type), at, false, 0, channels, newSeries, 0));
  }
  static void Delete(CompType type, CLocation at, std::int32_t channels) {
    SetCurrentCompType(type);
    Record(std::make_unique<CInsOrDel>(type, CreateSettings(type), at, true, 0, channels, false, 0));
  }
  static void Connect(CLocation out, CLocation in, bool disconnect = false, std::int32_t offset = 0) {
    Record(std::make_unique<CModifyConnection>(&out, &in, disconnect, nullptr, offset, 0, 0));
  }

  // Joins what describe(sub-group) says of every sub-group of the engine's chart or of the drawn
  // one, each after its "group/sub-group".
  template <class Chart, class Describe>
  static std::string EachSubGroup(const Chart& chart, Describe describe) {
    std::string out;
    for (int g = 0; g < chart.m_pGroups->Count(); ++g)
      for (int sg = 0; sg < chart.m_pGroups->Get(g)->m_pSubGroups->Count(); ++sg)
        out += std::to_string(g) + "/" + std::to_string(sg) + describe(*chart.m_pGroups->Get(g)->m_pSubGroups->Get(sg));
    return out;
  }
  // Every sub-group's rate ("group/sub-group=rate ").
  template <class Chart>
  static std::string SubGroupRates(const Chart& chart) {
    return EachSubGroup(chart, [](const auto& sub) { return "=" + std::to_string(sub.m_Rate.load()) + " "; });
  }
  // Every series' length by sub-group ("group/sub-group: length ... "): where links merged series
  // and where they left them apart.
  template <class Chart>
  static std::string SeriesLengths(const Chart& chart) {
    return EachSubGroup(chart, [](const auto& sub) {
      std::string out = ":";
      for (const auto* s : *sub.m_pSeries) out += " " + std::to_string(s->m_pItems->Count());
      return out + " ";
    });
  }
  // The drawn sub-groups show the rates the engine's hold.
  void ExpectDrawnRatesOfEngine() const {
    EXPECT_EQ(SubGroupRates(*m_pForm->ImageChart()), SubGroupRates(*m_pForm->ComponentChart()));
  }

  std::unique_ptr<TMainForm> m_pForm;
  std::vector<std::string> m_Messages;
};

}  // namespace tarvex::test
