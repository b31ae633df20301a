// Frames per second through the engine's walk: a series of amplifiers (stereo), by the block walk
// and by the frame walk side by side, and a signal generator feeding a series of stereo amplifiers. The counter
// per_component_frame is the time one component takes for one frame; BM_RegisterChainedMultiply
// is the floor it is compared with, the same stereo multiplies chained in registers per frame
// (a frame read from memory, n stages, the frame stored).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchSeries.h"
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
    bench::BenchSeries series(chart, kRate);
    if (generator)
      series.Add(CreateComponent(kSigGen, std::make_unique<CSigGenSettings>().get(), 1));
    CVolSettings vol;
    vol.m_Level = 99.0f;
    for (int i = 0; i < amplifiers; ++i) series.Add(CreateComponent(kAmplify, &vol, 2));
    series.Start();
    group = series.group;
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
void BM_AmplifySeriesFrameWalk(benchmark::State& state) {
  SetBlockWalkFrames(0);
  Run(state, false);
  SetBlockWalkFrames(kMaxBlockFrames);
}
void BM_SigGenIntoAmplifiers(benchmark::State& state) { Run(state, true); }

void BM_RegisterChainedMultiply(benchmark::State& state) {
  const int stages = static_cast<int>(state.range(0));
  constexpr int kFrames = 4410;
  std::vector<float> in(2 * kFrames), out(2 * kFrames);
  for (int i = 0; i < 2 * kFrames; ++i) in[static_cast<std::size_t>(i)] = 0.001f * (i % 997);
  float gain = 0.99f;
  benchmark::DoNotOptimize(gain);
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      float l = in[2 * static_cast<std::size_t>(f)];
      float r = in[2 * static_cast<std::size_t>(f) + 1];
      for (int k = 0; k < stages; ++k) {
        l *= gain;
        r *= gain;
      }
      out[2 * static_cast<std::size_t>(f)] = l;
      out[2 * static_cast<std::size_t>(f) + 1] = r;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const double totalFrames = static_cast<double>(state.iterations()) * kFrames;
  state.SetItemsProcessed(static_cast<std::int64_t>(totalFrames));
  state.counters["per_component_frame"] = benchmark::Counter(
      totalFrames * stages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_AmplifySeries)->Arg(1)->Arg(5)->Arg(20);
BENCHMARK(BM_AmplifySeriesFrameWalk)->Arg(1)->Arg(5)->Arg(20);
BENCHMARK(BM_RegisterChainedMultiply)->Arg(1)->Arg(5)->Arg(20);
BENCHMARK(BM_SigGenIntoAmplifiers)->Arg(20);

}  // namespace
}  // namespace tarvex
