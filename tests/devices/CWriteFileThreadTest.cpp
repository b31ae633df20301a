#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "devices/CWriteFile.h"
#include "support/AllocationCounter.h"
#include "support/RealTimeEngine.h"
#include "support/WavBytes.h"

namespace tarvex {
namespace {

using test::TempDir;

// The 16-bit samples of a file this writer made (its data starts at byte 44).
std::vector<int> Samples16(const std::string& path) {
  const test::Bytes f = test::ReadBytes(path);
  std::vector<int> v;
  if (f.size() < 44) return v;
  const std::uint32_t n = test::GetLE(f, 40, 4);
  for (std::uint32_t i = 0; i + 1 < n && 44 + i + 1 < f.size(); i += 2)
    v.push_back(static_cast<std::int16_t>(test::GetLE(f, 44 + i, 2)));
  return v;
}

// The processing thread finishes a writer whose file has wrapped: it waits while the GUI thread
// copies the file back into playing order in slices, and frees the writer once the GUI thread
// has let go of it (the component does the same around its Ticks).
TEST(CWriteFileThreads, FinishWaitsForTheGuiThreadsCopy) {
  TempDir dir;
  const std::string path = dir / "loop.wav";
  constexpr int kFrames = 40000;  // 2.5 passes of a 16000-frame file: several slices of copy
  std::atomic<CWriteFile*> writer{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<bool> guiStopped{false};
  std::atomic<int> slices{0};

  std::thread gui([&] {
    CWriteFile* w = nullptr;
    while (!(w = writer.load(std::memory_order_acquire))) std::this_thread::yield();
    while (!stop.load(std::memory_order_acquire)) {
      if (w->CopyRunning()) {
        w->RearrangeSlice();
        slices.fetch_add(1);
      } else {
        std::this_thread::yield();
      }
    }
    guiStopped.store(true, std::memory_order_release);
  });

  std::thread processing([&] {
    auto w = std::make_unique<CWriteFile>(path, 16000, 16, 1);
    w->SetMaximumLength(1.0f);
    w->m_bLoop = true;
    for (int i = 0; i < kFrames; ++i) w->WriteFrame(static_cast<float>(i % 30000) / 32768.0f, 0.0f);
    writer.store(w.get(), std::memory_order_release);
    w->Finish();
    EXPECT_FALSE(w->Rearranging());
    stop.store(true, std::memory_order_release);
    while (!guiStopped.load(std::memory_order_acquire)) std::this_thread::yield();
    w.reset();
  });
  processing.join();
  gui.join();
  EXPECT_GE(slices.load(), 1);

  // The oldest frame (24000) comes first; the file holds mean of (x, 0) = x / 2.
  const std::vector<int> s = Samples16(path);
  ASSERT_EQ(s.size(), 16000u);
  for (int i = 0; i < 16000; ++i) ASSERT_EQ(s[i], ((24000 + i) % 30000) / 2) << i;
}

// A writer detached while the processing thread waits in Finish for a copy no GUI thread runs
// (its window went first): the waiting thread wakes, runs the copy itself and puts the file in
// playing order.
TEST(CWriteFileThreads, FinishTakesTheCopyOverWhenTheWriterIsDetachedWhileItWaits) {
  TempDir dir;
  const std::string path = dir / "loop.wav";
  std::atomic<CWriteFile*> writer{nullptr};
  std::atomic<bool> finished{false};
  std::atomic<bool> release{false};
  std::thread processing([&] {
    auto w = std::make_unique<CWriteFile>(path, 16000, 16, 1);
    w->SetMaximumLength(1.0f);
    w->m_bLoop = true;
    for (int i = 0; i < 40000; ++i) w->WriteFrame(static_cast<float>(i % 30000) / 32768.0f, 0.0f);
    writer.store(w.get(), std::memory_order_release);
    w->Finish();
    finished.store(true, std::memory_order_release);
    EXPECT_FALSE(w->Rearranging());
    while (!release.load(std::memory_order_acquire)) std::this_thread::yield();
  });
  CWriteFile* w = nullptr;
  while (!(w = writer.load(std::memory_order_acquire))) std::this_thread::yield();
  while (!w->Rearranging() && !finished.load(std::memory_order_acquire)) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well inside its wait
  w->Detach();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!finished.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(finished.load()) << "Finish still waits after the detach";
  // A stuck wait is let through by running the copy here, so that the test ends.
  while (!finished.load(std::memory_order_acquire)) {
    if (w->CopyRunning()) w->RearrangeSlice();
    std::this_thread::yield();
  }
  release.store(true, std::memory_order_release);
  processing.join();
  const std::vector<int> s = Samples16(path);
  ASSERT_EQ(s.size(), 16000u);
  for (int i = 0; i < 16000; ++i) ASSERT_EQ(s[i], ((24000 + i) % 30000) / 2) << i;
}

// The disk writer's pace in the test below: every block waits at a gate, then takes 2 ms.
std::atomic<bool> s_GateOpen{false};
void SlowDisk() {
  while (!s_GateOpen.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The left sample of frame i, as the 16-bit value it is written as (the right one is its negative).
int Left(int i) { return (i * 13) % 30000 - 15000; }

// The live engine (the opener running) records while the disk takes nothing: its thread never
// waits for the disk (it is through before the disk writer may start) and allocates nothing.
// What fits the blocks reaches the disk afterwards, every frame, a looping file's passes in
// order; past the blocks frames are dropped and counted, and the file holds every frame up to the
// first one dropped.
TEST(CWriteFileThreads, TheEngineNeverWaitsForASlowDisk) {
  constexpr int kFramesPerBuffer = CFile::kBufferSize / 4;  // 16-bit stereo
  struct Case {
    const char* name;
    int frames;         // recorded
    float maxSeconds;   // a looping file's length at 8 kHz; 0: no maximum, no loop
    int firstKept;      // the frame the file starts with in the end
    int kept;           // frames on disk in the end
  };
  const Case cases[] = {
      {"fits the blocks", 20 * kFramesPerBuffer, 0.0f, 0, 20 * kFramesPerBuffer},
      // The blocks and the buffer in hand fill; the rest is dropped.
      {"overflows them", (CFile::kWriteBehindBlocks + 8) * kFramesPerBuffer, 0.0f, 0,
       (CFile::kWriteBehindBlocks + 1) * kFramesPerBuffer},
      // Each wrap hands over the buffer and starts again at the data's start: the disk writer
      // writes the passes over each other in order, and the file is put in playing order after.
      {"wraps", 20000, 1.0f, 12000, 8000},
  };
  const test::RealTimeEngine live;
  mmioSetBlockWriteHook(&SlowDisk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "slow.wav";
    s_GateOpen = false;
    auto writer = std::make_unique<CWriteFile>(path, 8000, 16, 2);
    writer->SetMaximumLength(c.maxSeconds);
    writer->m_bLoop = c.maxSeconds > 0.0f;
    std::size_t allocations = 0;
    std::atomic<bool> done{false};
    std::thread engine([&] {
      test::AllocationCounter counter;
      for (int i = 0; i < c.frames; ++i) writer->WriteFrame(Left(i) / 32768.0f, -Left(i) / 32768.0f);
      allocations = counter.Count();
      done.store(true, std::memory_order_release);
    });
    // The gate opens once the engine is through (or after a generous while, which fails).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done.load()) << "the engine waited for the disk";
    s_GateOpen = true;
    engine.join();
    EXPECT_EQ(allocations, 0u);
    const int dropped = c.maxSeconds > 0.0f ? 0 : c.frames - c.kept;
    EXPECT_EQ(writer->DroppedFrames(), static_cast<std::uint64_t>(dropped));
    writer->Detach();  // a wrapped file is put in order here, without a window
    writer.reset();    // waits for the queued blocks, then writes the sizes
    const std::vector<int> s = Samples16(path);
    ASSERT_EQ(s.size(), 2u * c.kept);
    for (int i = 0; i < c.kept; ++i) {
      ASSERT_EQ(s[2 * i], Left(c.firstKept + i)) << i;
      ASSERT_EQ(s[2 * i + 1], -Left(c.firstKept + i)) << i;
    }
  }
  mmioSetBlockWriteHook(nullptr);
}

// Runs fn on a thread of its own, as the engine would, and waits for it up to a generous while
// (the disk held at its gate): false when it did not finish by then (it is let through, so that
// the test ends). Its allocations go to *allocations.
bool RunAsEngine(const std::function<void()>& fn, std::size_t* allocations) {
  std::atomic<bool> done{false};
  std::thread engine([&] {
    test::AllocationCounter counter;
    fn();
    *allocations = counter.Count();
    done.store(true, std::memory_order_release);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool inTime = done.load(std::memory_order_acquire);
  s_GateOpen = true;
  engine.join();
  return inTime;
}

// A recording that goes on after an existing file's last sample, and a wrapped file left for
// another: the engine's part (the choice, the frames that start the copy) finishes while the disk
// takes nothing, allocates nothing and moves no file; the copy's thread (here the test's, as the
// GUI thread's Tick) moves the file to its backup and copies it, and the recording goes on after.
TEST(CWriteFileThreads, TheEngineMovesNoFileToItsBackup) {
  struct Case {
    const char* name;
    bool wrapped;  // the recording wraps and another file is chosen; else an existing file is appended to
  };
  const Case cases[] = {{"appends to an existing file", false}, {"puts a wrapped file in order", true}};
  const test::RealTimeEngine live;
  mmioSetBlockWriteHook(&SlowDisk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COpener::Start();  // looks at the chosen names, as for the component's changes
    TempDir dir;
    const std::string old = dir / "old.wav";  // the existing file to append to
    constexpr int kOldFrames = 3000;
    {
      CWriteFile w(old, 8000, 16, 2);
      for (int i = 0; i < kOldFrames; ++i) w.WriteFrame(Left(i) / 32768.0f, -Left(i) / 32768.0f);
    }
    const test::Bytes oldBytes = test::ReadBytes(old);
    const std::string first = dir / "first.wav";
    const std::string chosen = c.wrapped ? std::string(dir / "next.wav") : old;
    const std::string moved = c.wrapped ? first : old;  // the file that goes to its backup
    const std::string backup = CWriteFile::MakeBackupName(moved);
    s_GateOpen = false;
    auto writer = std::make_unique<CWriteFile>(first, 8000, 16, 2);
    writer->SetMaximumLength(c.wrapped ? 1.0f : 0.0f);
    writer->m_bLoop = c.wrapped;
    constexpr int kFirstFrames = 20000;  // 2.5 passes of a wrapped file
    std::size_t allocations = 0;
    const bool chose = RunAsEngine([&] {
      for (int i = 0; i < kFirstFrames; ++i) writer->WriteFrame(Left(i) / 32768.0f, -Left(i) / 32768.0f);
      // As the component's change waits: the opener looks at the name first.
      while (!COpener::Request(&CWriteFile::ProbePrepared, chosen.c_str(), CWriteFile::WriteKey(8000, 16, 2)))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      test::AllocationCounter counter;
      writer->Open(chosen, 8000, 16, 2);
      if (counter.Count() != 0) ADD_FAILURE() << "the choice allocated";
    }, &allocations);
    EXPECT_TRUE(chose) << "the engine waited for the disk";
    s_GateOpen = false;
    EXPECT_EQ(writer->CanAppend(), !c.wrapped);
    if (writer->CanAppend()) writer->SetAppend(true);  // the GUI thread's answer
    const bool started = RunAsEngine([&] {
      for (int i = 0; i < 100; ++i) writer->WriteFrame(0.5f, 0.5f);  // dropped while the copy runs
    }, &allocations);
    EXPECT_TRUE(started) << "the engine waited for the disk";
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(writer->CopyRunning());
    EXPECT_EQ(writer->GetStatus(), c.wrapped ? CWriteFile::kRearranging : CWriteFile::kBackingUp);
    EXPECT_FALSE(std::filesystem::exists(backup)) << "the engine moved the file";
    EXPECT_TRUE(std::filesystem::exists(moved));
    s_GateOpen = true;
    for (int guard = 0; writer->CopyRunning() && guard < 100000; ++guard) writer->RearrangeSlice();
    EXPECT_FALSE(writer->Rearranging());
    constexpr int kAfter = 500;
    RunAsEngine([&] {
      for (int i = 0; i < kAfter; ++i) writer->WriteFrame(Left(50000 + i) / 32768.0f, -Left(50000 + i) / 32768.0f);
    }, &allocations);
    writer.reset();
    COpener::Stop();  // the files let go of are closed by now
    // The moved file's backup keeps what it held; the file holds it in playing order, then (the
    // chosen file) what came after the copy.
    std::vector<int> ordered, after;
    const int firstKept = c.wrapped ? kFirstFrames - 8000 : 0;
    const int kept = c.wrapped ? 8000 : kOldFrames;
    for (int i = 0; i < kept; ++i) ordered.insert(ordered.end(), {Left(firstKept + i), -Left(firstKept + i)});
    for (int i = 0; i < kAfter; ++i) after.insert(after.end(), {Left(50000 + i), -Left(50000 + i)});
    if (c.wrapped) {
      EXPECT_EQ(Samples16(moved), ordered);
      EXPECT_EQ(Samples16(chosen), after);
    } else {
      EXPECT_EQ(test::ReadBytes(backup), oldBytes);
      ordered.insert(ordered.end(), after.begin(), after.end());
      EXPECT_EQ(Samples16(old), ordered);
    }
  }
  mmioSetBlockWriteHook(nullptr);
}

}  // namespace
}  // namespace tarvex
