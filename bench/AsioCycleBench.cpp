// Cost and regularity of the engine's cycle in the low-latency host on a running JACK server
// (JACK_DEFAULT_SERVER; e.g. jackd -n bench -d dummy -r 48000): for each period size the server
// is switched to that size, and the processing thread runs a chart of 20 components (the host's
// input, 18 one-pole filter stages, the host's output) in the process callback for
// TARVEX_BENCH_SECONDS (default 5). Reported, as fractions of the period: the whole process
// callback's time (median, 99.9th percentile and worst: the driver's copies, the host's
// conversions and the engine cycle), and the chart's own time (median and worst); the deviation
// of the block-to-block interval from the period (median and worst), the xruns the server
// reported, the callback cycles that found the chart held by another thread and played
// silence, and the engine cycles that took more than half the period (overruns). The server's
// xruns alone, with no engine, come first for each period size. Each period size runs three times: without edits (under the frame walk and under the
// block walk, side by side); the same without edits on a chart of the program's own components
// (the host's input, amplifier, low-frequency filter, nine-band filter, compressor, delay, echo,
// amplifier, the host's output), frame walk and block walk side by side; while this
// thread records slider
// moves of the chart's gain stage as fast as it can (merged into one modification per 64 moves, as
// a drag is), after which single moves are timed one at a time from the recording to the first
// frame processed with the new level (median, 99.9th percentile and worst, in microseconds); and
// while it records structural edits as fast as the engine applies them (an amplifier inserted
// into the series and deleted again, each pair once the one before stands applied).

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "chart/CComponentChart.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CreateSettings.h"
#include "chart/CSettingRecorder.h"
#include "chart/CTemplateComponent.h"
#include "chart/CreateComponent.h"
#include "chart/CVolSettings.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "platform/asio/CJackAsioDriver.h"
#include "platform/asio/CAsioProcess.h"

