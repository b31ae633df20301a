#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "devices/CWriteFile.h"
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

}  // namespace
}  // namespace tarvex
