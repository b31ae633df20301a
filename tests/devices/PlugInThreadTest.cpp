#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestPlugInAccess.h"
#include "devices/CAsioThing.h"
#include "devices/CPlugInHolder.h"

namespace tarvex {
namespace {

// The GUI thread's idle calls and display refreshes never reach the plug-in while a frame is
// processed on the processing thread, and neither do the processing thread's own switch, rate
// and parameter calls while the GUI thread works on it. Frames processed in the low-latency
// host's callback (parameter true) do not wait for the GUI: a frame that finds the plug-in busy
// is skipped, and none overlaps a GUI call.
class PlugInHolderThreads : public ::testing::TestWithParam<bool> {};

TEST_P(PlugInHolderThreads, IdleAndProcessingExcludeEachOther) {
  const bool inCallback = GetParam();
  PlugInHolderList = new TTypedList<CPlugInHolder>(true);
  const unsigned char none[8] = {};
  CPlugInHolder& h = *new CPlugInHolder(TEST_PLUGIN_default, 48000, nullptr, nullptr, none);
  ASSERT_TRUE(h.m_bLoaded);
  h.Idle();
  PlugInCallsHost(h, audioMasterNeedIdle);

  std::atomic<bool> stop{false};
  std::atomic<int> idles{0};
  std::thread gui([&] {
    while (!stop.load()) {
      h.Idle();
      h.GetInfoForDisplay();
      idles.fetch_add(1);
    }
  });
  Channels c;
  for (int i = 0; i < 200000; ++i) {
    c.in[0] = 0.5f;
    t_bInHostCallback = inCallback;
    h.ProcessFrame(c.inputs, c.outputs);
    t_bInHostCallback = false;
    if (i % 5000 == 0) {
      const float v = static_cast<float>(i % 7) / 7.0f;
      h.ApplyParamRange(1, 1, &v, false);
      h.SetSampleRate(i % 10000 == 0 ? 44100 : 48000);
    }
  }
  while (idles.load() < 10) std::this_thread::yield();
  stop = true;
  gui.join();
  EXPECT_EQ(LogOf(h).overlaps, 0);
  if (inCallback) {
    EXPECT_GT(LogOf(h).frames, 0);
    EXPECT_LE(LogOf(h).frames, 200000);
  } else {
    EXPECT_EQ(LogOf(h).frames, 200000);
  }
  delete PlugInHolderList;
  PlugInHolderList = nullptr;
}

INSTANTIATE_TEST_SUITE_P(ProcessingThreadOrHostCallback, PlugInHolderThreads, ::testing::Bool());

}  // namespace
}  // namespace tarvex