namespace tarvex {
namespace {

struct Run {
  std::vector<double> costUs;      // preallocated: the audio thread only writes into it
  std::vector<double> intervalUs;
  std::atomic<std::size_t> count{0};
  std::chrono::steady_clock::time_point start{}, last{};
  std::vector<double> callbackUs;  // the whole process callback, every period
  std::atomic<std::size_t> callbacks{0};
};
std::atomic<Run*> g_Run{nullptr};

// The driver's time hook: records each period's whole callback.
void RecordCallback(std::int64_t ns) {
  Run* run = g_Run.load(std::memory_order_acquire);
  if (run == nullptr) return;
  const std::size_t i = run->callbacks.load(std::memory_order_relaxed);
  if (i >= run->callbackUs.size()) return;
  run->callbackUs[i] = static_cast<double>(ns) / 1000.0;
  run->callbacks.store(i + 1, std::memory_order_release);
}

// The sorted values of v[from, to).
std::vector<double> Sorted(const std::vector<double>& v, std::size_t from, std::size_t to) {
  std::vector<double> out(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
  std::sort(out.begin(), out.end());
  return out;
}

// The chart's input: the host's input buffers; stamps the start of each period's block.
class HostIn final : public CTemplateComponent<DummySettings> {
 public:
  HostIn() : CTemplateComponent<DummySettings>(0, 2, nullptr, 1) {}
  // Reads or writes the host's buffers as a card of the host does: its group runs one buffer a switch.
  bool ServedByHost() const override { return true; }
  void Process() override {
    CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire);
    if (!host) return;
    if (m_Frame++ % host->m_BufferSize.load(std::memory_order_relaxed) == 0) g_Run.load()->start = std::chrono::steady_clock::now();
    m_Out[0] = host->ReadInputSample(0);
    m_Out[1] = host->ReadInputSample(1);
  }
  std::uint64_t m_Frame = 0;
};

// The chart's output: the host's output buffers; records the block's cost at its last frame.
class HostOut final : public CTemplateComponent<DummySettings> {
 public:
  HostOut() : CTemplateComponent<DummySettings>(2, 0, nullptr, 1) {}
  // Reads or writes the host's buffers as a card of the host does: its group runs one buffer a switch.
  bool ServedByHost() const override { return true; }
  void Process() override {
    CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire);
    if (!host) return;
    host->WriteOutputSample(0, m_In[0]);
    host->WriteOutputSample(1, m_In[1]);
    if (++m_Frame % host->m_BufferSize.load(std::memory_order_relaxed) != 0) return;
    Run& run = *g_Run.load();
    const auto end = std::chrono::steady_clock::now();
    const std::size_t i = run.count.load(std::memory_order_relaxed);
    if (i < run.costUs.size()) {
      run.costUs[i] = std::chrono::duration<double, std::micro>(end - run.start).count();
      run.intervalUs[i] = i == 0 ? 0.0 : std::chrono::duration<double, std::micro>(run.start - run.last).count();
      run.count.store(i + 1, std::memory_order_release);
    }
    run.last = run.start;
  }
  std::uint64_t m_Frame = 0;
};

// A one-pole low-pass stage.
class Stage final : public CTemplateComponent<DummySettings> {
 public:
  Stage() : CTemplateComponent<DummySettings>(1, 1, nullptr, 2) {}
  void Process() override {
    m_Out[0] = m_State[0] += 0.1f * (m_In[0] - m_State[0]);
    m_Out[1] = m_State[1] += 0.1f * (m_In[1] - m_State[1]);
  }
  float m_State[2] = {};
};

// A gain stage whose level the edits move; stamps the first frame that runs with a new level.
class GainStage final : public CTemplateComponent<CVolSettings> {
 public:
  GainStage() : CTemplateComponent<CVolSettings>(1, 1, &Defaults(), 2) {}
  static const CVolSettings& Defaults() {
    static const CVolSettings s;
    return s;
  }
  void Process() override {
    const float level = m_pSettings->m_Level;
    if (level != m_Seen) {
      m_Seen = level;
      m_SeenNs.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
      m_SeenLevel.store(level, std::memory_order_release);
    }
    m_Out[0] = m_In[0] * 0.01f * level;
    m_Out[1] = m_In[1] * 0.01f * level;
  }
  float m_Seen = -1.0f;
  // Written by the audio thread, read by the bench's thread.
  std::atomic<float> m_SeenLevel{-1.0f};
  std::atomic<std::int64_t> m_SeenNs{0};
};

int CountXrun(void* xruns) {
  static_cast<std::atomic<int>*>(xruns)->fetch_add(1);
  return 0;
}

void BM_AsioCycle(benchmark::State& state) {
  const auto period = static_cast<jack_nframes_t>(state.range(0));
  const bool edits = state.range(1) == 1;
  const bool structural = state.range(1) == 2;
  // The program's own components in place of the one-pole stages.
  const bool ownChain = state.range(1) == 3;
  // The server alone: no engine, only its xruns over the same time, as the floor the others meet.
  const bool serverAlone = state.range(1) == 4;
  // The walk's block length (0: the frame walk), side by side with the block walk.
  SetBlockWalkFrames(static_cast<int>(state.range(2)));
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
    if (serverAlone) {
      xruns = 0;
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      state.SetIterationTime(seconds);
      state.counters["xruns"] = xruns.load();
      continue;
    }
    Run run;
    const std::size_t capacity = static_cast<std::size_t>(seconds * rate / period) + 1000;
    run.costUs.resize(capacity);
    run.intervalUs.resize(capacity);
    run.callbackUs.resize(capacity);
    g_Run = &run;
    g_Asio.m_JackLimits.s_pProcessTimeHook = &RecordCallback;
    CComponentChart chart;
    auto* group = new CComponentGroup;
    chart.m_pGroups->Add(group);
    auto* subGroup = new CComponentSubGroup;
    subGroup->m_Rate = static_cast<std::int32_t>(rate);
    group->m_pSubGroups->Add(subGroup);
    auto* series = new CComponentSeries;
    constexpr std::uint16_t kGainIndex = 10;
    GainStage* gain = nullptr;
    static constexpr CompType kOwnChain[] = {kAmplify, kLFFilter, kFilter, kCompressor,
                                             kDelay, kEcho, kAmplify};
    constexpr int kOwnCount = static_cast<int>(std::size(kOwnChain));
    const int count = ownChain ? kOwnCount + 2 : 20;
    for (int i = 0; i < count; ++i) {
      CComponent* c = nullptr;
      if (i == 0) {
        c = new HostIn;
      } else if (i == count - 1) {
        c = new HostOut;
      } else if (ownChain) {
        const CompType type = kOwnChain[i - 1];
        c = CreateComponent(type, CreateSettings(type).get(), 2).release();
      } else {
        c = i == kGainIndex ? static_cast<CComponent*>(gain = new GainStage) : new Stage;
      }
      c->m_pRate = &subGroup->m_Rate;
      c->ApplyAllSettings();
      series->m_OutChannels = c->m_OutChannels;
      series->m_pItems->Add(c);
    }
    subGroup->m_pSeries->Add(series);
    StructureChanged();

    auto* host = new CAsioThing(false, 0.0f, 0, 0, 0b11, 0b11);
    if (Devices().m_pAsioThing.load() != host) {
      state.SkipWithError((host->ErrorText() + host->Message()).c_str());
      delete host;
      break;
    }
    EngineState().m_PendingAsioBufferSize = static_cast<std::int32_t>(host->m_BufferSize.load());
    chart.ComputeBufferTimings();
    std::size_t first = 0, last = 0, firstCallback = 0, lastCallback = 0;
    std::uint64_t misses = 0, overruns = 0;
    std::uint64_t moves = 0;
    std::vector<double> latencyUs;
    const CLocation at(0, 0, 0, kGainIndex);
    CSettingRecorder recorder(at);
    CVolSettings copy;  // the editor window's copy of the stage's settings
    auto move = [&](float level) {
      auto change = copy.FindInfo("Level")->CreateChange(level, 0);
      copy.m_Level = level;
      recorder.RecordSettingChange({true, false, false, 0}, false, std::move(change));
    };
    {
      TProcessingThrd thread(true);
      thread.m_pChart = &chart;
      thread.Resume();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      xruns = 0;
      first = run.count.load();
      firstCallback = run.callbacks.load();
      const std::uint64_t missesBefore = thread.m_CallbackMisses.load();
      const std::uint64_t overrunsBefore = thread.m_CallbackOverruns.load();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      if (edits) {
        // Slider drags as fast as this thread can record them, levels 10 to 90.
        while (std::chrono::steady_clock::now() < end) {
          move(10.0f + static_cast<float>(moves % 8000) * 0.01f);
          if (++moves % 64 == 0) recorder.SliderReleased();
        }
      } else if (structural) {
        const CLocation inserted(0, 0, 0, 5);
        while (std::chrono::steady_clock::now() < end) {
          for (const bool deletes : {false, true}) {
            const auto lock = LockHistory();
            HistoryState().m_ChangeList.Add(new CInsOrDel(kAmplify, CreateSettings(kAmplify), inserted, deletes, 0, 2, false, 0));
          }
          HistoryState().m_TargetIndex.store(HistoryState().m_ChangeList.Count() - 1, std::memory_order_release);
          moves += 2;
          while (!EngineAtTarget() && std::chrono::steady_clock::now() < end + std::chrono::seconds(1))
            std::this_thread::yield();
        }
      } else {
        std::this_thread::sleep_for(end - std::chrono::steady_clock::now());
      }
      last = run.count.load();
      lastCallback = run.callbacks.load();
      misses = thread.m_CallbackMisses.load() - missesBefore;
      overruns = thread.m_CallbackOverruns.load() - overrunsBefore;
      recorder.SliderReleased();
      // Single moves, each once the one before has reached the chart, at times spread over the
      // period.
      for (int i = 0; edits && i < 2000; ++i) {
        const float level = i % 2 == 0 ? 5.0f : 95.0f;
        const auto t0 = std::chrono::steady_clock::now();
        move(level);
        recorder.SliderReleased();
        const auto limit = t0 + std::chrono::milliseconds(200);
        while (gain->m_SeenLevel.load(std::memory_order_acquire) != level && std::chrono::steady_clock::now() < limit)
          std::this_thread::yield();
        if (gain->m_SeenLevel.load(std::memory_order_acquire) == level)
          latencyUs.push_back(static_cast<double>(gain->m_SeenNs.load(std::memory_order_relaxed) -
                                                  t0.time_since_epoch().count()) / 1000.0);
        std::this_thread::sleep_for(std::chrono::microseconds(100 + i * 37 % 1000));
      }
      host->m_bDeleteRequest = true;
      thread.Wake();
      while (Devices().m_pAsioThing.load() != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      thread.Terminate();
      thread.Resume();
      thread.WaitFor();
    }
    ClearHistory();
    ClearUndoRedo();
    EngineState().m_PendingAsioBufferSize = -1;
    g_Asio.m_JackLimits.s_pProcessTimeHook = nullptr;
    g_Run = nullptr;

    const std::vector<double> cost = Sorted(run.costUs, first, last);
    const std::vector<double> callback = Sorted(run.callbackUs, firstCallback, lastCallback);
    std::vector<double> deviation;
    const double periodUs = 1e6 * period / rate;
    for (std::size_t i = first + 1; i < last; ++i) deviation.push_back(std::abs(run.intervalUs[i] - periodUs));
    std::sort(deviation.begin(), deviation.end());
    if (cost.empty() || deviation.empty() || callback.empty()) {
      state.SkipWithError("no cycles");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["cycles"] = static_cast<double>(cost.size());
    state.counters["callback_median_of_period"] = callback[callback.size() / 2] / periodUs;
    state.counters["callback_p999_of_period"] = callback[callback.size() * 999 / 1000] / periodUs;
    state.counters["callback_worst_of_period"] = callback.back() / periodUs;
    state.counters["chart_median_of_period"] = cost[cost.size() / 2] / periodUs;
    state.counters["chart_worst_of_period"] = cost.back() / periodUs;
    state.counters["jitter_median_us"] = deviation[deviation.size() / 2];
    state.counters["jitter_worst_us"] = deviation.back();
    state.counters["xruns"] = xruns.load();
    state.counters["lock_misses"] = static_cast<double>(misses);
    state.counters["overruns"] = static_cast<double>(overruns);
    state.counters["edits_per_s"] = static_cast<double>(moves) / seconds;
    if (!latencyUs.empty()) {
      std::sort(latencyUs.begin(), latencyUs.end());
      state.counters["move_to_frame_median_us"] = latencyUs[latencyUs.size() / 2];
      state.counters["move_to_frame_p999_us"] = latencyUs[latencyUs.size() * 999 / 1000];
      state.counters["move_to_frame_worst_us"] = latencyUs.back();
    }
  }
  jack_client_close(watcher);
  SetBlockWalkFrames(kMaxBlockFrames);
}

BENCHMARK(BM_AsioCycle)
    // edits 3: the own-components chart, no edits; edits 4: the server alone, no engine
    ->ArgNames({"period", "edits", "walk"})
    ->Args({64, 4, 0})
    ->Args({64, 0, 0})
    ->Args({64, 0, kMaxBlockFrames})
    ->Args({64, 3, 0})
    ->Args({64, 3, kMaxBlockFrames})
    ->Args({64, 1, kMaxBlockFrames})
    ->Args({64, 2, kMaxBlockFrames})
    ->Args({256, 4, 0})
    ->Args({256, 0, 0})
    ->Args({256, 0, kMaxBlockFrames})
    ->Args({256, 3, 0})
    ->Args({256, 3, kMaxBlockFrames})
    ->Args({256, 1, kMaxBlockFrames})
    ->Args({256, 2, kMaxBlockFrames})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tarvex
