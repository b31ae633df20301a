#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RingDevice.h"
#include "devices/CSoundCard.h"

namespace tarvex {
namespace {

// A claim waits while another device of the direction is queued, until the GUI reopens it.
TEST(DeviceBaseThreads, ClaimWaitsForTheQueuedDeviceToBeReopened) {
  RingDevice first(true, 48000, 16, 2), second(true, 48000, 16, 2);
  first.Claim();
  std::atomic<bool> claimed{false};
  std::thread engine([&] {
    second.Claim();
    claimed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(claimed.load());
  first.Reopen();
  engine.join();
  EXPECT_TRUE(claimed.load());
  EXPECT_EQ(Devices().ClaimedDevice[kDirInput].load(), &second);
  second.Reopen();
  first.Close();
  second.Close();
  EngineState().DeviceChanged = false;
}

// The engine writes frames while the GUI reopens the device: the reopen waits for the frame in
// progress, and no frame lands between the stop and the new start.
TEST(DeviceBaseThreads, ReopenNeverRunsWhileTheEngineWritesTheRing) {
  RingDevice d(false, 48000, 16, 2);
  d.Claim();
  d.Reopen();
  std::atomic<bool> stop{false};
  std::atomic<long> frames{0};
  std::thread engine([&] {
    while (!stop.load()) {
      d.WriteFrame(0.5f, -0.5f);
      frames.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int i = 0; i < 200; ++i) {
    const long before = frames.load();
    while (frames.load() == before) std::this_thread::yield();  // the engine is writing
    d.Claim();
    d.Reopen();
  }
  stop = true;
  engine.join();
  EXPECT_GT(frames.load(), 0);
  EXPECT_EQ(d.starts, 201);
  EXPECT_EQ(d.movedWhileStopped, 0);
  d.Close();
  EngineState().DeviceChanged = false;
}

// Cards die on the engine thread while the GUI's timer deletes what they handed back: every
// parked device is deleted exactly once, however the two interleave.
TEST(DeviceBaseThreads, DevicesParkedWhileTheTimerDeletesAreEachDeletedOnce) {
  static std::atomic<int> deleted{0};
  class Counted final : public TAudioDeviceA_CPP {
   public:
    Counted() : TAudioDeviceA_CPP(false) {}
    ~Counted() override {
      Close();
      deleted.fetch_add(1);
    }
  };
  deleted = 0;
  constexpr int kDevices = 100;
  std::atomic<bool> done{false};
  std::thread engine([&] {
    for (int i = 0; i < kDevices; ++i) {
      ParkPendingDeletion(new Counted);
      if (i % 7 == 0) std::this_thread::yield();
    }
    done = true;
  });
  while (!done.load() || Devices().ParkedDevice[kDirOutput].load() != nullptr) DeleteParkedDevices();
  engine.join();
  EXPECT_EQ(deleted.load(), kDevices);
}

}  // namespace
}  // namespace tarvex
