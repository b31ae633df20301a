// The hand-over of display samples from the processing thread: never blocking, never allocating,
// dropping frames when the display is behind, and safe while the display rebuilds and resizes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "FakeControls.h"
#include "dsp/COscilloscope.h"
#include "dsp/CSpec.h"
#include "dsp/TDisplayThread.h"
#include "support/AllocationCounter.h"
#include "support/WaitUntil.h"

namespace tarvex {
namespace {

using test::FakeBevel;
using test::FakePanel;

struct Graphs {
  FakePanel scopePanel{400, 150}, specPanel{300, 160};
  FakeBevel sx{450, 34}, sy{48, 150}, sr{27, 150}, px{350, 34}, py{50, 160};
  std::unique_ptr<COscilloscope> scope;
  std::unique_ptr<CSpec> spec;
  Graphs() {
    const GraphSettings s = test::ScopeRecord(), p = test::SpecRecord(512);
    const TriggerSettings t = test::ScopeTrigger();
    scope = std::make_unique<COscilloscope>(&scopePanel, &sx, &sy, &sr, &s, &t);
    const WindowType w = WindowType::Hanning;
    spec = std::make_unique<CSpec>(&specPanel, &px, &py, nullptr, &p, &w);
    scope->Resize();
    spec->Resize();
  }
  void FeedFrame(float l, float r) {
    EngineState().m_pScopeFeed.load()->PutFrame(l, r);
    EngineState().m_pSpecFeed.load()->PutFrame(l, r);
  }
};

TEST(GraphFeedTest, FeedNeverWaitsAndDropsWhenTheDisplayIsBusy) {
  Graphs g;
  g.scope->RequestSampleRate(48000);
  g.spec->RequestSampleRate(48000);
  // The display thread is stuck inside an update (it holds the graph lock) while the engine feeds.
  std::atomic<bool> held{false}, release{false};
  std::thread display([&] {
    std::lock_guard<std::recursive_mutex> a(g.scope->GraphLock());
    std::lock_guard<std::recursive_mutex> b(g.spec->GraphLock());
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  const int frames = 3 * static_cast<int>(CGraph::kFeedCapacity);
  {
    test::AllocationCounter c;
    for (int i = 0; i < frames; ++i) g.FeedFrame(0.1f, -0.1f);
    EXPECT_EQ(c.Count(), 0u);
  }
  EXPECT_EQ(g.spec->DroppedFrames(), frames - CGraph::kFeedCapacity);
  release = true;
  display.join();
  // Once the display catches up, feeding goes on without drops.
  g.spec->Update();
  const auto dropped = g.spec->DroppedFrames();
  for (int i = 0; i < 1000; ++i) g.FeedFrame(0.1f, -0.1f);
  EXPECT_EQ(g.spec->DroppedFrames(), dropped);
}

TEST(GraphFeedTest, DestroyedGraphLeavesTheFeedPointers) {
  auto g = std::make_unique<Graphs>();
  EXPECT_EQ(EngineState().m_pScopeFeed.load(), g->scope.get());
  EXPECT_EQ(EngineState().m_pSpecFeed.load(), g->spec.get());
  g.reset();
  EXPECT_EQ(EngineState().m_pScopeFeed.load(), nullptr);
  EXPECT_EQ(EngineState().m_pSpecFeed.load(), nullptr);
}

TEST(TDisplayThreadTest, UpdatesTheScopeOnlyWithDivisionsAndSynchronisesOnlyRebuilds) {
  Graphs g;
  // An oscilloscope without X divisions is left alone; the spectrum is updated every cycle.
  g.scope->ModifyRequested([](GraphSettings& s) { s.m_XDivisions = 0; });
  g.scope->Resize();
  g.scope->RequestSampleRate(8000);
  g.spec->RequestSampleRate(8000);
  std::atomic<int> synchronised{0};
  std::atomic<CGraph*> lastPainted{nullptr};
  TDisplayThread thread;
  thread.SetGraphs(g.scope.get(), g.spec.get());
  thread.SetPeriodMs(1);
  thread.SetSynchronizer([&](CGraph* graph, const std::function<void()>& call) {
    ++synchronised;
    lastPainted = graph;
    call();
    return true;
  });
  thread.Resume();
  for (int i = 0; i < 20; ++i) {
    for (int k = 0; k < 2000; ++k) g.FeedFrame(0.25f, -0.25f);
    const unsigned cycles = thread.Cycles();
    while (thread.Cycles() < cycles + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  thread.Suspend();
  EXPECT_TRUE(thread.Suspended());
  // The rate's rebuild and the transform's creation asked for paints; the later updates did not.
  EXPECT_GE(synchronised.load(), 1);
  EXPECT_LE(synchronised.load(), 3);
  EXPECT_EQ(lastPainted.load(), g.spec.get());
  EXPECT_GT(g.specPanel.Presented(), 5);
  EXPECT_EQ(g.scopePanel.Presented(), 0);
  {
    std::lock_guard<std::recursive_mutex> lock(g.scope->GraphLock());
    EXPECT_EQ(g.scope->Active().m_SampleRate, 0);  // never updated
  }
  thread.Resume();
}

// With nothing fed the thread parks after a few quiet cycles, so that an idle workbench never
// wakes it; the next frame, or a new rate, wakes it, and it parks again once the feed stops.
TEST(TDisplayThreadTest, ParksWithoutFramesAndWakesOnTheNextFrameOrRate) {
  Graphs g;
  g.scope->RequestSampleRate(8000);
  g.spec->RequestSampleRate(8000);
  TDisplayThread thread;
  thread.SetGraphs(g.scope.get(), g.spec.get());
  thread.SetPeriodMs(1);
  thread.Resume();
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return thread.Cycles() >= TDisplayThread::kQuietCyclesBeforePark && thread.Suspended(); }));
  const unsigned parkedAt = thread.Cycles();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(thread.Cycles(), parkedAt) << "a parked thread ran cycles without a ring";
  EXPECT_TRUE(thread.Sleeping());
  struct Ring {
    const char* name;
    std::function<void()> ring;
  };
  for (const Ring& r : {Ring{"a frame", [&] { g.FeedFrame(0.5f, -0.5f); }},
                        Ring{"a rate", [&] { g.spec->RequestSampleRate(16000); }}}) {
    SCOPED_TRACE(r.name);
    const unsigned before = thread.Cycles();
    r.ring();
    EXPECT_TRUE(waitFor([&] { return thread.Cycles() >= before + TDisplayThread::kQuietCyclesBeforePark; }));
    EXPECT_TRUE(waitFor([&] { return thread.Suspended(); }));
  }
  thread.Terminate();
  thread.WaitFor();
}

// The engine feeds as fast as it can and changes the rate between blocks, the GUI changes block
// lengths and window sizes, the display thread updates: bounded in time, checked by the
// sanitizers. The engine's feed never allocates, and it goes on while the GUI thread holds both
// graphs for longer than the feed queue lasts: no feed call waits for the display.
TEST(GraphFeedTest, SoakWithRateBlockAndSizeChanges) {
  Graphs g;
  TDisplayThread thread;
  thread.SetGraphs(g.scope.get(), g.spec.get());
  thread.SetPeriodMs(2);
  thread.Resume();
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> fed{0};
  std::atomic<std::size_t> engineAllocations{0};
  std::thread engine([&] {
    const int rates[] = {44100, 1000, 96000, 3000, 22050, 0, 48000};
    std::uint64_t n = 0;
    for (int block = 0; !stop; ++block) {
      const int rate = rates[block % 7];
      test::AllocationCounter allocations;
      g.scope->RequestSampleRate(rate);
      g.spec->RequestSampleRate(rate);
      for (int i = 0; i < 4410; ++i, ++n) {
        const float v = static_cast<float>(std::sin(0.05 * double(n)));
        g.FeedFrame(v, -v);
      }
      engineAllocations += allocations.Count();
      fed += 4410;
    }
  });
  const int lengths[] = {32768, 32, 4096, 16384, 512};
  bool held = false;
  // At least 1.5 s and ten display cycles (sanitizers and a loaded machine slow the cycles
  // down), at most 30 s.
  const auto start = std::chrono::steady_clock::now();
  auto running = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return elapsed < std::chrono::seconds(30) && (elapsed < std::chrono::milliseconds(1500) || thread.Cycles() < 10);
  };
  for (int i = 0; running(); ++i) {
    g.spec->ModifyRequested([&](GraphSettings& s) { s.m_BlockLength = lengths[i % 5]; });
    g.spec->SetRequestedWindowType(i % 2 ? WindowType::Blackman : WindowType::Hanning);
    g.scope->ModifyRequestedTrigger([&](TriggerSettings& t) { t.m_MsPerDiv = i % 2 ? 10.0f : 0.05f; });
    g.specPanel.m_Width = 200 + (i % 7) * 40;
    g.scopePanel.m_Height = 100 + (i % 5) * 30;
    g.spec->Resize();
    g.scope->Resize();
    g.spec->SyncPaint();
    g.scope->SyncPaint();
    g.spec->ZoomVertical(i % 3 == 0);
    if (!held && thread.Cycles() >= 3) {
      held = true;
      // A long paint or resize: the display thread cannot drain either queue meanwhile, so the
      // engine can only get past twice the queue's length by dropping frames.
      std::lock_guard<std::recursive_mutex> a(g.scope->GraphLock());
      std::lock_guard<std::recursive_mutex> b(g.spec->GraphLock());
      const std::uint64_t before = fed;
      test::WaitUntil([&] { return fed >= before + 2 * CGraph::kFeedCapacity; }, 20000);
      EXPECT_GE(fed.load(), before + 2 * CGraph::kFeedCapacity);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  stop = true;
  engine.join();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_GT(fed.load(), 0u);
  EXPECT_TRUE(held);
  EXPECT_EQ(engineAllocations.load(), 0u);
  EXPECT_GE(thread.Cycles(), 10u);
  std::lock_guard<std::recursive_mutex> lock(g.spec->GraphLock());
  if (g.spec->RingLength() > 0) {
    EXPECT_LE(g.spec->Active().m_BlockLength, g.spec->RingLength());
  }
}

}  // namespace
}  // namespace tarvex
