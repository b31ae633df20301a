// A slider bound to a controller follows the controller's messages, arriving on an input's
// thread, while the engine applies recorded edits of a plug-in component that switch its input
// from the MIDI device on and off and delete and insert it again (so the engine makes and deletes
// MIDI inputs while it holds the history): neither thread waits for the other for ever, and the
// chart ends as recorded. Run under ThreadSanitizer too, whose lock-order check catches a walk of
// the sliders that records a slider's change while it holds the inputs' lock.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "support/BoundAmplifyWindow.h"
#include "support/ChartBuilder.h"
#include "support/GuiTestApp.h"
#include "support/vst/PlugInHolders.h"
#include "chart/CComponentChart.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CVolSettings.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/TProcessingThrd.h"
#include "devices/CMidiIn.h"
#include "devices/CVst.h"
#include "devices/CVstSettings.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {
namespace {

std::uint32_t ControlChange(std::uint8_t status, std::uint8_t controller, std::uint8_t value) {
  return status | controller << 8 | value << 16;
}

int CountLevelChanges() {
  const auto lock = LockHistory();
  int n = 0;
  for (CChange* c : HistoryState().m_ChangeList) {
    auto* modify = dynamic_cast<CModifyComp*>(c);
    n += modify != nullptr && modify->m_Location == CLocation(0, 0, 0, 0) ? 1 : 0;
  }
  return n;
}

// Ends the program when the test has not finished in time: two threads that wait for each other
// never return, and a hang must fail the test with a reason.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds bound)
      : m_Thread([this, bound] {
          std::unique_lock<std::mutex> lock(m_Mutex);
          if (!m_Done.wait_for(lock, bound, [this] { return m_bDone; })) {
            std::fprintf(stderr, "the GUI and the engine still wait for each other after %lld s\n",
                         static_cast<long long>(bound.count()));
            std::fflush(stderr);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_bDone = true;
    }
    m_Done.notify_all();
    m_Thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Done;
  bool m_bDone = false;
  std::thread m_Thread;
};

TEST(SliderHistoryThreads, ControllerMovesWhileTheEngineSwitchesAPlugInsMidiInput) {
  test::GuiTestApp();
  ClearHistory();
  HistoryState().m_bMergeWindow = false;
  HistoryState().m_HistoryWaitMs = 20000;
  test::PlugInHolders holders;  // outlives the chart, whose plug-in component uses a holder

  // The chart: an amplifier (the window's component) and a plug-in component, in one series.
  CVolSettings amplify;
  CVstSettings plugIn;
  std::strcpy(plugIn.m_VstFileName, TEST_PLUGIN_default);
  CComponentChart chart;
  test::AddSeries(test::AddGroup(chart, 48000)->m_pSubGroups->Get(0),
                  test::Comps(CreateComponent(kAmplify, &amplify, 2), CreateComponent(kVst, &plugIn, 2)));
  chart.ComputeBufferTimings();
  CLocation amplifyAt(0, 0, 0, 0);  // the window keeps a pointer to it
  const CLocation plugInAt(0, 0, 0, 1);

  // The sliders' input, without a device: the controller thread below hands it the messages.
  auto* sliders = new CMidiIn(-1);
  test::BoundAmplifyWindow window(amplifyAt, 0xB2, 7);
  TMyTrackBar* slider = window.slider;
  ASSERT_TRUE(sliders->HasSlider(slider));

  TProcessingThrd engine(true);
  engine.m_pChart = &chart;
  engine.m_SleepMs = 1;
  engine.Resume();

  std::atomic<bool> stop{false};
  std::thread controller([&] {
    for (std::uint8_t v = 0; !stop.load(); v = static_cast<std::uint8_t>((v + 37) % 128)) {
      CMidiIn::MidiInProc(sliders, ControlChange(0xB2, 7, v), 0);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });

  // The GUI thread: records the plug-in's edits one after another and, while the engine applies
  // each, moves the slider to the controller's latest value as the idle work and the wake do.
  const auto setting = [&plugIn](bool midiOn) {
    return plugIn.FindInfo("Input from MIDI device")->CreateChange(midiOn ? 1.0 : 0.0, 0);
  };
  const auto withMidi = [&plugIn] {
    auto s = plugIn.Clone();
    static_cast<CVstSettings&>(*s).m_bMidiInput = true;
    return s;
  };
  bool applied = true;
  {
    const Watchdog watchdog(std::chrono::seconds(120));
    for (int round = 0; round < 12 && applied; ++round) {
      std::unique_ptr<CChange> edits[] = {
          std::make_unique<CModifyComp>(&plugInAt, 0, 0, 0, false, setting(true)),
          std::make_unique<CModifyComp>(&plugInAt, 0, 0, 0, false, setting(false)),
          std::make_unique<CModifyComp>(&plugInAt, 0, 0, 0, false, setting(true)),
          std::make_unique<CInsOrDel>(kVst, withMidi(), plugInAt, true, 0, 2, false, 0),
          std::make_unique<CInsOrDel>(kVst, withMidi(), plugInAt, false, 0, 2, false, 0),
      };
      for (std::unique_ptr<CChange>& edit : edits) {
        ASSERT_TRUE(UpdateChangeList(std::move(edit), false, false)) << "round " << round;
        const std::uint64_t start = GetTickCount64();
        while (!EngineAtTarget() && GetTickCount64() - start < 20000) {
          QCoreApplication::processEvents();
          CMidiIn::SetSlidersToNextPositions();
        }
        applied = applied && EngineAtTarget();
      }
    }
    stop = true;
    controller.join();
    // The slider's last target is recorded and applied.
    CMidiIn::SetSlidersToNextPositions();
    const std::uint64_t start = GetTickCount64();
    while (!EngineAtTarget() && GetTickCount64() - start < 20000) QCoreApplication::processEvents();
    applied = applied && EngineAtTarget();
  }
  EXPECT_TRUE(applied) << "the engine did not reach the recorded edits";
  EXPECT_GT(CountLevelChanges(), 0) << "the slider's moves are recorded";
  EXPECT_EQ(sliders->SliderCount(), 1);
  {
    const auto lock = LockHistory();
    auto* vst = dynamic_cast<CVst*>(chart.GetComponent(&plugInAt));
    ASSERT_NE(vst, nullptr);
    ASSERT_NE(vst->MidiIn(), nullptr) << "the last insertion takes MIDI from the device";
    EXPECT_EQ(Devices().PlugInMidiInput.load(), vst->MidiIn());
    CComponent* live = chart.GetComponent(&amplifyAt);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(static_cast<const CVolSettings*>(live->GetSettings())->m_Level, window.settings->m_Level)
        << "the amplifier has the level the slider recorded last";
  }

  engine.Suspend();
  // The window goes: its slider leaves the input, which goes with it.
  window.CloseWithIcon();
  EXPECT_TRUE(window.iconField.isNull());
  ClearHistory();
}

}  // namespace
}  // namespace tarvex
