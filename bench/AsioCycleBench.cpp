// Cost and regularity of the low-latency host's cycle on a running JACK server
// (JACK_DEFAULT_SERVER; e.g. jackd --no-realtime -n bench -d dummy -r 48000): for each period
// size the server is switched to that size, a host runs a chain of 20 filter stages per channel
// in its engine callback for TARVEX_BENCH_SECONDS (default 5), and the run reports the callback's
// median and worst time as a fraction of the period, the worst deviation of the callback-to-
// callback interval from the period, and the xruns the server reported.

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "devices/CAsioThing.h"
#include "platform/asio/CJackAsioDriver.h"

namespace tarvex {
namespace {

constexpr int kStages = 20;

struct Run {
  std::vector<double> costUs;      // preallocated: the callback only writes into it
  std::vector<double> intervalUs;
  std::atomic<std::size_t> count{0};
  std::chrono::steady_clock::time_point last{};
  float state[2][kStages] = {};
};
Run* g_Run = nullptr;

// A stand-in chart: 20 one-pole low-pass stages per channel, frame by frame.
void Chain() {
  const auto start = std::chrono::steady_clock::now();
  CAsioThing* host = m_pAsioThing.load(std::memory_order_acquire);
  Run& run = *g_Run;
  if (host) {
    const std::uint32_t frames = host->m_BufferSize.load(std::memory_order_relaxed);
    for (std::uint32_t f = 0; f < frames; ++f) {
      for (int ch = 0; ch < 2; ++ch) {
        float v = host->ReadInputSample(ch);
        for (float& s : run.state[ch]) v = s += 0.1f * (v - s);
        host->WriteOutputSample(ch, v);
      }
    }
  }
  const auto end = std::chrono::steady_clock::now();
  const std::size_t i = run.count.load(std::memory_order_relaxed);
  if (i < run.costUs.size()) {
    run.costUs[i] = std::chrono::duration<double, std::micro>(end - start).count();
    run.intervalUs[i] = i == 0 ? 0.0 : std::chrono::duration<double, std::micro>(start - run.last).count();
    run.count.store(i + 1, std::memory_order_release);
  }
  run.last = start;
}

int CountXrun(void* xruns) {
  static_cast<std::atomic<int>*>(xruns)->fetch_add(1);
  return 0;
}

void BM_AsioCycle(benchmark::State& state) {
  const auto period = static_cast<jack_nframes_t>(state.range(0));
  const char* env = std::getenv("TARVEX_BENCH_SECONDS");
  const int seconds = env ? std::max(1, std::atoi(env)) : 5;
  const std::string server = CJackAsioDriver::DefaultServerName();
  jack_status_t status{};
  jack_client_t* watcher = jack_client_open("tarvex-bench-watch", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                            &status, server.c_str());
  if (!watcher) {
    state.SkipWithError("no JACK server");
    return;
  }
  std::atomic<int> xruns{0};
  jack_set_xrun_callback(watcher, &CountXrun, &xruns);
  jack_activate(watcher);
  jack_set_buffer_size(watcher, period);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double rate = jack_get_sample_rate(watcher);

  for (auto _ : state) {
    Run run;
    const std::size_t capacity = static_cast<std::size_t>(seconds * rate / period) + 1000;
    run.costUs.resize(capacity);
    run.intervalUs.resize(capacity);
    g_Run = &run;
    auto* host = new CAsioThing(false, 0.0f, 0, 0, 0b11, 0b11, &Chain);
    if (m_pAsioThing.load() != host) {
      state.SkipWithError((host->ErrorText() + host->Message()).c_str());
      delete host;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xruns = 0;
    const std::size_t first = run.count.load();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::size_t last = run.count.load();
    delete host;

    std::vector<double> cost(run.costUs.begin() + static_cast<long>(first), run.costUs.begin() + static_cast<long>(last));
    std::vector<double> deviation;
    const double periodUs = 1e6 * period / rate;
    for (std::size_t i = first + 1; i < last; ++i) deviation.push_back(std::abs(run.intervalUs[i] - periodUs));
    std::sort(cost.begin(), cost.end());
    std::sort(deviation.begin(), deviation.end());
    if (cost.empty() || deviation.empty()) {
      state.SkipWithError("no cycles");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["cycles"] = static_cast<double>(cost.size());
    state.counters["median_of_period"] = cost[cost.size() / 2] / periodUs;
    state.counters["worst_of_period"] = cost.back() / periodUs;
    state.counters["jitter_median_us"] = deviation[deviation.size() / 2];
    state.counters["jitter_worst_us"] = deviation.back();
    state.counters["xruns"] = xruns.load();
  }
  jack_client_close(watcher);
}

BENCHMARK(BM_AsioCycle)->Arg(64)->Arg(256)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tarvex
