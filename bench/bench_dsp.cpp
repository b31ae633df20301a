// Throughput of the signal components: nanoseconds per stereo frame of each one, and the chain
// compressor -> nine-band filter -> echo over 600 s of stereo 44.1 kHz noise fed from memory,
// timed side by side with the nearest sox chain (compand, nine equalizer bands, echo) on the
// same samples written to a file. The ratio sox time / Tarvex time above 1 means Tarvex is
// faster.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "chart/CSettings.h"
#include "chart/CompType.h"
#include "dsp/CDelayKernel.h"
#include "dsp/CDynamicKernel.h"
#include "dsp/CFilterKernel.h"
#include "dsp/CLF_FilterKernel.h"

namespace tarvex {
namespace {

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

void BM_Dynamics(benchmark::State& state) {
  const auto type = static_cast<CompType>(state.range(0));
  SetCurrentCompType(type);
  CDynamicSettings s(type);
  CDynamicKernel k(s, type);
  k.SetSampleRate(kRate);
  k.SettingsChanged(kRate);
  RunFrames(state, [&](const float* x, float* y) { k.Process(x, y, 2); });
}
BENCHMARK(BM_Dynamics)->ArgName("type")->Arg(kLimiter)->Arg(kMute)->Arg(kCompressor)->Arg(kExpander);

void BM_NineBandFilter(benchmark::State& state) {
  SetCurrentCompType(kFilter);
  CFilterSettings s;
  s.m_FilterLength = static_cast<unsigned char>(state.range(0));
  for (int b = 0; b < 9; ++b) s.m_BandLevels[b] = b % 2 == 0 ? 100 : 50;
  CFilterKernel k(s, 2);
  k.SetSampleRate(kRate);
  k.SettingsChanged("Filter length", true, kRate);
  RunFrames(state, [&](const float* x, float* y) { k.Process(x, y); });
}
BENCHMARK(BM_NineBandFilter)->ArgName("taps")->Arg(33)->Arg(65);

void BM_LowFrequencyFilter(benchmark::State& state) {
  SetCurrentCompType(kLFFilter);
  CLF_FilterSettings s;
  s.m_CutoffFrequency = 100;
  s.m_bSharpRollOff = state.range(0) != 0;
  CLF_FilterKernel k(s, 2);
  k.SetSampleRate(kRate);
  k.SettingsChanged("Cutoff frequency", true, kRate);
  RunFrames(state, [&](const float* x, float* y) { k.Process(x, y); });
}
BENCHMARK(BM_LowFrequencyFilter)->ArgName("sharp")->Arg(1)->Arg(0);

void BM_Delay(benchmark::State& state) {
  SetCurrentCompType(kDelay);
  CDelaySettings s;
  CDelayKernel k(s, 2);
  k.SetSampleRate(kRate, true);
  k.SettingsChanged(kRate, true);
  RunFrames(state, [&](const float* x, float* y) { k.Process(x, y); });
}
BENCHMARK(BM_Delay);

void BM_Echo(benchmark::State& state) {
  SetCurrentCompType(kEcho);
  CReverbSettings s;
  CReverbKernel k(s, 2);
  k.SetSampleRate(kRate);
  k.SettingsChanged(kRate);
  RunFrames(state, [&](const float* x, float* y) { k.Process(x, y); });
}
BENCHMARK(BM_Echo);

// The chain of the comparison, as the engine runs it: one frame through each component in turn.
struct Chain {
  Chain()
      : comp(MakeDynamic()), compK(comp, kCompressor), filter(MakeFilter()), filterK(filter, 2),
        echo(MakeEcho()), echoK(echo, 2) {
    compK.SetSampleRate(kRate);
    compK.SettingsChanged(kRate);
    for (int b = 0; b < 9; ++b) filter.m_BandLevels[b] = b % 2 == 0 ? 100 : 50;
    filterK.SetSampleRate(kRate);
    filterK.SettingsChanged("Filter length", true, kRate);
    echoK.SetSampleRate(kRate);
    echoK.SettingsChanged(kRate);
  }
  static CDynamicSettings MakeDynamic() {
    SetCurrentCompType(kCompressor);
    return CDynamicSettings(kCompressor);
  }
  static CFilterSettings MakeFilter() {
    SetCurrentCompType(kFilter);
    return CFilterSettings();
  }
  static CReverbSettings MakeEcho() {
    SetCurrentCompType(kEcho);
    return CReverbSettings();
  }
  void Frame(const float* in, float* out) {
    float a[2];
    float b[2];
    compK.Process(in, a, 2);
    filterK.Process(a, b);
    echoK.Process(b, out);
  }
  CDynamicSettings comp;
  CDynamicKernel compK;
  CFilterSettings filter;
  CFilterKernel filterK;
  CReverbSettings echo;
  CReverbKernel echoK;
};

void BM_ChainPerFrame(benchmark::State& state) {
  Chain chain;
  RunFrames(state, [&](const float* x, float* y) { chain.Frame(x, y); });
}
BENCHMARK(BM_ChainPerFrame);

// The sox chain nearest to the Tarvex one: compand with the compressor's default curve (0 dB and
// -30 dB thresholds, half compression, 1.5 s release), nine equalizer bands at the filter's band
// centres with the 50% bands 6 dB down, and the echo's default taps.
std::string SoxEffects() {
  std::string e = "compand 0,1.5 -200,-185,-30,-15,0,0 0 -200 0";
  const int spacing = kRate / 16;
  for (int b = 0; b < 9; ++b) {
    int f = b * spacing;
    if (b == 0) f = 100;
    if (b == 8) f = kRate / 2 - 1000;
    e += " equalizer " + std::to_string(f) + " " + std::to_string(spacing) + "h " +
         (b % 2 == 0 ? "0" : "-6");
  }
  e += " echo 1 1 100 0.5 200 0.25 300 0.12 400 0.06 500 0.03 600 0.01";
  return e;
}

// 600 s of stereo noise, once through the Tarvex chain from memory and once through sox from a
// raw float file of the same samples (sox's output goes to its null file).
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
                          inPath.string() + "' -n " + SoxEffects();
  double tarvexSeconds = 0.0;
  double soxSeconds = 0.0;
  for (auto _ : state) {
    Chain chain;
    auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < in.size(); i += 2) chain.Frame(&in[i], &out[i]);
    benchmark::DoNotOptimize(out.data());
    auto t1 = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    auto t2 = std::chrono::steady_clock::now();
    if (status != 0) state.SkipWithError("sox failed");
    tarvexSeconds = std::chrono::duration<double>(t1 - t0).count();
    soxSeconds = std::chrono::duration<double>(t2 - t1).count();
  }
  std::filesystem::remove_all(dir);
  state.counters["tarvex_s"] = tarvexSeconds;
  state.counters["sox_s"] = soxSeconds;
  state.counters["sox_over_tarvex"] = soxSeconds / tarvexSeconds;
  state.counters["tarvex_ns_per_frame"] = tarvexSeconds * 1e9 / static_cast<double>(frames);
}
BENCHMARK(BM_ChainVersusSox)->ArgName("seconds")->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tarvex
