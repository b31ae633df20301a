// What a looping MIDI file costs the plug-in component per frame: a one-track file against a
// file whose header declares 32,767 tracks and holds the same one, and a looping file that holds
// no events at all. Frames per second side by side; the ratio is the per-frame cost against the
// one-track file.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../tests/support/MidiFileBytes.h"
#include "devices/CMidiFile.h"

namespace tarvex {
namespace {

using test::MidiFileBytes;
using test::TrackBytes;

constexpr int kRate = 44100;

// A note every 480 ticks (half a second) on one track, or one track chunk without data.
std::vector<std::uint8_t> File(int declaredTracks, bool withEvents) {
  TrackBytes t;
  if (withEvents) {
    for (int i = 0; i < 8; ++i) t.Msg(i == 0 ? 0 : 240, 0x90, 60, 100).Msg(240, 0x80, 60, 0);
    t.End();
  }
  return MidiFileBytes(1, 480, {t}, declaredTracks);
}

// The plug-in component's per-frame use: the due events, the frame's end, the loop.
void PlayFrames(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  CMidiFile file(bytes.data(), bytes.size(), kRate, true);
  file.m_TrackSelection[0] = 0xFF;
  file.m_bLoop = true;
  std::int64_t events = 0;
  for (auto _ : state) {
    for (int reads = 0; reads < 100 && file.EventDue(); ++reads)
      if (file.GetDueEvents() != nullptr) ++events;
    file.EndFrame();
    file.LoopIfEnded();
  }
  benchmark::DoNotOptimize(events);
  state.SetItemsProcessed(state.iterations());
  state.counters["frame_us_at_44k1"] = benchmark::Counter(1e6 / kRate);
}

void BM_LoopOneTrack(benchmark::State& state) { PlayFrames(state, File(1, true)); }
void BM_LoopOneTrackOf32767Declared(benchmark::State& state) { PlayFrames(state, File(32767, true)); }
void BM_LoopNothingOf32767Declared(benchmark::State& state) { PlayFrames(state, File(32767, false)); }

BENCHMARK(BM_LoopOneTrack);
BENCHMARK(BM_LoopOneTrackOf32767Declared);
BENCHMARK(BM_LoopNothingOf32767Declared);

}  // namespace
}  // namespace tarvex
