// Throughput of the signal components: nanoseconds per stereo frame of each one, the block walk's
// cost of the delay and the echo beside the amplifier's, and the chain
// compressor -> nine-band filter -> echo over 600 s of stereo 44.1 kHz noise fed from memory,
// timed side by side with the nearest sox chain (compand, nine equalizer bands, echo) on the
// same samples written to a file. The ratio sox time / Tarvex time above 1 means Tarvex is
// faster.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchClocks.h"
#include "SoxChain.h"
#include "chart/CComponent.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/CreateSettings.h"
#include "dsp/CFilterSettings.h"
#include "dsp/CLF_FilterSettings.h"

namespace tarvex {
namespace {

using bench::ChildrenCpuSeconds;
using bench::ThreadCpuSeconds;

constexpr int kRate = 44100;
constexpr std::size_t kBlockFrames = 44100;

std::vector<float> Noise(std::size_t frames, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> v(frames * 2);
  for (float& s : v) s = dist(gen);
  return v;
}

const std::vector<float>& Block() {
  static const std::vector<float> block = Noise(kBlockFrames, 1);
  return block;
}

// Runs frames of a one-second noise block through `frame` and reports time per frame.
template <typename F>
void RunFrames(benchmark::State& state, F&& frame) {
  const auto& in = Block();
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); i += 2) frame(&in[i], &out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(kBlockFrames), benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
}

// A component of the type inserted into a sub-group of kRate, with its default settings except
// where the defaults would skip the work: the nine-band filter gets unequal band levels (and
// `variant` as its length), the low-frequency filter a 100 Hz cut-off.
struct Inserted {
  Inserted(CompType type, int variant = 0) {
    SetCurrentCompType(type);
    auto settings = CreateSettings(type);
    if (type == kFilter) {
      auto* f = static_cast<CFilterSettings*>(settings.get());
      for (int b = 0; b < 9; ++b) f->m_BandLevels[b] = b % 2 == 0 ? 100 : 50;
      if (variant != 0) f->m_FilterLength = static_cast<unsigned char>(variant);
    }
    if (type == kLFFilter) {
      auto* f = static_cast<CLF_FilterSettings*>(settings.get());
      f->m_CutoffFrequency = 100;
      f->m_bSharpRollOff = variant == 0;
    }
    component = CreateComponent(type, settings.get(), 2);
    component->m_pRate = &rate;
    component->ApplyAllSettings();
  }
  std::atomic<std::int32_t> rate{kRate};
  std::unique_ptr<CComponent> component;
};

void BM_Component(benchmark::State& state) {
  Inserted c(static_cast<CompType>(state.range(0)), static_cast<int>(state.range(1)));
  RunFrames(state, [&](const float* x, float* y) {
    const float* out = c.component->ProcessFrame(x);
    y[0] = out[0];
    y[1] = out[1];
  });
}
BENCHMARK(BM_Component)
    ->ArgNames({"type", "variant"})
    ->Args({kLimiter, 0})
    ->Args({kMute, 0})
    ->Args({kCompressor, 0})
    ->Args({kExpander, 0})
    ->Args({kFilter, 33})
    ->Args({kFilter, 65})
    ->Args({kCxFilter, 0})
    ->Args({kLFFilter, 0})   // sharp roll-off
    ->Args({kLFFilter, 1})   // plain
    ->Args({kDelay, 0})
    ->Args({kEcho, 0});

// The block walk's cost of the delay and the echo beside the amplifier's, side by side in one
// run: each component takes the one-second noise block in blocks of 64 frames (ProcessBlock, in
// place, as the walk calls it), timed in the thread's CPU time so that other load on the machine
// counts less; reported as nanoseconds per component-frame and as ratios to the amplifier.
void BM_BlockWalkAgainstAmplifier(benchmark::State& state) {
  constexpr int kBlock = 64;
  const CompType kTypes[] = {kAmplify, kDelay, kEcho};
  std::vector<std::unique_ptr<Inserted>> made;
  for (CompType type : kTypes) made.push_back(std::make_unique<Inserted>(type));
  const auto& in = Block();
  std::vector<float> buffer(in.size());
  double cpu[std::size(kTypes)] = {};
  std::size_t frames = 0;
  for (auto _ : state) {
    for (std::size_t t = 0; t < std::size(kTypes); ++t) {
      buffer = in;
      const double c0 = ThreadCpuSeconds();
      for (std::size_t f = 0; f < kBlockFrames; f += kBlock)
        made[t]->component->ProcessBlock(&buffer[2 * f], &buffer[2 * f],
                                         static_cast<int>(std::min<std::size_t>(kBlock, kBlockFrames - f)));
      benchmark::DoNotOptimize(buffer.data());
      benchmark::ClobberMemory();
      cpu[t] += ThreadCpuSeconds() - c0;
    }
    frames += kBlockFrames;
  }
  const double n = static_cast<double>(frames);
  state.counters["amplifier_ns"] = cpu[0] * 1e9 / n;
  state.counters["delay_ns"] = cpu[1] * 1e9 / n;
  state.counters["echo_ns"] = cpu[2] * 1e9 / n;
  state.counters["delay_over_amplifier"] = cpu[1] / cpu[0];
  state.counters["echo_over_amplifier"] = cpu[2] / cpu[0];
}
BENCHMARK(BM_BlockWalkAgainstAmplifier)->MinTime(2.0);

// The chain of the comparison as the engine runs a series: one frame through each component in
// turn, each frame's output the next one's input.
struct Chain {
  Chain() : comp(kCompressor), filter(kFilter), echo(kEcho) {}
  void Frame(const float* in, float* out) {
    const float* a = comp.component->ProcessFrame(in);
    const float* b = filter.component->ProcessFrame(a);
    const float* c = echo.component->ProcessFrame(b);
    out[0] = c[0];
    out[1] = c[1];
  }
  Inserted comp;
  Inserted filter;
  Inserted echo;
};

void BM_ChainPerFrame(benchmark::State& state) {
  Chain chain;
  RunFrames(state, [&](const float* x, float* y) { chain.Frame(x, y); });
}
BENCHMARK(BM_ChainPerFrame);

// 600 s of stereo noise, once through the Tarvex chain from memory and once through sox from a
// raw float file of the same samples (sox's output goes to its null file). Wall-clock and CPU
// times are both reported: on a busy machine the CPU times compare the work more fairly.
void BM_ChainVersusSox(benchmark::State& state) {
  const std::size_t frames = static_cast<std::size_t>(state.range(0)) * kRate;
  const auto in = Noise(frames, 2);
  std::vector<float> out(in.size());
  char dirTemplate[] = "/tmp/tarvex-bench-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path dir = dirTemplate;
  const auto inPath = dir / "noise.f32";
  {
    std::ofstream f(inPath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.data()),
            static_cast<std::streamsize>(in.size() * sizeof(float)));
  }
  const std::string cmd = "sox -D -V1 -t f32 -r " + std::to_string(kRate) + " -c 2 '" +
                          inPath.string() + "' -n " + bench::SoxEffects(kRate);
  double tarvexSeconds = 0.0;
  double soxSeconds = 0.0;
  double tarvexCpu = 0.0;
  double soxCpu = 0.0;
  for (auto _ : state) {
    Chain chain;
    const double c0 = ThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < in.size(); i += 2) chain.Frame(&in[i], &out[i]);
    benchmark::DoNotOptimize(out.data());
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = ThreadCpuSeconds();
    const double s0 = bench::ChildrenCpuSeconds();
    const int status = std::system(cmd.c_str());
    const auto t2 = std::chrono::steady_clock::now();
    const double s1 = bench::ChildrenCpuSeconds();
    if (status != 0) state.SkipWithError("sox failed");
    tarvexSeconds = std::chrono::duration<double>(t1 - t0).count();
    soxSeconds = std::chrono::duration<double>(t2 - t1).count();
    tarvexCpu = c1 - c0;
    soxCpu = s1 - s0;
  }
  std::filesystem::remove_all(dir);
  state.counters["tarvex_s"] = tarvexSeconds;
  state.counters["sox_s"] = soxSeconds;
  state.counters["sox_over_tarvex"] = soxSeconds / tarvexSeconds;
  state.counters["cpu_sox_over_tarvex"] = soxCpu / tarvexCpu;
  state.counters["tarvex_ns_per_frame"] = tarvexSeconds * 1e9 / static_cast<double>(frames);
}
BENCHMARK(BM_ChainVersusSox)->ArgName("seconds")->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tarvex
