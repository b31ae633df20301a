#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "support/MidiFileBytes.h"
#include "TestPlugInAccess.h"
#include "support/vst/PlugInHolders.h"
#include "devices/CAsioThing.h"
#include "devices/CMidiFile.h"
#include "devices/CPlugInHolder.h"
#include "devices/CVst.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "platform/kernel/Kernel.h"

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
  test::PlugInHolders holders;
  CPlugInHolder& h = holders.Hold(TEST_PLUGIN_default);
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
    EXPECT_LE(LogOf(h).frames, 200000 / CPlugInHolder::kBlockFrames);
  } else {
    EXPECT_EQ(LogOf(h).frames, 200000 / CPlugInHolder::kBlockFrames);
  }
}

INSTANTIATE_TEST_SUITE_P(ProcessingThreadOrHostCallback, PlugInHolderThreads, ::testing::Bool());

// The engine's programs, parameters, rates and switches, given while the GUI thread idles (in a
// slow editor) and refreshes the display without a pause: from the host's callback (which never
// waits) many are left to the GUI's calls, the others done at once. Whichever side does them,
// after each few requests and the GUI's next idle call the plug-in holds what they asked, as if
// each had been done when given: the last rate, taken while switched off, the last program with
// the values given after it, switched on and off in pairs.
TEST(PlugInHolderRequests, EndAsGivenWhicheverSideDoesThem) {
  constexpr float kPrograms[3][3] = {{0.5f, 0.5f, 0.5f}, {0.25f, 0.75f, 0.1f}, {1.0f, 0.0f, 0.9f}};
  Devices().PlugInEditorFactory = [] { return static_cast<CPlugInEditorWindow*>(new CountedEditorWindow); };
  test::PlugInHolders holders(TEST_PLUGIN_EDITOR);
  CPlugInHolder& h = holders.Hold(TEST_PLUGIN_EDITOR);
  ASSERT_TRUE(h.m_bLoaded);
  const TestPlugInLog& log = LogOf(h);
  h.Idle();
  // The GUI's idle calls hold the plug-in a while in its editor.
  void* lib = dlopen(TEST_PLUGIN_EDITOR, RTLD_NOW | RTLD_NOLOAD);
  auto slowEditIdle = reinterpret_cast<void (*)(int)>(dlsym(lib, "TestPlugInSlowEditIdle"));
  ASSERT_NE(slowEditIdle, nullptr);
  slowEditIdle(200);
  // While a check is asked, the GUI thread makes one more idle call and then leaves the plug-in
  // alone until the check is over.
  std::atomic<bool> stop{false};
  std::atomic<bool> check{false};
  std::atomic<bool> settled{false};
  std::thread gui([&] {
    while (!stop.load()) {
      if (check.load()) {
        if (!settled.load()) {
          h.Idle();
          settled = true;
        }
        std::this_thread::yield();
        continue;
      }
      h.Idle();
      h.GetInfoForDisplay();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  // What the plug-in must hold, done as given.
  float params[3] = {0.5f, 0.5f, 0.5f};
  short program = 0;
  int rate = 48000;
  bool inUse = true;
  std::mt19937 random(7);
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    for (int i = 0; i < 8; ++i) {
      t_bInHostCallback = random() % 4 != 0;
      const auto index = static_cast<short>(random() % 3);
      switch (random() % 5) {
        case 0:
          h.SetProgram(index);
          program = index;
          std::copy_n(kPrograms[index], 3, params);
          break;
        case 1: {
          const float value = static_cast<float>(random() % 100) / 100.0f;
          const bool reset = random() % 2 == 0;
          h.ApplyParamRange(index, 1, &value, reset);
          if (reset) std::copy_n(kPrograms[program], 3, params);
          params[index] = value;
          break;
        }
        case 2: {
          const float programValue = std::nanf("");
          h.ApplyParamRange(index, 1, &programValue, false);
          params[index] = kPrograms[program][index];
          break;
        }
        case 3:
          rate = 44100 + static_cast<int>(random() % 4) * 1000;
          h.SetSampleRate(rate);
          break;
        default:
          if (inUse) h.Suspend();
          else h.Resume();
          inUse = !inUse;
      }
      t_bInHostCallback = false;
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
    }
    settled = false;
    check = true;
    while (!settled.load()) std::this_thread::yield();
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(h.CurrentProgram(), program);
    EXPECT_EQ(h.PlugIn().Dispatch(effGetProgram), program);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(h.PlugIn().GetParameter(i), params[i]) << "parameter " << i;
      EXPECT_EQ(h.ParamValue(i), params[i]) << "parameter " << i;
    }
    EXPECT_EQ(log.sampleRate, static_cast<float>(rate));
    EXPECT_EQ(log.on, inUse);
    EXPECT_EQ(h.MainsOn(), inUse);
    check = false;
  }
  stop = true;
  gui.join();
  EXPECT_EQ(log.sampleRateWhileOn, 0.0f);
  EXPECT_EQ(log.repeatedSwitches, 0);
  EXPECT_EQ(log.overlaps, 0);
  slowEditIdle(0);
  dlclose(lib);
}

// The processing thread releases a plug-in with an editor and takes it back (a plug-in switched
// and the switch undone) while the GUI thread idles: the GUI thread alone opens, closes and
// destroys the editor window, no call overlaps a frame, and once released for good the next
// idle call leaves no editor open.
TEST(PlugInHolderEditor, ReleasedAndTakenBackWhileTheGuiIdles) {
  CountedEditorWindow::made = 0;
  CountedEditorWindow::destroyed = 0;
  Devices().PlugInEditorFactory = []() -> CPlugInEditorWindow* { return new CountedEditorWindow; };
  test::PlugInHolders holders(TEST_PLUGIN_EDITOR);
  CPlugInHolder& h = holders.Hold(TEST_PLUGIN_EDITOR);
  ASSERT_TRUE(h.m_bLoaded);
  h.Idle();
  std::atomic<bool> stop{false};
  std::atomic<int> idles{0};
  std::thread gui([&] {
    while (!stop.load()) {
      h.Idle();
      idles.fetch_add(1);
    }
  });
  // Lets the GUI thread come by once more after a switch, so that both close and reopen happen.
  const auto letGuiIdle = [&idles] {
    const int seen = idles.load();
    while (idles.load() < seen + 2) std::this_thread::yield();
  };
  Channels c;
  for (int i = 0; i < 100000; ++i) {
    h.ProcessFrame(c.inputs, c.outputs);
    if (i % 2000 == 0) {
      h.Suspend();
      if (i % 4000 == 0) h.Resume();
      letGuiIdle();
    } else if (i % 1000 == 0 && !h.m_bInUse) {
      h.Resume();
    }
  }
  h.Suspend();
  letGuiIdle();
  stop = true;
  gui.join();
  EXPECT_FALSE(h.EditorClosePending());
  EXPECT_EQ(LogOf(h).overlaps, 0);
  EXPECT_GT(CountedEditorWindow::made.load(), 1);
  EXPECT_EQ(CountedEditorWindow::destroyed.load(), CountedEditorWindow::made.load());
  EXPECT_EQ(LogOf(h).editorOpens, CountedEditorWindow::made.load());
  EXPECT_EQ(LogOf(h).editorCloses, LogOf(h).editorOpens);
}

// A reused holder switched off and taken back while the GUI's calls hold the plug-in past the
// engine's wait both times (an editor that idles slowly): its switch and its blocks are left to
// the next taker, and once switched on again it starts from silence, not from the block it
// played before it was switched off.
TEST(PlugInHolderEditor, TakenBackWhileTheGuiHoldsItStartsFromSilence) {
  Devices().PlugInEditorFactory = []() -> CPlugInEditorWindow* { return new CountedEditorWindow; };
  test::PlugInHolders holders(TEST_PLUGIN_EDITOR);
  CPlugInHolder& h = holders.Hold(TEST_PLUGIN_EDITOR);
  ASSERT_TRUE(h.m_bLoaded);
  h.Idle();
  ASSERT_TRUE(h.MainsOn());
  Channels c;
  c.in[0] = 0.5f;
  for (int i = 0; i < 3 * CPlugInHolder::kBlockFrames; ++i) h.ProcessFrame(c.inputs, c.outputs);
  ASSERT_EQ(c.out[0], 0.5f) << "the plug-in played";

  // The GUI's idle call waits in the editor's idle work until let go.
  void* lib = dlopen(TEST_PLUGIN_EDITOR, RTLD_NOW | RTLD_NOLOAD);
  auto hangIn = reinterpret_cast<void (*)(int)>(dlsym(lib, "TestPlugInHangIn"));
  auto letGo = reinterpret_cast<void (*)()>(dlsym(lib, "TestPlugInLetGo"));
  auto hanging = reinterpret_cast<int (*)()>(dlsym(lib, "TestPlugInHangingCalls"));
  ASSERT_TRUE(hangIn != nullptr && letGo != nullptr && hanging != nullptr);
  hangIn(effEditIdle);
  std::thread gui([&h] { h.Idle(); });
  const auto start = std::chrono::steady_clock::now();
  while (hanging() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) std::this_thread::yield();
  EXPECT_EQ(hanging(), 1) << "the editor's idle work was never called";
  // Both come back after the engine's wait, leaving their switches to the GUI's call.
  h.Suspend();
  h.Resume();
  EXPECT_TRUE(h.IdleRunning()) << "the GUI's call ended before the switches";
  letGo();
  gui.join();
  hangIn(-1);
  h.Idle();
  ASSERT_TRUE(h.MainsOn());
  c.in[0] = 0.0f;
  h.ProcessFrame(c.inputs, c.outputs);
  EXPECT_EQ(c.out[0], 0.0f) << "the block played before the switch-off came back";
  dlclose(lib);
}

// The display refresh on the GUI thread shows the MIDI file's playing time while the processing
// thread plays the file and, as a "MIDI File name" change does, replaces it and deletes the old
// one: the refresh never reads a file object, and the time it shows is one the file reached.
TEST(PlugInHolderMidiFile, DisplayRefreshWhileTheFileIsPlayedAndReplaced) {
  test::TrackBytes t0, t1;
  t0.Tempo(0, 500000).End();
  t1.Msg(0, 0x90, 60, 100).Msg(48, 0x80, 60, 0).Msg(48, 0x90, 62, 100).Msg(48, 0x80, 62, 0).End();
  const test::Bytes bytes = test::MidiFileBytes(1, 480, {t0, t1});  // 0.15 s long
  const unsigned char track1[8] = {1};
  auto file = std::make_unique<CMidiFile>(bytes.data(), bytes.size(), 48000, true);
  file->m_bLoop = true;
  test::PlugInHolders holders;  // deleted before the file it plays
  CPlugInHolder& h = *new CPlugInHolder(TEST_PLUGIN_default, 48000, file.get(), nullptr, track1);
  ASSERT_TRUE(h.m_bLoaded);
  h.Idle();

  std::atomic<bool> stop{false};
  std::atomic<int> refreshes{0};
  std::atomic<int> outOfRange{0};
  std::thread gui([&] {
    while (!stop.load()) {
      const float t = h.GetInfoForDisplay()->m_MidiFileTime;
      if (!(t == -1.0f || (t >= 0.0f && t <= 0.15f + 1e-6f))) outOfRange.fetch_add(1);
      refreshes.fetch_add(1);
    }
  });
  Channels c;
  for (int i = 1; i <= 100000; ++i) {
    h.ProcessFrame(c.inputs, c.outputs);
    if (i % 3000 == 0) {
      // Every third change closes the file, the others open a new one.
      std::unique_ptr<CMidiFile> next;
      if (i % 9000 != 0) {
        next = std::make_unique<CMidiFile>(bytes.data(), bytes.size(), 48000, true);
        next->m_bLoop = true;
      }
      h.SetMidiFile(next.get());
      file = std::move(next);
    }
  }
  while (refreshes.load() < 10) std::this_thread::yield();
  stop = true;
  gui.join();
  EXPECT_EQ(outOfRange.load(), 0);
  EXPECT_GT(LogOf(h).numMidi, 0);
  h.SetMidiFile(nullptr);
  EXPECT_EQ(h.GetInfoForDisplay()->m_MidiFileTime, -1.0f);
}

// A plug-in component of the library at path, its gain at 0.5 (output = input), its settings
// applied at rate.
std::unique_ptr<CComponent> PlugInComponent(const char* path, std::atomic<std::int32_t>& rate) {
  CVstSettings s;
  std::strcpy(s.m_VstFileName, path);
  std::fill_n(s.m_ModParams, 3, 0.5f);
  std::unique_ptr<CComponent> component = CreateComponent(kVst, &s, 1);
  component->m_pRate = &rate;
  component->ApplyAllSettings();
  return component;
}

// A plug-in that hangs in its process call: the GUI thread's display refresh and idle call come
// back at once instead of waiting for it (the refresh is owed), and after the bound it is found
// by its name; once it answers again, it is refreshed and no longer found.
TEST(PlugInHangTest, AHangingProcessCallHoldsNoGuiCallAndIsNamed) {
  test::PlugInHolders holders;
  std::atomic<std::int32_t> rate{48000};
  std::unique_ptr<CComponent> component = PlugInComponent(TEST_PLUGIN_default, rate);
  auto& vst = dynamic_cast<CVst&>(*component);
  IdleVstComponents();
  CPlugInHolder& h = *vst.Holder();
  ASSERT_TRUE(h.MainsOn());
  void* lib = dlopen(TEST_PLUGIN_default, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto hold = reinterpret_cast<void (*)(bool)>(dlsym(lib, "TestPlugInHoldProcess"));
  hold(true);
  std::thread engine([&] {
    const float in[2] = {0.25f, 0.25f};
    for (int i = 0; i < CPlugInHolder::kBlockFrames; ++i) vst.ProcessFrame(in);
  });
  while (h.ProcessingSince() == 0) std::this_thread::yield();
  const std::uint64_t since = h.ProcessingSince();

  // The GUI's calls on a thread of their own, so that a call that waits fails the test and is
  // let go when the plug-in is.
  std::atomic<bool> guiDone{false};
  std::thread gui([&] {
    vst.GetInfoForDisplay();
    IdleVstComponents();
    guiDone = true;
  });
  const auto start = std::chrono::steady_clock::now();
  while (!guiDone && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) std::this_thread::yield();
  EXPECT_TRUE(guiDone.load()) << "the display refresh or the idle call waits for the hanging plug-in";
  if (!guiDone) hold(false);
  gui.join();
  EXPECT_TRUE(h.RefreshSkipped());
  CStalledPlugIn stalled;
  EXPECT_FALSE(FindStalledPlugIn(since + 3000, 3000, stalled));
  ASSERT_TRUE(FindStalledPlugIn(since + 3001, 3000, stalled));
  EXPECT_EQ(stalled.m_Since, since);
  EXPECT_EQ(stalled.m_Name, std::string(h.m_Info.m_EffectName));
  EXPECT_FALSE(stalled.m_Name.empty());

  hold(false);
  engine.join();
  dlclose(lib);
  EXPECT_EQ(h.ProcessingSince(), 0u);
  vst.GetInfoForDisplay();
  EXPECT_FALSE(h.RefreshSkipped());
  EXPECT_FALSE(FindStalledPlugIn(GetTickCount64() + 10000, 3000, stalled));
}

// A plug-in that never returns from one of the engine's settings calls (a program, a parameter, a
// rate, a switch off, its close) is found by its name after the bound, as a hanging block is;
// once it answers again, it is no longer found.
TEST(PlugInHangTest, ASettingsCallThatNeverReturnsIsNamed) {
  const float gain = 0.8f;
  const struct {
    const char* what;
    const char* path;
    int call;
    std::function<void(CPlugInHolder&)> engine;
  } rows[] = {
      {"a program", TEST_PLUGIN_default, effSetProgram, [](CPlugInHolder& h) { h.SetProgram(1); }},
      {"a parameter", TEST_PLUGIN_default, test::kHangInSetParameter,
       [&](CPlugInHolder& h) { h.ApplyParamRange(0, 1, &gain, false); }},
      {"a rate", TEST_PLUGIN_default, effSetSampleRate, [](CPlugInHolder& h) { h.SetSampleRate(44100); }},
      {"a switch off", TEST_PLUGIN_default, effMainsChanged, [](CPlugInHolder& h) { h.Suspend(); }},
      {"its close", TEST_PLUGIN_OWN_THREAD, effClose,
       [](CPlugInHolder& h) {
         h.Suspend();
         h.Retire();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::PlugInHolders holders;
    std::atomic<std::int32_t> rate{48000};
    std::unique_ptr<CComponent> component = PlugInComponent(row.path, rate);
    auto& vst = dynamic_cast<CVst&>(*component);
    IdleVstComponents();
    CPlugInHolder& h = *vst.Holder();
    ASSERT_TRUE(h.MainsOn());
    void* lib = dlopen(row.path, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto hangIn = reinterpret_cast<void (*)(int)>(dlsym(lib, "TestPlugInHangIn"));
    auto letGo = reinterpret_cast<void (*)()>(dlsym(lib, "TestPlugInLetGo"));
    auto hanging = reinterpret_cast<int (*)()>(dlsym(lib, "TestPlugInHangingCalls"));
    ASSERT_TRUE(hangIn != nullptr && letGo != nullptr && hanging != nullptr);
    hangIn(row.call);
    std::thread engine([&] { row.engine(h); });
    const auto start = std::chrono::steady_clock::now();
    while (hanging() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) std::this_thread::yield();
    EXPECT_EQ(hanging(), 1) << "the call was never made";
    const std::uint64_t since = h.ProcessingSince();
    EXPECT_NE(since, 0u) << "the hanging call is not timed";
    CStalledPlugIn stalled;
    EXPECT_TRUE(since != 0 && FindStalledPlugIn(since + 3001, 3000, stalled));
    EXPECT_EQ(stalled.m_Name, std::string(h.m_Info.m_EffectName));

    letGo();
    engine.join();
    hangIn(-1);
    EXPECT_EQ(h.ProcessingSince(), 0u);
    EXPECT_FALSE(FindStalledPlugIn(GetTickCount64() + 10000, 3000, stalled));
    component.reset();
    dlclose(lib);
  }
}

// A plug-in whose editor does not open (its open call blocks the GUI's idle call): the engine
// never waits for it without a bound. Blocks go by silent, one quick frame after another, and
// once the editor has opened the plug-in is processed again.
TEST(PlugInHangTest, AnEditorThatDoesNotOpenHoldsUpNoBlock) {
  test::PlugInHolders holders(TEST_PLUGIN_EDITOR_HANGS);
  Devices().PlugInEditorFactory = [] { return static_cast<CPlugInEditorWindow*>(new CountedEditorWindow); };
  std::atomic<std::int32_t> rate{48000};
  std::unique_ptr<CComponent> component = PlugInComponent(TEST_PLUGIN_EDITOR_HANGS, rate);
  auto& vst = dynamic_cast<CVst&>(*component);
  CPlugInHolder& h = *vst.Holder();
  void* lib = dlopen(TEST_PLUGIN_EDITOR_HANGS, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto letGo = reinterpret_cast<void (*)()>(dlsym(lib, "TestPlugInLetGo"));
  auto hanging = reinterpret_cast<int (*)()>(dlsym(lib, "TestPlugInHangingCalls"));
  ASSERT_TRUE(letGo != nullptr && hanging != nullptr);

  // The GUI's idle call switches the plug-in on, then hangs in the editor's open.
  std::thread gui([] { IdleVstComponents(); });
  const auto start = std::chrono::steady_clock::now();
  while (hanging() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) std::this_thread::yield();
  ASSERT_EQ(hanging(), 1) << "the editor's open was never called";
  ASSERT_TRUE(h.MainsOn());

  // The engine's blocks on a thread of their own, so that one that waits fails the test and is
  // let go when the editor is.
  std::atomic<int> blocksDone{0};
  std::atomic<float> last{1.0f};
  std::thread engine([&] {
    const float in[2] = {0.5f, 0.5f};
    for (int b = 0; b < 50; ++b) {
      for (int i = 0; i < CPlugInHolder::kBlockFrames; ++i) last = vst.ProcessFrame(in)[0];
      ++blocksDone;
    }
  });
  const auto engineStart = std::chrono::steady_clock::now();
  while (blocksDone < 50 && std::chrono::steady_clock::now() - engineStart < std::chrono::seconds(3)) std::this_thread::yield();
  EXPECT_EQ(blocksDone.load(), 50) << "the engine waits for the plug-in the GUI holds";
  EXPECT_EQ(last.load(), 0.0f) << "a block left out is silent";
  letGo();
  engine.join();
  gui.join();
  // The editor opened: the plug-in is processed again.
  const float in[2] = {0.5f, 0.5f};
  for (int i = 0; i <= 2 * CPlugInHolder::kBlockFrames; ++i) last = vst.ProcessFrame(in)[0];
  EXPECT_EQ(last.load(), 0.5f);
  IdleVstComponents();  // this thread idles now: the component closes the editor as it goes
  component.reset();
  dlclose(lib);
}

// While the GUI thread is inside an editor open that does not return, the engine's calls that set
// the plug-in up (a program, a parameter, a rate, a switch off and on) each come back within a
// bound, and none reaches the plug-in the GUI holds. Once the editor has opened, the plug-in
// holds what they asked, in the order plug-ins expect: switched off before a new rate, on after.
TEST(PlugInHangTest, SettingsGivenWhileAnEditorDoesNotOpenReachThePlugInAfterwards) {
  using Engine = std::function<void(CPlugInHolder&)>;
  const float gain = 0.8f;
  struct Row {
    const char* what;
    Engine engine;
    std::vector<std::pair<int, long>> calls;  // switch, rate and program calls once the editor opened
    bool on;
    short program;
    float params[3];
  };
  const Row rows[] = {
      {"a program, a parameter and a rate",
       [&](CPlugInHolder& h) {
         h.SetProgram(1);
         h.ApplyParamRange(0, 1, &gain, false);
         h.SetSampleRate(44100);
       },
       {{effMainsChanged, 0}, {effSetSampleRate, 44100}, {effMainsChanged, 1}, {effSetProgram, 1}},
       true, 1, {0.8f, 0.75f, 0.1f}},
      {"parameters given back to the program, switched off",
       [&](CPlugInHolder& h) {
         h.ApplyParamRange(1, 1, &gain, true);
         h.Suspend();
       },
       {{effMainsChanged, 0}},
       false, 0, {0.5f, 0.8f, 0.5f}},
      {"switched off, a rate, switched on",
       [&](CPlugInHolder& h) {
         h.Suspend();
         h.SetSampleRate(96000);
         h.Resume();
       },
       {{effMainsChanged, 0}, {effSetSampleRate, 96000}, {effMainsChanged, 1}},
       true, 0, {0.5f, 0.5f, 0.5f}},
  };
  void* lib = dlopen(TEST_PLUGIN_EDITOR_HANGS, RTLD_NOW);
  ASSERT_NE(lib, nullptr);
  auto letGo = reinterpret_cast<void (*)()>(dlsym(lib, "TestPlugInLetGo"));
  auto hangAgain = reinterpret_cast<void (*)()>(dlsym(lib, "TestPlugInHangAgain"));
  auto hanging = reinterpret_cast<int (*)()>(dlsym(lib, "TestPlugInHangingCalls"));
  ASSERT_TRUE(letGo != nullptr && hangAgain != nullptr && hanging != nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    hangAgain();
    test::PlugInHolders holders;
    Devices().PlugInEditorFactory = [] { return static_cast<CPlugInEditorWindow*>(new CountedEditorWindow); };
    CPlugInHolder& h = holders.Hold(TEST_PLUGIN_EDITOR_HANGS);
    ASSERT_TRUE(h.m_bLoaded);
    TestPlugInLog& log = LogOf(h);

    // The GUI's idle call switches the plug-in on, then hangs in the editor's open.
    std::thread gui([&h] { h.Idle(); });
    const auto start = std::chrono::steady_clock::now();
    while (hanging() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) std::this_thread::yield();
    ASSERT_EQ(hanging(), 1) << "the editor's open was never called";
    const int before = log.numCalls;

    // The engine's calls on a thread of their own, so that one that waits fails the test and is
    // let go when the editor is.
    std::atomic<bool> engineDone{false};
    std::thread engine([&] {
      row.engine(h);
      engineDone = true;
    });
    const auto engineStart = std::chrono::steady_clock::now();
    while (!engineDone && std::chrono::steady_clock::now() - engineStart < std::chrono::seconds(3)) std::this_thread::yield();
    EXPECT_TRUE(engineDone.load()) << "the engine waits for the plug-in the GUI holds";
    EXPECT_EQ(log.numCalls, before) << "a call reached the plug-in the GUI holds";
    letGo();
    engine.join();
    gui.join();
    h.Idle();  // the GUI's next idle call

    std::vector<std::pair<int, long>> calls;
    for (const auto& call : Calls(log, before))
      if (call.first == effMainsChanged || call.first == effSetSampleRate || call.first == effSetProgram)
        calls.push_back(call);
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(h.CurrentProgram(), row.program);
    EXPECT_EQ(h.PlugIn().Dispatch(effGetProgram), row.program);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(h.PlugIn().GetParameter(i), row.params[i]) << "parameter " << i;
      EXPECT_EQ(h.ParamValue(i), row.params[i]) << "parameter " << i;
    }
    EXPECT_EQ(h.MainsOn(), row.on);
    EXPECT_EQ(log.overlaps, 0);
    h.Suspend();
    h.Idle();  // closes the editor
    EXPECT_EQ(CountedEditorWindow::destroyed.load(), CountedEditorWindow::made.load());
  }
  dlclose(lib);
}

}  // namespace
}  // namespace tarvex
