// The drawn chart with the real main window and engine (offscreen, shown so that it paints): a
// chart of 10, 100 and 300 components, each series a generator and nine amplifies, built by ten
// recorded modifications per component (the insertions and nine setting changes each, one
// combined step) is drawn; then its whole history is undone and replayed while each main-timer
// tick is timed. Reported side by side: time until drawn, time to replay, the longest tick while
// drawing and while replaying, and the mean tick.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "mainwindow/GuiTestApp.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CreateSettings.h"
#include "mainwindow/TMainForm.h"

namespace tarvex {
namespace {

constexpr int kPerSeries = 10;
constexpr int kSettingChangesPerIcon = 9;

void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// The window has followed the engine to the expected history position.
bool AtTarget(const TMainForm& form, std::int32_t expected) {
  return !form.LoadPending() && m_TargetIndex.load() == expected && EngineAtTarget() &&
         form.m_WindowPosition == expected;
}

// Runs the timer's ticks by hand until the window has followed the engine to expected; returns
// the longest tick in ms and adds every tick's time to total.
double TickUntilDrawn(TMainForm& form, std::int32_t expected, double& total, int& ticks) {
  double longest = 0;
  QElapsedTimer clock, guard;
  guard.start();
  while (!AtTarget(form, expected) && guard.elapsed() < 20000) {
    clock.start();
    form.Timer1Timer();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    longest = std::max(longest, ms);
    total += ms;
    ++ticks;
    Pump();
  }
  return longest;
}

void Record(std::unique_ptr<CChange> change) { UpdateChangeList(std::move(change), false, false); }

// icons / 10 series of a generator and nine amplifies, then nine volume changes per icon,
// recorded as one combined step, as a chart load or a long edit brings them.
void RecordChart(TMainForm& form, int icons) {
  const int series = icons / kPerSeries;
  const int settingChanges = kSettingChangesPerIcon * icons;
  form.CombineMenuItemClick(true);
  for (int s = 0; s < series; ++s)
    for (int i = 0; i < kPerSeries; ++i) {
      const CompType type = i == 0 ? kSigGen : kAmplify;
      SetCurrentCompType(type);
      Record(std::make_unique<CInsOrDel>(type, CreateSettings(type),
                                         CLocation(static_cast<std::uint16_t>(s), 0, 0, static_cast<std::uint16_t>(i)),
                                         false, 0, i == 0 ? 1 : 2, i == 0, 0));
    }
  SetCurrentCompType(kAmplify);
  const std::unique_ptr<CSettings> volume = CreateSettings(kAmplify);
  for (int k = 0; k < settingChanges; ++k) {
    const CLocation at(static_cast<std::uint16_t>(k % series), 0, 0, static_cast<std::uint16_t>(1 + k % (kPerSeries - 1)));
    Record(std::make_unique<CModifyComp>(&at, 0, 0, 0, false,
                                         volume->GetInfoAt(0)->CreateChange(0.001f * static_cast<float>(k % 1000), 0)));
  }
  form.CombineMenuItemClick(false);
}

void BM_DrawAndReplay(benchmark::State& state) {
  test::GuiTestApp();
  static std::vector<std::string> messages;
  test::NoteMessagesAndForgetSettings(messages);
  double drawnMs = 0, replayMs = 0, longestDraw = 0, longestReplay = 0, tickTotal = 0;
  int tickCount = 0, runs = 0, icons = 0, history = 0;
  for (auto _ : state) {
    auto form = std::make_unique<TMainForm>();
    form->Timer1->stop();
    form->show();
    form->Timer1Timer();
    form->Timer1->stop();
    Pump();
    QElapsedTimer clock;
    clock.start();
    RecordChart(*form, static_cast<int>(state.range(0)));
    const std::int32_t last = m_ChangeList.Count() - 1;
    longestDraw = std::max(longestDraw, TickUntilDrawn(*form, last, tickTotal, tickCount));
    drawnMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
    icons = 0;
    for (CChartIterator<CImageChart> it(*form->ImageChart()); !it.Done(); it.Next()) ++icons;
    history = m_ChangeList.Count();
    // The whole history undone, then played again, tick by tick.
    clock.start();
    form->BackMenuItemClick();
    longestReplay = std::max(longestReplay, TickUntilDrawn(*form, -1, tickTotal, tickCount));
    form->ForwardMenuItemClick();
    longestReplay = std::max(longestReplay, TickUntilDrawn(*form, last, tickTotal, tickCount));
    replayMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
    form.reset();
    ClearHistory();
    ++runs;
  }
  state.counters["icons"] = icons;
  state.counters["modifications"] = history;
  state.counters["drawn_ms"] = drawnMs / std::max(runs, 1);
  state.counters["back_and_forward_ms"] = replayMs / std::max(runs, 1);
  state.counters["longest_tick_drawing_ms"] = longestDraw;
  state.counters["longest_tick_replay_ms"] = longestReplay;
  state.counters["mean_tick_ms"] = tickTotal / std::max(tickCount, 1);
}
// Five runs of each size, reported as min, median and max.
BENCHMARK(BM_DrawAndReplay)
    ->Arg(10)->Arg(100)->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

}  // namespace
}  // namespace tarvex
