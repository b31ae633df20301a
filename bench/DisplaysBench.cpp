// Cost of the displays: the transform at every offered size, and the display thread's CPU time
// per second of signal with a 32768-point spectrum and the oscilloscope at 1 mS/div.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>
#include <ctime>
#include <numbers>
#include <vector>

#include "dsp/FakeControls.h"
#include "dsp/CFft.h"
#include "dsp/COscilloscope.h"
#include "dsp/CSpec.h"

namespace tarvex {
namespace {

void EnsureGuiApp() {
  static int argc = 1;
  static char name[] = "bench_displays";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void BM_Fft(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CFft fft(WindowType::Hanning, n);
  std::vector<float> ring(5 * 44100);
  for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<float>(std::sin(0.1 * double(i)));
  for (auto _ : state) {
    fft.LoadInput(ring.data(), static_cast<int>(ring.size()), 12345);
    benchmark::DoNotOptimize(fft.Compute());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Fft)->RangeMultiplier(2)->Range(32, 32768)->Unit(benchmark::kMicrosecond);

// One second of signal at 44100 Hz, fed in ten 100 ms slices, each followed by the display
// thread's cycle (both updates and the paints they ask for). Reported: display-thread CPU
// milliseconds per second of display.
void BM_DisplaySecond(benchmark::State& state) {
  EnsureGuiApp();
  test::FakePanel scopePanel(400, 150), specPanel(400, 200);
  test::FakeBevel sx(475, 34), sy(48, 150), sr(27, 150), px(462, 34), py(50, 200);
  const GraphSettings s = test::ScopeRecord(), p = test::SpecRecord(static_cast<int>(state.range(0)));
  const TriggerSettings t = test::ScopeTrigger();
  COscilloscope scope(&scopePanel, &sx, &sy, &sr, &s, &t);
  const WindowType w = WindowType::Hanning;
  CSpec spec(&specPanel, &px, &py, nullptr, &p, &w);
  scope.Resize();
  spec.Resize();
  scope.RequestSampleRate(44100);
  spec.RequestSampleRate(44100);
  long n = 0;
  auto second = [&] {
    double cpu = 0.0;
    for (int slice = 0; slice < 10; ++slice) {
      for (int i = 0; i < 4410; ++i, ++n) {
        const float v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(n) / 44100));
        scope.PutFrame(v, 0.5f * v);
        spec.PutFrame(v, 0.5f * v);
      }
      const double start = ThreadCpuSeconds();
      for (CGraph* g : {static_cast<CGraph*>(&scope), static_cast<CGraph*>(&spec)})
        if (g->Update()) g->SyncPaint();
      cpu += ThreadCpuSeconds() - start;
    }
    return cpu;
  };
  second();  // rates, rings, transform
  const int presented = scopePanel.Presented() + specPanel.Presented();
  double total = 0.0;
  for (auto _ : state) total += second();
  const double frames = double(scopePanel.Presented() + specPanel.Presented() - presented) / double(state.iterations());
  state.counters["cpu_ms_per_display_second"] = 1000.0 * total / double(state.iterations());
  state.counters["frames_per_display_second"] = frames;
  state.counters["cpu_ms_per_frame"] = frames > 0 ? 1000.0 * total / double(state.iterations()) / frames : 0.0;
}
BENCHMARK(BM_DisplaySecond)->Arg(32768)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tarvex
