// What the history costs the engine: applying and undoing a run of setting modifications in one
// cycle (per change), inserting and deleting a component (per change), and the frame walk of an
// amplifier whose level ramps against one that does not (per frame).

#include <benchmark/benchmark.h>

#include <memory>

#include "BenchSeries.h"
#include "chart/CChange.h"
#include "chart/CComponentChart.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CVolSettings.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/TProcessingThrd.h"

namespace tarvex {
namespace {

constexpr int kRate = 44100;
const CLocation kAmp(0, 0, 0, 0);

// One group, one series, one stereo amplifier at 44100 Hz, and an engine that is never started:
// the benchmark drives its replay itself.
struct Engine {
  Engine() : thread(true) {
    thread.m_pChart = &chart;
    bench::BenchSeries series(chart, kRate);
    SetCurrentCompType(kAmplify);
    CVolSettings vol;
    series.Add(CreateComponent(kAmplify, &vol, 2));
    series.Start();
    group = series.group;
  }
  ~Engine() {
    HistoryState().m_ChangeList.Clear();
    thread.Reset(-1);
    chart.m_pGroups->Clear();
  }
  // Replays to the target and applies (or undoes) what lies between.
  void MoveTo(int target) {
    HistoryState().m_TargetIndex = target;
    thread.PlayModifications();
    thread.ExecuteChanges();
  }
  std::unique_ptr<CModifyComp> Level(float level, std::uint32_t delay = 0, int period = 0) {
    return std::make_unique<CModifyComp>(
        &kAmp, 0, delay, period, false,
        chart.GetComponent(&kAmp)->GetSettings()->FindInfo("Level")->CreateChange(level, 0));
  }
  CComponentChart chart;
  TProcessingThrd thread;
  CComponentGroup* group = nullptr;
};

void BM_ApplyAndUndoSettingChanges(benchmark::State& state) {
  Engine e;
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) HistoryState().m_ChangeList.Add(e.Level(static_cast<float>(i % 100)).release());
  for (auto _ : state) {
    e.MoveTo(n - 1);
    e.MoveTo(-1);
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);  // an item: one change applied or undone
}
BENCHMARK(BM_ApplyAndUndoSettingChanges)->Arg(1)->Arg(100);

void BM_InsertAndDeleteAComponent(benchmark::State& state) {
  Engine e;
  SetCurrentCompType(kAmplify);
  HistoryState().m_ChangeList.Add(new CInsOrDel(kAmplify, std::make_unique<CVolSettings>(), CLocation(0, 0, 0, 1),
                                 false, 0, 2, false, 0));
  for (auto _ : state) {
    e.MoveTo(0);
    e.MoveTo(-1);
  }
  EngineState().m_JustCreated.Clear();
  EngineState().m_JustDeleted.Clear();
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_InsertAndDeleteAComponent);

// Arg 1: the level ramps (one step every 8 frames, over far longer than the run); 0: it does not.
void BM_FramesWithARamp(benchmark::State& state) {
  Engine e;
  if (state.range(0) != 0) {
    HistoryState().m_ChangeList.Add(e.Level(100.0f, 4000000, 8).release());
    e.MoveTo(0);  // the replay waits for its delay with the ramp running
  }
  const int frames = static_cast<int>(e.group->m_BlockSamples);
  for (auto _ : state) {
    e.group->ProcessBuffer(0, frames);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_FramesWithARamp)->Arg(0)->Arg(1);

}  // namespace
}  // namespace tarvex
