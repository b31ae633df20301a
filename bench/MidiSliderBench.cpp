// MIDI-to-slider latency: a controller message sent from a JACK MIDI port (a dummy JACK server of
// the bench's own, 48 kHz, 256-frame period) until the editor window's slider bound to that
// controller has moved and reported its change on the GUI thread. The input's thread wakes the
// GUI for each message; reported beside it is the main timer's 150 ms tick, which was the bound
// before. Median and 99th percentile in milliseconds, and their ratio to the tick.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "componentwindows/SliderMidiInput.h"
#include "componentwindows/TMyTrackBar.h"
#include "devices/CMidiIn.h"
#include "support/JackMidiSender.h"
#include "support/JackTestServer.h"

namespace tarvex {
namespace {

constexpr double kTimerTickMs = 150.0;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_midi_slider";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

void BM_MidiToSlider(benchmark::State& state) {
  App();
  test::JackTestServer server;
  if (!server.Running()) {
    state.SkipWithError("no JACK server could be started");
    return;
  }
  setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
  {
    test::JackMidiSender sender;
    if (!sender.Ok()) {
      state.SkipWithError("no JACK MIDI port");
      return;
    }
    auto* input = new CMidiIn(test::DeviceIndex(sender.PortName()));
    InstallSliderWake();
    TMyTrackBar slider;
    slider.setRange(0, 127);
    const std::uint8_t identity[2] = {0xB0, 7};
    slider.ResetWithNewCC(identity);
    input->AddSlider(&slider);
    std::int64_t movedAt = 0;
    slider.OnChange = [&](TMyTrackBar*) {
      movedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    };
    std::vector<double> latencies;
    std::uint8_t value = 1;
    for (auto _ : state) {
      value = static_cast<std::uint8_t>(value == 100 ? 1 : value + 1);
      movedAt = 0;
      sender.Post({{0xB0, 7, value}});
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (movedAt == 0 && std::chrono::steady_clock::now() < give_up)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      if (movedAt == 0) {
        state.SkipWithError("the slider did not move");
        break;
      }
      const std::int64_t sent = sender.m_SentAt.load();
      latencies.push_back(static_cast<double>(std::chrono::steady_clock::duration(movedAt - sent).count()) *
                          std::chrono::steady_clock::period::num / std::chrono::steady_clock::period::den * 1e3);
      state.SetIterationTime(latencies.back() / 1e3);
    }
    input->RemoveSlider(&slider);
    delete input;
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["timer_tick_ms"] = kTimerTickMs;
    state.counters["median_per_tick"] = median / kTimerTickMs;
    state.counters["p99_per_tick"] = p99 / kTimerTickMs;
  }
  unsetenv("JACK_DEFAULT_SERVER");
}
BENCHMARK(BM_MidiToSlider)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvex
