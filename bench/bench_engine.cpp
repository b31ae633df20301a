// Frames per second through the engine's frame walk: a series of stereo amplifiers, and a signal
// generator feeding a series of stereo amplifiers (the generator's two one-channel outputs make
// one two-channel connector, so what is dropped behind it is stereo). The counter
// per_component_frame is the time one component takes for one frame.

#include <benchmark/benchmark.h>

#include <memory>

#include "chart/CComponentChart.h"
#include "chart/CVolSettings.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "dsp/CSigGenSettings.h"

namespace tarvex {
namespace {

constexpr int kRate = 44100;

// A chart of one group with one series: an optional signal generator, then n amplifiers.
struct Chain {
  Chain(int amplifiers, bool generator) {
    auto* g = new CComponentGroup;
    chart.m_pGroups->Add(g);
    auto* sg = new CComponentSubGroup;
    sg->m_Rate = kRate;
    g->m_pSubGroups->Add(sg);
    auto* s = new CComponentSeries;
    sg->m_pSeries->Add(s);
    auto add = [&](std::unique_ptr<CComponent> c) {
      c->m_pRate = &sg->m_Rate;
      c->ApplyAllSettings();
      s->m_pItems->Add(c.release());
    };
    if (generator) add(CreateComponent(kSigGen, std::make_unique<CSigGenSettings>().get(), 1));
    CVolSettings vol;
    vol.m_Level = 99.0f;
    for (int i = 0; i < amplifiers; ++i) add(CreateComponent(kAmplify, &vol, 2));
    s->m_InValues[0] = 0.5f;
    s->m_InValues[1] = -0.25f;
    StructureChanged();
    g->ComputeBufferTiming();
    group = g;
    group->ProcessBuffer(0, static_cast<int>(group->m_BlockSamples));  // builds the order
  }
  CComponentChart chart;
  CComponentGroup* group = nullptr;
};

void Run(benchmark::State& state, bool generator) {
  const int amplifiers = static_cast<int>(state.range(0));
  Chain chain(amplifiers, generator);
  const int frames = static_cast<int>(chain.group->m_BlockSamples);
  for (auto _ : state) {
    chain.group->ProcessBuffer(0, frames);
    benchmark::ClobberMemory();
  }
  const double totalFrames = static_cast<double>(state.iterations()) * frames;
  const int components = amplifiers + (generator ? 1 : 0);
  state.SetItemsProcessed(static_cast<std::int64_t>(totalFrames));
  state.counters["per_component_frame"] = benchmark::Counter(
      totalFrames * components, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AmplifySeries(benchmark::State& state) { Run(state, false); }
void BM_SigGenIntoAmplifiers(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_AmplifySeries)->Arg(1)->Arg(5)->Arg(20);
BENCHMARK(BM_SigGenIntoAmplifiers)->Arg(20);

}  // namespace
}  // namespace tarvex
