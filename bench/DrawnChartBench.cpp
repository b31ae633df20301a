// The drawn chart with the real main window and engine (offscreen, shown so that it paints): a
// chart of 10, 100 and 300 components, each series a generator and nine amplifies, built by ten
// recorded modifications per component (the insertions and nine setting changes each, one
// combined step) is drawn; then its whole history is undone and replayed while each main-timer
// tick is timed, the timer running on its own pace in the event loop. Reported side by side: time
// until drawn (and until the engine had applied it all), time to replay, the longest tick while
// drawing and while replaying, the ticks over 12 and 16 ms, and the mean tick; and the page faults
// until drawn, which show the first run of a size growing the heap that later runs reuse.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "BenchClocks.h"
#include "support/GuiTestApp.h"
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
  return !form.LoadPending() && HistoryState().m_TargetIndex.load() == expected && EngineAtTarget() &&
         form.DrawnState().m_WindowPosition == expected;
}

// Times every tick of the main timer, which runs on its own interval as for a person at the
// window (at once while the drawn chart catches up, 150 ms otherwise): a filter on the timer sees
// the tick's event before the form's slot runs, a slot connected after it sees the tick's end.
class TickClock : public QObject {
 public:
  explicit TickClock(QTimer* timer) : m_Timer(timer) {
    timer->installEventFilter(this);
    m_Connection = connect(timer, &QTimer::timeout, this, [this] {
      const double ms = static_cast<double>(m_Tick.nsecsElapsed()) / 1e6;
      m_Longest = std::max(m_Longest, ms);
      m_Total += ms;
      ++m_Count;
      m_Over12 += ms > 12 ? 1 : 0;
      m_Over16 += ms > 16 ? 1 : 0;
    });
  }
  ~TickClock() override {
    m_Timer->removeEventFilter(this);
    disconnect(m_Connection);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Timer) m_Tick.start();
    return false;
  }
  double m_Longest = 0, m_Total = 0;
  int m_Count = 0, m_Over12 = 0, m_Over16 = 0;

 private:
  QTimer* m_Timer;
  QMetaObject::Connection m_Connection;
  QElapsedTimer m_Tick;
};

// Ticks counted over all runs: how many, their total time, and those over 12 and 16 ms.
struct TickCounts {
  double total = 0;
  int ticks = 0, over12 = 0, over16 = 0;
};

// Runs the event loop (the real timer ticks in it) until the window has followed the engine to
// expected; returns the longest tick in ms. engineMs gets the time at which the engine had
// applied everything, measured from clock's start.
double RunUntilDrawn(TMainForm& form, std::int32_t expected, TickCounts& counts, const QElapsedTimer& clock,
                     double& engineMs) {
  TickClock tickClock(form.Timer1);
  QElapsedTimer guard;
  guard.start();
  engineMs = -1;
  while (!AtTarget(form, expected) && guard.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    if (engineMs < 0 && EngineAtTarget()) engineMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  }
  Pump();  // what the last tick changed is painted: part of the drawing
  counts.total += tickClock.m_Total;
  counts.ticks += tickClock.m_Count;
  counts.over12 += tickClock.m_Over12;
  counts.over16 += tickClock.m_Over16;
  return tickClock.m_Longest;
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
  double drawnMs = 0, drawnFaults = 0, engineDoneMs = 0, replayMs = 0, longestDraw = 0, longestReplay = 0;
  TickCounts drawing, replay;
  int runs = 0, icons = 0, history = 0;
  for (auto _ : state) {
    auto form = std::make_unique<TMainForm>();
    form->Timer1->stop();
    form->show();
    form->Timer1Timer();  // start-up; the timer then runs on its own
    Pump();
    QElapsedTimer clock;
    clock.start();
    const long faultsBefore = bench::MinorPageFaults();
    RecordChart(*form, static_cast<int>(state.range(0)));
    const std::int32_t last = HistoryState().m_ChangeList.Count() - 1;
    double engineMs = 0;
    longestDraw = std::max(longestDraw, RunUntilDrawn(*form, last, drawing, clock, engineMs));
    drawnMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
    drawnFaults += static_cast<double>(bench::MinorPageFaults() - faultsBefore);
    engineDoneMs += engineMs;
    icons = 0;
    for (CChartIterator<CImageChart> it(*form->ImageChart()); !it.Done(); it.Next()) ++icons;
    history = HistoryState().m_ChangeList.Count();
    // The whole history undone, then played again, tick by tick.
    clock.start();
    form->BackMenuItemClick();
    longestReplay = std::max(longestReplay, RunUntilDrawn(*form, -1, replay, clock, engineMs));
    form->ForwardMenuItemClick();
    longestReplay = std::max(longestReplay, RunUntilDrawn(*form, last, replay, clock, engineMs));
    replayMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
    form.reset();
    ClearHistory();
    ++runs;
  }
  state.counters["icons"] = icons;
  state.counters["modifications"] = history;
  state.counters["drawn_ms"] = drawnMs / std::max(runs, 1);
  state.counters["page_faults_drawn"] = drawnFaults / std::max(runs, 1);
  state.counters["engine_done_ms"] = engineDoneMs / std::max(runs, 1);
  state.counters["back_and_forward_ms"] = replayMs / std::max(runs, 1);
  state.counters["longest_tick_drawing_ms"] = longestDraw;
  state.counters["longest_tick_replay_ms"] = longestReplay;
  state.counters["mean_tick_ms"] = (drawing.total + replay.total) / std::max(drawing.ticks + replay.ticks, 1);
  // Ticks over 12 and 16 ms per run, while drawing and while replaying.
  state.counters["ticks_over_12ms_drawing"] = static_cast<double>(drawing.over12) / std::max(runs, 1);
  state.counters["ticks_over_16ms_drawing"] = static_cast<double>(drawing.over16) / std::max(runs, 1);
  state.counters["ticks_over_12ms_replay"] = static_cast<double>(replay.over12) / std::max(runs, 1);
  state.counters["ticks_over_16ms_replay"] = static_cast<double>(replay.over16) / std::max(runs, 1);
}
// Five runs of each size, each run's figures reported, then their min, median and max.
BENCHMARK(BM_DrawAndReplay)
    ->Arg(10)->Arg(100)->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

}  // namespace
}  // namespace tarvex
