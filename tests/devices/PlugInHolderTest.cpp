#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChartBuilder.h"
#include "support/MidiFileBytes.h"
#include "support/vst/PlugInHolders.h"
#include "TestPlugInAccess.h"
#include "devices/CMidiFile.h"
#include "devices/CMidiIn.h"
#include "devices/CPlugInHolder.h"
#include "devices/CVst.h"
#include "dsp/CSigGenSettings.h"
#include "chart/CComponentChart.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/EngineState.h"
#include "platform/vst/PlugInFolders.h"
#include "support/AllocationCounter.h"
#include "support/FifoGuard.h"
#include "support/WaitUntil.h"

namespace tarvex {
namespace {

constexpr unsigned char kNoTracks[8] = {};
constexpr unsigned char kTrack1[8] = {1, 0, 0, 0, 0, 0, 0, 0};

class PlugInHolderTest : public ::testing::Test {
 protected:
  void SetUp() override { m_Holders.emplace(); }
  void TearDown() override {
    Devices().PlugInEditorFactory = nullptr;
    Devices().PlugInEditorVisible = true;
    m_Holders.reset();
    m_Unloaded.clear();
    Devices().PlugInMidiInput = nullptr;
  }
  CPlugInHolder* Load(const char* path, int rate = 48000, CMidiFile* file = nullptr,
                      CMidiIn* input = nullptr, const unsigned char* tracks = kNoTracks) {
    auto* h = new CPlugInHolder(path, rate, file, input, tracks);
    if (!h->m_bLoaded) m_Unloaded.emplace_back(h);
    return h;
  }
  std::optional<test::PlugInHolders> m_Holders;
  std::vector<std::unique_ptr<CPlugInHolder>> m_Unloaded;
};

TEST_F(PlugInHolderTest, LoadsInOrderAndAnswersTheHost) {
  CPlugInHolder& h = *Load(TEST_PLUGIN_default, 44100);
  ASSERT_TRUE(h.m_bLoaded);
  EXPECT_EQ(Devices().PlugInHolderList->IndexOf(&h), 0);
  const TestPlugInLog& log = LogOf(h);
  const std::vector<std::pair<int, long>> expected = {
      {effSetBlockSize, CPlugInHolder::kBlockFrames}, {effSetSampleRate, 44100}, {effOpen, 0},
      {effSetBlockSize, CPlugInHolder::kBlockFrames},
      {effSetSampleRate, 44100}, {effMainsChanged, 1}, {effMainsChanged, 0},
      {effGetParamName, 0}, {effGetParamLabel, 0}, {effGetParamDisplay, 0},
      {effGetParamName, 0}, {effGetParamLabel, 0}, {effGetParamDisplay, 0},
      {effGetParamName, 0}, {effGetParamLabel, 0}, {effGetParamDisplay, 0},
      {effSetProgram, 0}, {effGetProgramName, 0}, {effSetProgram, 1}, {effGetProgramName, 0},
      {effSetProgram, 2}, {effGetProgramName, 0}, {effSetProgram, 0}, {effCanDo, 0},
      {effGetEffectName, 0}, {effGetProductString, 0}, {effGetVendorString, 0},
      {effGetVendorVersion, 0}};
  EXPECT_EQ(Calls(log), expected);
  for (int i = 0; i < log.numCalls; ++i) EXPECT_EQ(log.calls[i].thread, ThisThread());
  EXPECT_EQ(log.calls[7].index + log.calls[10].index + log.calls[13].index, 0 + 1 + 2);

  EXPECT_EQ(log.hostVersion, 2300);
  EXPECT_EQ(log.hostVendorVersion, 1200);
  EXPECT_STREQ(log.hostVendor, "Hollenby");
  EXPECT_STREQ(log.hostProduct, "Tarvex");
  EXPECT_EQ(log.hostLanguage, 1);
  EXPECT_EQ(log.willReplace, 1);
  EXPECT_EQ(log.canDoReceiveMidi, 1);
  EXPECT_EQ(log.canDoSupplyIdle, 1);
  EXPECT_EQ(log.canDoOther, 0);
  EXPECT_EQ(log.canDoWrongCase, 0);
  EXPECT_EQ(std::string(log.hostDirectory),
            std::filesystem::path(TEST_PLUGIN_default).parent_path().string());

  // Strings are cut to the record's sizes, whatever the plug-in wrote.
  const CVstInfoForDisplay& info = *h.GetInfoForDisplay();
  EXPECT_EQ(std::strlen(info.m_EffectName), 32u);
  EXPECT_EQ(std::strlen(info.m_Product), 63u);
  EXPECT_STREQ(info.m_Vendor, "Test Vendor");
  EXPECT_EQ(info.m_VendorVersion, 4321);
  EXPECT_STREQ(info.m_pParamNames[0], "Gain");
  EXPECT_EQ(std::strlen(info.m_pParamNames[2]), 29u);
  EXPECT_STREQ(info.m_pParamTexts[0], "0.50 dB");
  EXPECT_EQ(std::strlen(info.m_pParamTexts[2]), 19u);
  EXPECT_STREQ(info.m_pProgramNames[1], "Bright");
  EXPECT_EQ(std::strlen(info.m_pProgramNames[2]), 24u);
  EXPECT_EQ(info.m_NumParams, 3);
  EXPECT_EQ(info.m_NumPrograms, 3);
  EXPECT_EQ(info.m_NumInputs, 2);
  EXPECT_TRUE(info.m_bIsSynth);
  EXPECT_TRUE(info.m_bReceivesMidi);
  EXPECT_FALSE(info.m_bHasEditor);
  EXPECT_TRUE(info.m_bValid);
  EXPECT_EQ(info.m_MidiFileTime, -1.0f);
  // Program 0's values were restored after the program-name walk.
  EXPECT_EQ(h.ParamValue(0), 0.5f);
  EXPECT_EQ(h.CurrentProgram(), 0);

  // The plug-in asked for MIDI while it was being opened: not taken. It asks again when the
  // first idle call switches it on.
  EXPECT_FALSE(h.m_bWantsMidi);
  h.Idle();
  EXPECT_TRUE(h.MainsOn());
  EXPECT_TRUE(h.m_bWantsMidi);
}

TEST_F(PlugInHolderTest, BrokenLibrariesStayUnloaded) {
  // A text file named as a library, inside a plug-in folder and outside every one; a FIFO, a
  // device and a folder, which are never opened as libraries (the FIFO would block the open).
  const std::string folder = std::filesystem::path(TEST_PLUGIN_default).parent_path().string();
  const std::string text = folder + "/tarvex-not-a-library.so";
  const std::string outside = (std::filesystem::temp_directory_path() / "tarvex-not-a-library.so").string();
  for (const std::string& name : {text, outside}) {
    std::FILE* f = std::fopen(name.c_str(), "w");
    std::fputs("not a library", f);
    std::fclose(f);
  }
  test::FifoGuard fifo(folder + "/tarvex-fifo.so");
  ASSERT_TRUE(fifo.Made());
  struct Row {
    std::string path;
    TVstLoadResult result;
  } rows[] = {{"/nonexistent/plugin.so", TVstLoadResult::NoLibrary},
              {text, TVstLoadResult::NoLibrary},
              {outside, TVstLoadResult::NotAllowed},
              {fifo.Path(), TVstLoadResult::NotRegular},
              {"/dev/zero", TVstLoadResult::NotRegular},
              {folder, TVstLoadResult::NotRegular},
              {TEST_PLUGIN_NO_ENTRY, TVstLoadResult::NoEntry},
              {TEST_PLUGIN_NULL_EFFECT, TVstLoadResult::NullEffect},
              {TEST_PLUGIN_BAD_MAGIC, TVstLoadResult::BadMagic},
              {TEST_PLUGIN_MAIN_ONLY, TVstLoadResult::Loaded}};
  for (const Row& r : rows) {
    const auto start = std::chrono::steady_clock::now();
    CPlugInHolder& h = *Load(r.path.c_str());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << r.path;
    EXPECT_EQ(h.LoadResult(), r.result) << r.path;
    EXPECT_EQ(h.m_bLoaded.load(), r.result == TVstLoadResult::Loaded) << r.path;
    EXPECT_EQ(Devices().PlugInHolderList->IndexOf(&h) >= 0, r.result == TVstLoadResult::Loaded) << r.path;
    Channels c;
    c.in[0] = 1.0f;
    h.Idle();
    for (int i = 0; i <= CPlugInHolder::kBlockFrames; ++i) h.ProcessFrame(c.inputs, c.outputs);
    h.SetProgram(1);
    EXPECT_EQ(c.out[0], r.result == TVstLoadResult::Loaded ? 1.0f : 0.0f) << r.path;
  }
  std::filesystem::remove(text);
  std::filesystem::remove(outside);
}

// A library outside the plug-in folders runs no code (its constructor leaves no marker) until
// its path is allowed, by its real path whatever way the chart names it.
TEST_F(PlugInHolderTest, LibrariesOutsideThePlugInFoldersRunNothingUntilAllowed) {
  const std::string marker = (std::filesystem::temp_directory_path() / "tarvex-marker-holder").string();
  std::filesystem::remove(marker);
  ::setenv("TARVEX_TEST_MARKER", marker.c_str(), 1);
  // The same library through "..": still outside, and allowed under its real path only.
  const std::filesystem::path lib(TEST_MARKER_LIBRARY);
  const std::string roundabout =
      (lib.parent_path() / ".." / lib.parent_path().filename() / lib.filename()).string();
  EXPECT_FALSE(vst::InPlugInFolder(vst::CanonicalPlugInPath(TEST_MARKER_LIBRARY)));
  EXPECT_TRUE(vst::InPlugInFolder(vst::CanonicalPlugInPath(TEST_PLUGIN_default)));
  for (const std::string& path : {std::string(TEST_MARKER_LIBRARY), roundabout}) {
    EXPECT_EQ(Load(path.c_str())->LoadResult(), TVstLoadResult::NotAllowed) << path;
    EXPECT_FALSE(std::filesystem::exists(marker)) << path;
  }
  vst::AllowPlugInPath(vst::CanonicalPlugInPath(roundabout));
  EXPECT_EQ(Load(TEST_MARKER_LIBRARY)->LoadResult(), TVstLoadResult::NoEntry);
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
  ::unsetenv("TARVEX_TEST_MARKER");
}

// A program that allows every library (the renderer's option) loads one outside the plug-in
// folders; the same copy is refused while the option is off.
TEST_F(PlugInHolderTest, AProgramThatAllowsEveryLibraryLoadsOneOutsideTheFolders) {
  const std::string marker = (std::filesystem::temp_directory_path() / "tarvex-marker-any").string();
  const std::string copy = (std::filesystem::temp_directory_path() / "tarvex-any-plugin.so").string();
  std::filesystem::remove(marker);
  std::filesystem::copy_file(TEST_MARKER_LIBRARY, copy, std::filesystem::copy_options::overwrite_existing);
  ::setenv("TARVEX_TEST_MARKER", marker.c_str(), 1);
  EXPECT_EQ(Load(copy.c_str())->LoadResult(), TVstLoadResult::NotAllowed);
  EXPECT_FALSE(std::filesystem::exists(marker));
  Devices().AllPlugInPathsAllowed = true;
  EXPECT_EQ(Load(copy.c_str())->LoadResult(), TVstLoadResult::NoEntry);
  Devices().AllPlugInPathsAllowed = false;
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
  std::filesystem::remove(copy);
  ::unsetenv("TARVEX_TEST_MARKER");
}

TEST_F(PlugInHolderTest, NegativeCountsAreTakenAsNone) {
  CPlugInHolder& h = *Load(TEST_PLUGIN_NEGATIVE_COUNTS);
  ASSERT_TRUE(h.m_bLoaded);
  EXPECT_EQ(h.NumParams(), 0);
  EXPECT_EQ(h.NumPrograms(), 0);
  EXPECT_EQ(h.GetInfoForDisplay()->m_NumParams, 0);
  // Program 0 still has its (empty) snapshot.
  EXPECT_TRUE(h.SetProgram(0));
  short first, last;
  const float values[4] = {1, 2, 3, 4};
  EXPECT_FALSE(h.FindChangedParams(values, &first, &last));
  h.ApplyParamRange(0, 4, values, true);
  Channels c;
  h.Idle();
  for (int i = 0; i < CPlugInHolder::kBlockFrames; ++i) h.ProcessFrame(c.inputs, c.outputs);
  EXPECT_EQ(LogOf(h).frames, 1);
}

// Frames are gathered into whole blocks of the holder's size, each one call, and come out a
// block late; nothing is processed while the plug-in is switched off.
TEST_F(PlugInHolderTest, ProcessesWholeBlocksOnceSwitchedOn) {
  constexpr int kBlock = CPlugInHolder::kBlockFrames;
  CPlugInHolder& h = *Load(TEST_PLUGIN_default);
  TestPlugInLog& log = LogOf(h);
  Channels c;
  c.in[0] = 0.25f;
  c.in[1] = -0.5f;
  for (int i = 0; i < kBlock; ++i) h.ProcessFrame(c.inputs, c.outputs);
  EXPECT_EQ(log.frames, 0) << "processed before the idle call switched it on";
  h.Idle();
  for (int i = 0; i < 3 * kBlock + 5; ++i) {
    c.out[0] = c.out[1] = 7.0f;
    h.ProcessFrame(c.inputs, c.outputs);
    ASSERT_EQ(c.out[0], i < kBlock ? 0.0f : 0.25f) << "frame " << i;
    ASSERT_EQ(c.out[1], i < kBlock ? 0.0f : -0.5f) << "frame " << i;
  }
  EXPECT_EQ(log.frames, 3);
  EXPECT_EQ(log.largestBlock, kBlock);
  EXPECT_EQ(log.smallestBlock, kBlock);
  EXPECT_EQ(log.processThread, ThisThread());

  // Suspend switches it off; Resume switches it on, yet frames wait for the next idle call.
  const int before = log.numCalls;
  h.Suspend();
  EXPECT_FALSE(h.m_bInUse);
  EXPECT_FALSE(h.GetInfoForDisplay()->m_bValid);
  h.ProcessFrame(c.inputs, c.outputs);
  h.Resume();
  for (int i = 0; i < kBlock; ++i) h.ProcessFrame(c.inputs, c.outputs);
  EXPECT_EQ(log.frames, 3);
  h.Idle();
  for (int i = 0; i < kBlock; ++i) h.ProcessFrame(c.inputs, c.outputs);
  EXPECT_EQ(log.frames, 4);
  EXPECT_TRUE(h.GetInfoForDisplay()->m_bValid);
  EXPECT_EQ(Calls(log, before),
            (std::vector<std::pair<int, long>>{{effMainsChanged, 0}, {effMainsChanged, 1}}));
}

// The plug-in is switched on and off in pairs, as VST 2 hosts do (open, rate and block size,
// on ... off, close): never off while off, never on while on, rates and block sizes only while
// off, and off before it is closed.
TEST_F(PlugInHolderTest, SwitchesOnAndOffInPairsAndOffBeforeClosing) {
  struct Row {
    const char* what;
    std::function<void(CPlugInHolder&)> use;
  };
  const Row rows[] = {
      {"released before the GUI switched it on", [](CPlugInHolder& h) { h.Suspend(); }},
      {"released and taken back before the GUI came by",
       [](CPlugInHolder& h) { h.Suspend(); h.Resume(); h.Idle(); }},
      {"taken back and served by the GUI",
       [](CPlugInHolder& h) { h.Idle(); h.Suspend(); h.Resume(); h.Idle(); h.Suspend(); }},
      {"a new rate while on, then closed while on", [](CPlugInHolder& h) { h.Idle(); h.SetSampleRate(44100); }},
  };
  for (const Row& row : rows) {
    m_Holders.emplace();
    // The library stays mapped while the log is read after the holder is gone.
    void* keep = dlopen(TEST_PLUGIN_default, RTLD_NOW);
    CPlugInHolder& h = *Load(TEST_PLUGIN_default);
    ASSERT_TRUE(h.m_bLoaded) << row.what;
    const TestPlugInLog& log = LogOf(h);
    row.use(h);
    m_Holders.reset();
    bool on = false;
    bool open = false;
    std::string faults;
    for (int i = 0; i < log.numCalls; ++i) {
      const test::TestCall& c = log.calls[i];
      if (c.opcode == effOpen) open = true;
      if (c.opcode == effClose) {
        if (on) faults += "closed while on; ";
        open = false;
      }
      if (c.opcode == effMainsChanged) {
        if ((c.value != 0) == on) faults += on ? "on while on; " : "off while off; ";
        on = c.value != 0;
      }
      if ((c.opcode == effSetSampleRate || c.opcode == effSetBlockSize) && on) faults += "rate or block size while on; ";
    }
    EXPECT_EQ(faults, "") << row.what;
    EXPECT_FALSE(open) << row.what << ": closed at the end";
    dlclose(keep);
  }
  m_Holders.emplace();
}

// A holder taken back into use starts from silence: the block its previous use processed last
// is not played again, also when that use ended at a block boundary (where nothing is pending).
TEST_F(PlugInHolderTest, AHolderTakenBackStartsFromSilence) {
  constexpr int kBlock = CPlugInHolder::kBlockFrames;
  struct Row {
    const char* what;
    int framesBefore;
    bool processedWhileReleased;
  };
  const Row rows[] = {
      {"ended at a block boundary", 2 * kBlock, false},
      {"ended at a block boundary, frames passed while released", 2 * kBlock, true},
      {"ended inside a block", 2 * kBlock + 5, false},
  };
  for (const Row& row : rows) {
    CPlugInHolder& h = *Load(TEST_PLUGIN_default);
    h.Idle();
    Channels c;
    c.in[0] = c.in[1] = 0.25f;
    for (int i = 0; i < row.framesBefore; ++i) h.ProcessFrame(c.inputs, c.outputs);
    ASSERT_EQ(c.out[0], 0.25f) << row.what << ": the plug-in was heard";
    h.Suspend();
    if (row.processedWhileReleased) h.ProcessFrame(c.inputs, c.outputs);
    h.Resume();
    h.Idle();
    c.in[0] = c.in[1] = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
      c.out[0] = c.out[1] = 7.0f;
      h.ProcessFrame(c.inputs, c.outputs);
      ASSERT_EQ(c.out[0], 0.0f) << row.what << ": frame " << i;
      ASSERT_EQ(c.out[1], 0.0f) << row.what << ": frame " << i;
    }
  }
}

int ProcessThreads() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A plug-in whose library keeps threads of its own working while switched off costs nothing once
// no component uses it: the GUI's idle call closes it (its threads end) and takes it from reuse,
// so that a component asking for the library gets it loaded anew. One without such threads stays
// open for reuse.
TEST_F(PlugInHolderTest, AReleasedPlugInThatKeepsWorkingIsClosed) {
  const auto threads = ProcessThreads;
  struct Row {
    const char* what;
    const char* path;
    bool byIdle;  // the GUI's idle call, or the thread that released it (no editor open)
    bool closed;
  };
  const Row rows[] = {
      {"a thread of its own, the GUI's idle call", TEST_PLUGIN_OWN_THREAD, true, true},
      {"a thread of its own, the releasing thread", TEST_PLUGIN_OWN_THREAD, false, true},
      {"no thread of its own, the GUI's idle call", TEST_PLUGIN_default, true, false},
      {"no thread of its own, the releasing thread", TEST_PLUGIN_default, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The library stays mapped while the log is read.
    void* keep = dlopen(row.path, RTLD_NOW);
    const int before = threads();
    CPlugInHolder& h = *Load(row.path);
    ASSERT_TRUE(h.m_bLoaded);
    const TestPlugInLog& log = LogOf(h);
    h.Idle();
    h.Suspend();
    EXPECT_EQ(CVst::FindFreeHolder(row.path), &h) << "released, not yet served";
    if (row.byIdle) h.Idle();
    else h.Retire();
    const bool closed = log.numCalls > 0 && log.calls[log.numCalls - 1].opcode == effClose;
    EXPECT_EQ(closed, row.closed);
    EXPECT_EQ(h.m_bLoaded.load(), !row.closed);
    EXPECT_EQ(CVst::FindFreeHolder(row.path), row.closed ? nullptr : &h);
    EXPECT_EQ(CVst::ClaimFreeHolder(row.path), row.closed ? nullptr : &h);
    if (row.closed) {
      EXPECT_TRUE(test::WaitUntil([&] { return threads() <= before; }, 2000)) << "its thread ended";
      h.Idle();
      EXPECT_EQ(log.calls[log.numCalls - 1].opcode, effClose) << "closed once";
    }
    m_Holders.emplace();
    dlclose(keep);
  }
}

// A thread another part of the program starts while a plug-in opens (a sound card's, a new
// opener worker) is not the plug-in's: released, the plug-in stays open for reuse, its state kept.
TEST_F(PlugInHolderTest, AThreadStartedElsewhereWhileAPlugInOpensIsNotItsOwn) {
  void* lib = dlopen(TEST_PLUGIN_OPEN_HANGS, RTLD_NOW);
  ASSERT_NE(lib, nullptr);
  auto letGo = reinterpret_cast<void (*)()>(dlsym(lib, "TestPlugInLetGo"));
  auto hanging = reinterpret_cast<int (*)()>(dlsym(lib, "TestPlugInHangingCalls"));
  ASSERT_TRUE(letGo != nullptr && hanging != nullptr);
  CPlugInHolder* h = nullptr;
  std::thread opener([&] { h = Load(TEST_PLUGIN_OPEN_HANGS); });
  EXPECT_TRUE(test::WaitUntil([&] { return hanging() == 1; }, 5000)) << "the open was never called";
  std::atomic<bool> stop{false};
  std::thread elsewhere([&] {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  letGo();
  opener.join();
  ASSERT_TRUE(h != nullptr && h->m_bLoaded);
  h->Idle();
  h->Suspend();
  h->Retire();
  EXPECT_TRUE(h->m_bLoaded.load()) << "closed as a plug-in that keeps threads of its own";
  EXPECT_EQ(CVst::ClaimFreeHolder(TEST_PLUGIN_OPEN_HANGS), h);
  stop = true;
  elsewhere.join();
  m_Holders.emplace();
  dlclose(lib);
}

// ZynAddSubFX's library makes an instance of its own (with a thread) the first time it is entered,
// which lasts until the process ends: the system never unloads the library. Every instance a
// chart makes has a thread too, which ends when the chart lets go of it: a chart using the
// plug-in, once gone, leaves as many threads as there were before it.
TEST_F(PlugInHolderTest, InstalledZynAddSubFXLeavesNoThreadOfAChartThatWent) {
  std::string path = "/usr/lib/vst/ZynAddSubFX.so";
  if (!std::filesystem::exists(path)) path = "/usr/lib/lxvst/ZynAddSubFX.so";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "ZynAddSubFX is not installed (package zynaddsubfx-vst)";
  CPlugInHolder& first = *Load(path.c_str());
  ASSERT_TRUE(first.m_bLoaded);
  first.Suspend();
  first.Retire();
  const int before = ProcessThreads();
  std::atomic<std::int32_t> rate{44100};
  for (int chart = 0; chart < 2; ++chart) {
    SCOPED_TRACE("chart " + std::to_string(chart));
    CVstSettings s;
    std::snprintf(s.m_VstFileName, sizeof s.m_VstFileName, "%s", path.c_str());
    std::unique_ptr<CComponent> component = CreateComponent(kVst, &s, 1);
    component->m_pRate = &rate;
    component->ApplyAllSettings();
    IdleVstComponents();
    ASSERT_NE(dynamic_cast<CVst&>(*component).Holder(), nullptr);
    EXPECT_GT(ProcessThreads(), before) << "the chart's instance has no thread";
    component.reset();
    EXPECT_TRUE(test::WaitUntil([&] { return ProcessThreads() <= before; }, 5000))
        << ProcessThreads() << " threads, " << before << " before the chart";
  }
}

TEST_F(PlugInHolderTest, ProgramSnapshotsAndParameterRanges) {
  CPlugInHolder& h = *Load(TEST_PLUGIN_default);
  TestPlugInLog& log = LogOf(h);
  auto values = [&] { return std::vector<float>{h.ParamValue(0), h.ParamValue(1), h.ParamValue(2)}; };

  EXPECT_FALSE(h.SetProgram(1)) << "program 1 had no snapshot yet";
  EXPECT_EQ(values(), (std::vector<float>{0.25f, 0.75f, 0.1f}));
  EXPECT_TRUE(h.GetInfoForDisplay()->m_bProgramChanged);

  const float user[3] = {0.9f, 0.75f, 0.3f};
  short first = 0, last = 0;
  EXPECT_TRUE(h.FindChangedParams(user, &first, &last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 2);
  h.ApplyParamRange(first, static_cast<short>(last - first + 1), user, false);
  EXPECT_EQ(values(), (std::vector<float>{0.9f, 0.75f, 0.3f}));

  // Program 0 comes back with its first values; program 1 with its own, not the user's.
  EXPECT_TRUE(h.SetProgram(0));
  EXPECT_EQ(values(), (std::vector<float>{0.5f, 0.5f, 0.5f}));
  const int setsBefore = log.setParameterCalls;
  EXPECT_TRUE(h.SetProgram(1));
  EXPECT_EQ(values(), (std::vector<float>{0.25f, 0.75f, 0.1f}));
  EXPECT_EQ(log.setParameterCalls, setsBefore) << "the plug-in already had those values";

  // A range with reset: the others return to the snapshot; only differing ones are sent.
  const float one = 0.6f;
  h.ApplyParamRange(0, 3, user, false);
  const int sets = log.setParameterCalls;
  h.ApplyParamRange(1, 1, &one, true);
  EXPECT_EQ(values(), (std::vector<float>{0.25f, 0.6f, 0.1f}));
  EXPECT_EQ(log.setParameterCalls - sets, 3);
  h.ApplyParamRange(0, 0, nullptr, true);
  EXPECT_EQ(values(), (std::vector<float>{0.25f, 0.75f, 0.1f}));

  // Programs and ranges a plug-in does not have are ignored or cut.
  EXPECT_FALSE(h.SetProgram(3));
  EXPECT_FALSE(h.SetProgram(-1));
  EXPECT_EQ(h.CurrentProgram(), 1);
  const float many[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  h.ApplyParamRange(2, 8, many, false);
  h.ApplyParamRange(-2, 3, many, false);
  EXPECT_EQ(values(), (std::vector<float>{0.3f, 0.75f, 0.1f}));
}

TEST_F(PlugInHolderTest, NewRateReachesASwitchedOffPlugIn) {
  CPlugInHolder& h = *Load(TEST_PLUGIN_default);
  TestPlugInLog& log = LogOf(h);
  int before = log.numCalls;
  h.SetSampleRate(44100);
  EXPECT_EQ(Calls(log, before), (std::vector<std::pair<int, long>>{{effSetSampleRate, 44100}}));
  h.Idle();
  before = log.numCalls;
  h.SetSampleRate(96000);
  EXPECT_EQ(Calls(log, before),
            (std::vector<std::pair<int, long>>{
                {effMainsChanged, 0}, {effSetSampleRate, 96000}, {effMainsChanged, 1}}));

  // The host answers the rate by telling the plug-in, and returns 0; it answers the block size
  // (the one block size it passes) without calling the plug-in, which may be asking
  // from inside its own switch-on.
  before = log.numCalls;
  EXPECT_EQ(PlugInCallsHost(h, audioMasterGetSampleRate), 0);
  EXPECT_EQ(PlugInCallsHost(h, audioMasterGetBlockSize), CPlugInHolder::kBlockFrames);
  EXPECT_EQ(Calls(log, before), (std::vector<std::pair<int, long>>{{effSetSampleRate, 96000}}));
  EXPECT_EQ(log.sampleRate, 96000.0f);

  // A plug-in that asks for idle gets effIdle from the next idle call.
  EXPECT_EQ(PlugInCallsHost(h, audioMasterNeedIdle), 0);
  before = log.numCalls;
  h.Idle();
  EXPECT_EQ(Calls(log, before), (std::vector<std::pair<int, long>>{{effIdle, 0}}));
}

test::Bytes QuarterNoteFile() {
  test::TrackBytes t0, t1;
  t0.Name(0, "Tempo").Tempo(0, 500000).End();
  t1.Name(0, "Lead").Msg(480, 0x90, 60, 100).Msg(480, 0x80, 60, 0).End();
  return test::MidiFileBytes(1, 480, {t0, t1});
}

TEST_F(PlugInHolderTest, MidiFileNotesLandOnExactFrames) {
  const test::Bytes bytes = QuarterNoteFile();
  Channels c;
  // A plug-in that asks for MIDI with audioMasterWantMidi, and a VST 2.4 one that only says it
  // receives MIDI events: both get the file's notes.
  for (const char* path : {TEST_PLUGIN_default, TEST_PLUGIN_NO_WANT_MIDI}) {
    SCOPED_TRACE(path);
    CMidiFile file(bytes.data(), bytes.size(), 48000, true);
    CPlugInHolder& h = *Load(path, 48000, &file, nullptr, kTrack1);
    h.Idle();
    EXPECT_EQ(h.m_bWantsMidi, path == std::string(TEST_PLUGIN_default));
    for (int i = 0; i < 50000; ++i) h.ProcessFrame(c.inputs, c.outputs);
    const TestPlugInLog& log = LogOf(h);
    ASSERT_EQ(log.numMidi, 2);
    EXPECT_EQ(log.midi[0].sample, 24000);
    EXPECT_EQ(log.midi[0].bytes[0], 0x90);
    EXPECT_EQ(log.midi[1].sample, 48000);
    EXPECT_EQ(log.midi[1].bytes[0], 0x80);
    EXPECT_NEAR(h.GetInfoForDisplay()->m_MidiFileTime, 1.0f, 1e-6);
  }

  // A plug-in that does not take MIDI events gets none; the file is still played through.
  CMidiFile file2(bytes.data(), bytes.size(), 48000, true);
  CPlugInHolder& deaf = *Load(TEST_PLUGIN_NO_MIDI, 48000, &file2, nullptr, kTrack1);
  deaf.Idle();
  for (int i = 0; i < 50000; ++i) deaf.ProcessFrame(c.inputs, c.outputs);
  EXPECT_TRUE(file2.m_bAllEnded);
  const TestPlugInLog& deafLog = LogOf(deaf);
  for (int i = 0; i < deafLog.numCalls; ++i) EXPECT_NE(deafLog.calls[i].opcode, effProcessEvents);
}

// Sends messages from a thread of its own, as the input's driver thread does.
void Receive(CMidiIn& input, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& messages) {
  std::thread t([&] {
    for (auto [message, stamp] : messages) CMidiIn::MidiInProc(&input, message, stamp);
  });
  t.join();
}

TEST_F(PlugInHolderTest, LiveMidiReachesEveryPlugInOnTheSameFrame) {
  CMidiIn input(100000);  // no such device: fed by hand
  CPlugInHolder& a = *Load(TEST_PLUGIN_default, 48000, nullptr, &input);
  CPlugInHolder& b = *Load(TEST_PLUGIN_default, 48000, nullptr, &input);
  a.Idle();
  b.Idle();
  Channels c;
  EngineState().m_FrameTimeMs = static_cast<double>(input.StartTick());
  a.ProcessFrame(c.inputs, c.outputs);
  b.ProcessFrame(c.inputs, c.outputs);
  Receive(input, {{0x00403C90, 5}, {0x00003C80, 10}, {0x000000FE, 11}, {0x000000F8, 12}});
  for (int i = 1; i < 1000; ++i) {
    a.ProcessFrame(c.inputs, c.outputs);
    b.ProcessFrame(c.inputs, c.outputs);
  }
  for (CPlugInHolder* h : {&a, &b}) {
    const TestPlugInLog& log = LogOf(*h);
    // A message is due at the first frame whose time has passed its arrival: 5 ms at 48 kHz is
    // frame 240 exactly, so it comes with frame 241. Active sensing is dropped, clock kept.
    ASSERT_EQ(log.numMidi, 3);
    EXPECT_EQ(log.midi[0].sample, 241);
    EXPECT_EQ(log.midi[0].bytes[0], 0x90);
    EXPECT_EQ(log.midi[1].sample, 481);
    EXPECT_EQ(log.midi[2].sample, 577);
    EXPECT_EQ(log.midi[2].bytes[0], 0xF8);
  }
}

TEST_F(PlugInHolderTest, LiveMidiQueueIsBoundedAndKeepsOrder) {
  CMidiIn input(100000);
  CPlugInHolder& h = *Load(TEST_PLUGIN_default, 48000, nullptr, &input);
  h.Idle();
  Channels c;
  EngineState().m_FrameTimeMs = static_cast<double>(input.StartTick()) + 1000.0;
  h.ProcessFrame(c.inputs, c.outputs);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> burst;
  for (std::uint32_t i = 0; i < 5000; ++i)
    burst.emplace_back(0xB0 | ((i & 0x7F) << 8) | (((i >> 7) & 0x7F) << 16), 1);
  Receive(input, burst);
  for (int i = 1; i < CPlugInHolder::kBlockFrames; ++i) h.ProcessFrame(c.inputs, c.outputs);
  const TestPlugInLog& log = LogOf(h);
  ASSERT_EQ(log.numMidi, static_cast<int>(CMidiIn::kQueueSize));
  EXPECT_EQ(h.LostMidiMessages(), 5000 - CMidiIn::kQueueSize);
  for (int k = 0; k < log.numMidi; ++k) {
    const std::uint32_t i = log.midi[k].bytes[1] | (log.midi[k].bytes[2] << 7);
    ASSERT_EQ(i, 5000 - CMidiIn::kQueueSize + static_cast<std::uint32_t>(k));
    // At most 100 events per frame; the rest wait for the next frames.
    ASSERT_EQ(log.midi[k].sample, 1 + k / 100);
  }
}

// A plug-in reporting more channels than the component passes gets spare ones: every channel
// it writes exists.
TEST_F(PlugInHolderTest, ManyChannelsGetSpareBuffers) {
  CPlugInHolder& h = *Load(TEST_PLUGIN_MANY_CHANNELS);
  ASSERT_TRUE(h.m_bLoaded);
  EXPECT_EQ(h.GetInfoForDisplay()->m_NumOutputs, 40);
  h.Idle();
  Channels c;
  c.in[0] = 0.5f;
  c.in[1] = 0.25f;
  for (int i = 0; i <= CPlugInHolder::kBlockFrames; ++i) h.ProcessFrame(c.inputs, c.outputs);
  EXPECT_EQ(c.out[0], 0.5f);
  EXPECT_EQ(c.out[15], c.in[15 % 40]);
}

// The GUI side's editor window, made through the factory the GUI layer installs.
struct FakeEditorWindow : CPlugInEditorWindow {
  ~FakeEditorWindow() override {
    if (last == this) last = nullptr;
    ++destroyed;
  }
  void* NativeHandle() override { return reinterpret_cast<void*>(0x5151); }
  void SetCaption(const char* c) override { caption = c; }
  void SetClientSize(int w, int h) override { width = w, height = h; }
  void MoveTo(int l, int t) override { left = l, top = t; }
  void Show() override { visible = true; }
  void Hide() override { visible = false; }
  bool IsVisible() const override { return visible; }
  std::string caption;
  int width = 0, height = 0, left = 0, top = 0;
  bool visible = false;
  static inline FakeEditorWindow* last = nullptr;
  static inline int destroyed = 0;
};

TEST_F(PlugInHolderTest, EditorWindowFollowsIdleSuspendAndVisibility) {
  Devices().PlugInEditorFactory = [] () -> CPlugInEditorWindow* { return FakeEditorWindow::last = new FakeEditorWindow; };
  FakeEditorWindow::last = nullptr;
  CPlugInHolder& plain = *Load(TEST_PLUGIN_default);
  plain.Idle();
  EXPECT_EQ(FakeEditorWindow::last, nullptr) << "a plug-in without an editor gets no window";

  CPlugInHolder& h = *Load(TEST_PLUGIN_EDITOR);
  TestPlugInLog& log = LogOf(h);
  EXPECT_TRUE(h.GetInfoForDisplay()->m_bHasEditor);
  int before = log.numCalls;
  h.Idle();
  FakeEditorWindow* w = FakeEditorWindow::last;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(log.editorWindow, 0x5151);
  EXPECT_EQ(w->width, 300);
  EXPECT_EQ(w->height, 200);
  EXPECT_EQ(w->left, 200);
  EXPECT_EQ(w->top, 200);
  EXPECT_EQ(w->caption.size(), 32u);
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(Calls(log, before),
            (std::vector<std::pair<int, long>>{{effMainsChanged, 1}, {effEditOpen, 0},
                                               {effEditGetRect, 0}, {effGetEffectName, 0},
                                               {effEditIdle, 0}}));

  // Closing the window hides every plug-in editor until the check box shows them again.
  w->m_OnClose(w);
  EXPECT_FALSE(w->visible);
  EXPECT_FALSE(Devices().PlugInEditorVisible);
  Devices().PlugInEditorVisible = true;
  h.Idle();
  EXPECT_TRUE(w->visible);

  // Released: the holder's next idle call closes the editor and destroys its window, so that no
  // window the editor opened of its own is left behind; the plug-in stays switched off. Taken
  // back: the editor opens again in a new window.
  FakeEditorWindow::destroyed = 0;
  h.Suspend();
  EXPECT_TRUE(h.EditorClosePending());
  plain.Idle();
  EXPECT_TRUE(h.EditorClosePending()) << "another plug-in's idle call leaves it";
  before = log.numCalls;
  h.Idle();
  EXPECT_FALSE(h.EditorClosePending());
  EXPECT_EQ(FakeEditorWindow::destroyed, 1);
  EXPECT_EQ(FakeEditorWindow::last, nullptr);
  EXPECT_FALSE(h.MainsOn());
  EXPECT_EQ(Calls(log, before), (std::vector<std::pair<int, long>>{{effEditClose, 0}}));
  h.Idle();
  EXPECT_EQ(Calls(log, before), (std::vector<std::pair<int, long>>{{effEditClose, 0}}));
  h.Resume();
  h.Idle();
  w = FakeEditorWindow::last;
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(h.MainsOn());
  // Released and taken back before the GUI came by: the editor is still closed and opened anew.
  h.Suspend();
  h.Resume();
  before = log.numCalls;
  h.Idle();
  EXPECT_EQ(FakeEditorWindow::destroyed, 2);
  ASSERT_NE(FakeEditorWindow::last, nullptr);
  EXPECT_TRUE(FakeEditorWindow::last->visible);
  EXPECT_EQ(Calls(log, before),
            (std::vector<std::pair<int, long>>{{effEditClose, 0}, {effEditOpen, 0},
                                               {effEditGetRect, 0}, {effGetEffectName, 0},
                                               {effEditIdle, 0}}));

  // The library stays mapped while the log is read after the holders are gone.
  void* keep = dlopen(TEST_PLUGIN_EDITOR, RTLD_NOW);
  before = log.numCalls;
  delete Devices().PlugInHolderList;
  Devices().PlugInHolderList = nullptr;
  EXPECT_EQ(Calls(log, before),
            (std::vector<std::pair<int, long>>{{effEditClose, 0}, {effMainsChanged, 0}, {effClose, 0}}));
  dlclose(keep);
  Devices().PlugInEditorFactory = nullptr;
}

// What a plug-in changes by itself reaches the display record. Parameter reports
// (audioMasterAutomate) count only while the plug-in has an editor window; then the next display
// refresh reads the values and texts again. A program report (audioMasterUpdateDisplay) from a
// thread of the plug-in's own is served by the next idle call or refresh; a report of program 0
// while the component's chosen program is pending selects that program again.
TEST_F(PlugInHolderTest, PlugInReportsItsOwnChanges) {
  Devices().PlugInEditorFactory = [] () -> CPlugInEditorWindow* { return FakeEditorWindow::last = new FakeEditorWindow; };
  for (const char* path : {TEST_PLUGIN_default, TEST_PLUGIN_EDITOR}) {
    CPlugInHolder& h = *Load(path);
    const bool window = std::string(path) == TEST_PLUGIN_EDITOR;
    h.Idle();
    CVstInfoForDisplay& info = *h.GetInfoForDisplay();
    PlugInChangesItself(h, 0, 0.8f);
    EXPECT_EQ(PlugInCallsHost(h, audioMasterAutomate), 0);
    EXPECT_EQ(info.m_bAutomated.load(), window) << path;
    EXPECT_EQ(info.m_AutomateCount.load(), window ? 1 : 0) << path;
    h.GetInfoForDisplay();
    EXPECT_EQ(h.ParamValue(0), window ? 0.8f : 0.5f) << path;
    EXPECT_EQ(info.m_bStringsRefreshed.load(), window) << path;
    EXPECT_STREQ(info.m_pParamTexts[0], window ? "0.80 dB" : "0.50 dB") << path;
  }

  CPlugInHolder& h = *Load(TEST_PLUGIN_default);
  h.Idle();
  CVstInfoForDisplay& info = *h.GetInfoForDisplay();
  PlugInChangesItself(h, 2, 1.0f);
  EXPECT_EQ(PlugInCallsHost(h, audioMasterUpdateDisplay), 0);
  EXPECT_EQ(h.CurrentProgram(), 0) << "served later, on the GUI thread";
  h.GetInfoForDisplay();
  EXPECT_EQ(h.CurrentProgram(), 2);
  EXPECT_TRUE(info.m_bProgramChangedByPlugIn);
  EXPECT_EQ(info.m_ReportedProgram, 2);
  EXPECT_EQ(h.ParamValue(0), 1.0f);

  info.m_bProgramChangedByPlugIn = false;
  EXPECT_FALSE(h.SetProgram(1));
  h.m_PendingProgram = 1;
  PlugInChangesItself(h, 0, 0.5f);
  PlugInCallsHost(h, audioMasterUpdateDisplay);
  h.Idle();
  EXPECT_EQ(h.CurrentProgram(), 1);
  EXPECT_EQ(h.m_PendingProgram, 0);
  EXPECT_FALSE(info.m_bProgramChangedByPlugIn);
  EXPECT_EQ(h.ParamValue(0), 0.25f) << "program 1's snapshot";
  EXPECT_EQ(LogOf(h).overlaps, 0);

  // Gestures of the plug-in's editor: begin and end edit are counted, an end without a begin is
  // taken as the end of nothing.
  EXPECT_EQ(PlugInCallsHost(h, audioMasterEndEdit), 1);
  EXPECT_EQ(info.m_OpenEdits.load(), 0);
  EXPECT_EQ(PlugInCallsHost(h, audioMasterBeginEdit), 1);
  EXPECT_EQ(PlugInCallsHost(h, audioMasterBeginEdit), 1);
  EXPECT_EQ(info.m_OpenEdits.load(), 2);
  info.m_bEditEnded = false;
  PlugInCallsHost(h, audioMasterEndEdit);
  EXPECT_EQ(info.m_OpenEdits.load(), 1);
  EXPECT_TRUE(info.m_bEditEnded.load());
}

// A switched-on holder that plays a looping file and an input fed by hand.
struct WithMidi {
  test::Bytes bytes = QuarterNoteFile();
  CMidiFile file{bytes.data(), bytes.size(), 48000, true};
  CMidiIn input{100000};
  WithMidi() { file.m_bLoop = true; }
};

TEST_F(PlugInHolderTest, FramePathAllocatesNothing) {
  WithMidi midi;
  CMidiIn& input = midi.input;
  CPlugInHolder& h = *Load(TEST_PLUGIN_default, 48000, &midi.file, &input, kTrack1);
  h.Idle();
  Channels c;
  EngineState().m_FrameTimeMs = static_cast<double>(input.StartTick());
  h.ProcessFrame(c.inputs, c.outputs);
  Receive(input, {{0x00403C90, 1}, {0x00003C80, 2}, {0x000A07B0, 3}});
  test::AllocationCounter counter;
  for (int i = 0; i < 100000; ++i) {
    c.in[0] = static_cast<float>(i % 100) / 100.0f;
    h.ProcessFrame(c.inputs, c.outputs);
  }
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(LogOf(h).numMidi, 2 + 2 + 3);  // two passes of the file, the live messages
}

std::vector<std::string> InstalledPlugIns() {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const char* folder : {"/usr/lib/vst", "/usr/lib/lxvst"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
      if (e.path().extension() == ".so") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

double Rms(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(v.size()));
}

// Generator (1 kHz sine, amplitude 0.5) -> plug-in component -> recorder in a 48 kHz group, run
// by the engine's frame walk. The settings hold the plug-in's own parameter values (settings of
// zeros would set every parameter to its minimum); a synthesizer plays track 1 of the MIDI file.
class PlugInChart {
 public:
  static constexpr int kRate = 48000;

  PlugInChart(const std::string& path, const std::vector<float>& params,
              const std::string& midiPath = "") {
    m_pGroup = test::AddGroup(m_Chart, kRate);
    CSigGenSettings sine;
    sine.m_Frequency = 1000.0f;
    sine.m_Vol.m_Level = 50.0f;
    CVstSettings vs;
    std::snprintf(vs.m_VstFileName, sizeof vs.m_VstFileName, "%s", path.c_str());
    std::snprintf(vs.m_MidiFileName, sizeof vs.m_MidiFileName, "%s", midiPath.c_str());
    vs.m_SelectedTracks[0] = 1;
    std::copy(params.begin(), params.end(), vs.m_ModParams);
    std::unique_ptr<CComponent> vst = CreateComponent(kVst, &vs, 1);
    m_pVst = dynamic_cast<CVst*>(vst.get());
    auto rec = std::make_unique<test::Recorder>(2, kRate);
    m_pCapture = rec.get();
    test::AddSeries(m_pGroup->m_pSubGroups->Get(0),
                    test::Comps(CreateComponent(kSigGen, &sine, 1), std::move(vst), std::move(rec)));
  }
  CVst* Vst() const { return m_pVst; }
  CPlugInHolder* Holder() const { return m_pVst ? m_pVst->Holder() : nullptr; }

  // Runs frames (at most a second's) and returns their left outputs; a non-finite output fails.
  std::vector<float> Run(int frames, std::string* failure = nullptr) {
    m_pCapture->m_Frames.clear();
    for (int i = 0; i < frames; ++i) m_pGroup->ProcessSample();
    std::vector<float> left;
    for (const auto& f : m_pCapture->m_Frames) {
      if ((!std::isfinite(f.l) || !std::isfinite(f.r)) && failure != nullptr) {
        *failure = "non-finite output at frame " + std::to_string(left.size());
        break;
      }
      left.push_back(f.l);
    }
    return left;
  }

  // A change record of one "Mod params" element, applied as the engine applies a change.
  void ChangeParam(int index, float value) {
    for (CBaseSettingInfo* info : *m_pVst->m_pSettings->m_pInfos)
      if (info->HasName("Mod params")) {
        auto record = info->CreateChange(value, index);
        m_pVst->ApplySettingChange(record.get(), false);
      }
  }

 private:
  CComponentChart m_Chart;
  CComponentGroup* m_pGroup = nullptr;
  CVst* m_pVst = nullptr;
  test::Recorder* m_pCapture = nullptr;
};

// What one installed library did in the chart; an empty failure text means it passed.
struct InstalledResult {
  std::string path;
  int params = 0;
  int programs = 0;
  double outRms = 0.0;
  double nsPerFrame = 0.0;
  std::string note;  // what was found besides passing or failing
  std::string failure;
};

// A library without a plug-in entry point (a collection's shared code beside its plug-ins). The
// library stays mapped: loading it ran its initialisers (see KeepMapped).
bool HasNoPlugInEntry(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) return false;
  const bool none = dlsym(library, "VSTPluginMain") == nullptr && dlsym(library, "main") == nullptr;
  dlclose(library);
  return none;
}

// Keeps an installed library mapped until the process ends, and with it the shared code beside it
// that its plug-ins load and unload themselves (Linux Studio Plugins' one library of all their
// code): memory that their own initialisers allocate is held by their static data, which an
// unload takes away, and the leak checker would then blame the host for it.
void KeepMapped(const std::string& path) {
  if (void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE)) dlclose(library);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path(), ec))
    if (e.path().extension() == ".so" && e.path() != path) HasNoPlugInEntry(e.path().string());
}

// Notes the MIDI events a plug-in of another vendor receives, by standing in for its dispatcher
// for the length of one run (one plug-in at a time, on the test's thread).
struct MidiEventTap {
  explicit MidiEventTap(vst::AEffect* effect) : m_pEffect(effect), m_Original(effect->dispatcher) {
    s_pTap = this;
    effect->dispatcher = &Dispatch;
  }
  ~MidiEventTap() {
    m_pEffect->dispatcher = m_Original;
    s_pTap = nullptr;
  }
  static std::intptr_t Dispatch(vst::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                std::intptr_t value, void* ptr, float opt) {
    if (opcode == vst::effProcessEvents && ptr != nullptr) {
      const auto* block = static_cast<const vst::VstEventBlock<1>*>(ptr);
      for (int i = 0; i < block->numEvents; ++i) {
        const auto* e = reinterpret_cast<const vst::VstMidiEvent*>(block->events[i]);
        s_pTap->m_Status.push_back(static_cast<std::uint8_t>(e->midiData[0]));
      }
    }
    return s_pTap->m_Original(effect, opcode, index, value, ptr, opt);
  }
  vst::AEffect* m_pEffect;
  vst::DispatcherProc m_Original;
  std::vector<std::uint8_t> m_Status;  // status bytes of the events, in order
  static inline MidiEventTap* s_pTap = nullptr;
};

// The chart after the GUI's idle call has switched the plug-in on. A plug-in that takes MIDI is
// given the quarter-note file and run 0.75 s: it must receive the note (at 0.5 s), and a
// synthesizer must sound it. An effect is run a tenth of a second, enough to show that it
// processes: the collections hold hundreds of them.
InstalledResult RunInChart(const std::string& path, const std::string& midiPath,
                           const std::vector<float>& params) {
  constexpr int kRate = PlugInChart::kRate;
  InstalledResult r;
  r.path = path;
  auto fail = [&r](const std::string& why) {
    if (!r.failure.empty()) r.failure += "; ";
    r.failure += why;
  };
  PlugInChart chart(path, params, midiPath);
  if (chart.Vst() == nullptr) {
    fail("the factory made no plug-in component");
    return r;
  }
  CPlugInHolder* h = chart.Holder();
  if (h == nullptr || !h->m_bLoaded) {
    // The holder rightly refuses a library that is no plug-in.
    if (HasNoPlugInEntry(path)) r.note = "no plug-in entry point: refused";
    else fail("does not load: " + (h ? h->PlugIn().LoadError() : std::string("no holder")));
    return r;
  }
  const CVstInfoForDisplay& info = *h->GetInfoForDisplay();
  r.params = h->NumParams();
  r.programs = h->NumPrograms();
  if (std::strlen(info.m_EffectName) == 0) fail("no effect name");
  for (int i = 0; i < h->NumParams(); ++i)
    if (std::strlen(info.m_pParamNames[i]) == 0) fail("parameter " + std::to_string(i) + " has no name");
  if (r.programs < 0) fail("negative program count");
  IdleVstComponents();
  const bool takesMidi = h->m_bWantsMidi || info.m_bReceivesMidi;
  if (info.m_bIsSynth && !takesMidi) fail("a synthesizer that takes no MIDI");
  const int frames = takesMidi ? kRate * 3 / 4 : kRate / 10;
  std::string nonFinite;
  const MidiEventTap tap(h->m_pEffect);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<float> left = chart.Run(frames, &nonFinite);
  r.nsPerFrame = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / frames;
  if (!nonFinite.empty()) fail(nonFinite);
  if (left.size() != static_cast<std::size_t>(frames)) {
    fail("the frame walk recorded " + std::to_string(left.size()) + " good frames");
    return r;
  }
  r.outRms = Rms(left);
  if (takesMidi) {
    if (std::count(tap.m_Status.begin(), tap.m_Status.end(), 0x90) != 1) fail("did not receive the file's note");
    r.note = std::to_string(tap.m_Status.size()) + " MIDI events";
  }
  if (info.m_bIsSynth && takesMidi) {
    const std::vector<float> sounding(left.begin() + kRate / 2, left.end());
    if (Rms(sounding) <= 1e-3) fail("did not sound the file's note");
  }
  return r;
}

// What the process writes on standard error while it lives, read back as text.
class StderrCapture {
 public:
  StderrCapture() : m_File(std::tmpfile()) {
    std::fflush(stderr);
    m_Saved = dup(2);
    dup2(fileno(m_File), 2);
  }
  ~StderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(m_File);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_File)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  void Restore() {
    if (m_Saved < 0) return;
    std::fflush(stderr);
    dup2(m_Saved, 2);
    close(m_Saved);
    m_Saved = -1;
  }
  std::FILE* m_File;
  int m_Saved = -1;
};

// What a plug-in did in a process of its own that loaded it, switched it on and played frames
// under the frame walk and under the block walk: 0 when it ran and printed no assertion, else
// why not. A plug-in that ends or hangs the process ends only that one.
std::string TryInAProcessOfItsOwn(const std::string& path) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    int status = 0;
    {
      StderrCapture capture;
      for (const int walkFrames : {0, kMaxBlockFrames}) {
        SetBlockWalkFrames(walkFrames);
        std::unique_ptr<CPlugInHolder> h(new CPlugInHolder(path.c_str(), 48000, nullptr, nullptr, nullptr));
        if (h->m_bLoaded) {
          h->Idle();
          Channels c;
          for (int i = 0; i < 3 * CPlugInHolder::kBlockFrames; ++i) h->ProcessFrame(c.inputs, c.outputs);
          h->Suspend();
        }
        // Never closed: the process ends right after, and the library's threads may still run.
        (void)h.release();
      }
      const std::string text = capture.Text();
      if (text.find("assertion") != std::string::npos) {
        std::fprintf(stderr, "%s", text.c_str());
        status = 3;
      }
    }
    _exit(status);
  }
  if (child < 0) return "no process could be made for it";
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return "did not finish within 30 s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) return "ended its process by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) == 3) return "printed an assertion";
  if (WEXITSTATUS(status) != 0) return "exited with " + std::to_string(WEXITSTATUS(status));
  return "";
}


// Every installed plug-in accepts the block size it is told, under the frame walk as under the
// block walk: loading, switching on and playing frames, each plug-in in a process of its own,
// neither ends the process nor prints an assertion (the DPF ones refuse block sizes below 2,
// ZynAddSubFX's effects abort on counts that are not a multiple of 8). One that does is named.
TEST_F(PlugInHolderTest, InstalledPlugInsAcceptTheBlockSize) {
  const std::vector<std::string> paths = InstalledPlugIns();
  if (paths.empty()) GTEST_SKIP() << "no plug-ins in /usr/lib/vst or /usr/lib/lxvst";
  std::string undriven;
  for (const std::string& path : paths)
    if (std::string why = TryInAProcessOfItsOwn(path); !why.empty()) undriven += "\n  " + path + ": " + why;
  EXPECT_TRUE(undriven.empty()) << "plug-ins this host cannot drive:" << undriven;
}

// Every plug-in installed under /usr/lib/vst (Debian's dpf-plugins-vst, lsp-plugins-vst), made by
// the component factory and run in a chart: it loads, names its parameters, and processes a sine
// one frame per call without fault; one that takes MIDI receives a file's note. A library that
// is no plug-in is refused. Every library is tried; the failing ones are listed together at the end.
TEST_F(PlugInHolderTest, InstalledPlugInsLoadAndProcessInTheChart) {
  const std::vector<std::string> paths = InstalledPlugIns();
  if (paths.empty()) GTEST_SKIP() << "no plug-ins in /usr/lib/vst or /usr/lib/lxvst";
  const std::filesystem::path midiPath =
      std::filesystem::temp_directory_path() / ("tarvex-installed-" + std::to_string(::getpid()) + ".mid");
  {
    const test::Bytes note = QuarterNoteFile();
    std::ofstream f(midiPath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(note.data()), static_cast<std::streamsize>(note.size()));
  }
  std::vector<InstalledResult> results;
  // Every plug-in runs in this process: one that would end it is named by the block-size test,
  // which tries each in a process of its own.
  for (const std::string& path : paths) {
    KeepMapped(path);
    // The plug-in's own parameter values, read from a holder of its own.
    const CPlugInHolder& probe = *Load(path.c_str());
    std::vector<float> params;
    for (int i = 0; i < probe.NumParams(); ++i) params.push_back(probe.ParamValue(i));
    results.push_back(RunInChart(path, midiPath.string(), params));
  }
  std::filesystem::remove(midiPath);
  std::string failures;
  for (const InstalledResult& r : results) {
    std::printf("%-45s %3d params %3d programs  output rms %.4f  %6.0f ns per frame  %s %s\n",
                r.path.c_str(), r.params, r.programs, r.outRms, r.nsPerFrame,
                r.failure.empty() ? "ok" : "FAILED", r.note.c_str());
    if (!r.failure.empty()) failures += "\n  " + r.path + ": " + r.failure;
  }
  EXPECT_TRUE(failures.empty()) << "failing plug-ins:" << failures;
}

// The saved state of a Linux Studio Plugins plug-in, as the plug-in hands it out (effGetChunk):
// a bank record ("CcnK") whose chunk is the plug-in's own "LSPU" record of ports, each a
// big-endian size, the port's name with its zero, and its value (a big-endian float, or a file's
// path with its zero). Changing a port changes the three sizes that hold it.
class LspState {
 public:
  static constexpr std::int32_t kGetChunk = 23;  // effGetChunk
  static constexpr std::int32_t kSetChunk = 24;  // effSetChunk

  explicit LspState(vst::AEffect* effect) : m_pEffect(effect) {
    void* data = nullptr;
    const std::intptr_t size = effect->dispatcher(effect, kGetChunk, 0, 0, &data, 0.0f);
    if (size > 0 && data != nullptr) m_Bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  }
  bool Valid() const {
    return m_Bytes.size() > kLspuAt + 16 && std::memcmp(m_Bytes.data(), "CcnK", 4) == 0 &&
           std::memcmp(m_Bytes.data() + kLspuAt, "LSPU", 4) == 0;
  }
  bool SetFloat(const std::string& port, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint8_t be[4] = {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                                static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    return SetValue(port, std::vector<std::uint8_t>(be, be + 4));
  }
  bool SetText(const std::string& port, const std::string& text) {
    std::vector<std::uint8_t> value(text.begin(), text.end());
    value.push_back(0);
    return SetValue(port, value);
  }
  // Hands the state back to the plug-in (effSetChunk, as a host restores a saved chart).
  void Apply() {
    m_pEffect->dispatcher(m_pEffect, kSetChunk, 0, static_cast<std::intptr_t>(m_Bytes.size()), m_Bytes.data(), 0.0f);
  }

 private:
  static constexpr std::size_t kBankSizeAt = 4, kChunkSizeAt = 0x9C, kLspuAt = 0xA0, kPortsAt = 0xB0;
  std::uint32_t Word(std::size_t at) const {
    return static_cast<std::uint32_t>(m_Bytes[at]) << 24 | static_cast<std::uint32_t>(m_Bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(m_Bytes[at + 2]) << 8 | m_Bytes[at + 3];
  }
  void SetWord(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_Bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  bool SetValue(const std::string& port, const std::vector<std::uint8_t>& value) {
    if (!Valid()) return false;
    for (std::size_t at = kPortsAt; at + 4 < m_Bytes.size();) {
      const std::uint32_t size = Word(at);
      const std::size_t name = at + 4;
      if (size == 0 || name + size > m_Bytes.size()) return false;
      const std::size_t nameLength = port.size() + 1;
      if (size >= nameLength && std::memcmp(m_Bytes.data() + name, port.c_str(), nameLength) == 0) {
        const std::size_t valueAt = name + nameLength;
        const std::size_t oldLength = size - nameLength;
        const auto delta = static_cast<std::int64_t>(value.size()) - static_cast<std::int64_t>(oldLength);
        m_Bytes.erase(m_Bytes.begin() + static_cast<std::ptrdiff_t>(valueAt),
                      m_Bytes.begin() + static_cast<std::ptrdiff_t>(valueAt + oldLength));
        m_Bytes.insert(m_Bytes.begin() + static_cast<std::ptrdiff_t>(valueAt), value.begin(), value.end());
        SetWord(at, static_cast<std::uint32_t>(nameLength + value.size()));
        for (std::size_t sizeAt : {kBankSizeAt, kChunkSizeAt, kLspuAt + 4})
          SetWord(sizeAt, static_cast<std::uint32_t>(static_cast<std::int64_t>(Word(sizeAt)) + delta));
        return true;
      }
      at = name + size;
    }
    return false;
  }

  vst::AEffect* m_pEffect;
  std::vector<std::uint8_t> m_Bytes;
};

// A 16-bit mono WAV file of a 440 Hz sine, half a second at 48 kHz.
void WriteSineWav(const std::string& path) {
  constexpr std::uint32_t kRate = 48000, kFrames = kRate / 2;
  std::vector<std::uint8_t> b;
  auto u32 = [&b](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto u16 = [&b](std::uint16_t v) { b.push_back(static_cast<std::uint8_t>(v)); b.push_back(static_cast<std::uint8_t>(v >> 8)); };
  auto tag = [&b](const char* t) { b.insert(b.end(), t, t + 4); };
  tag("RIFF"); u32(36 + kFrames * 2); tag("WAVE");
  tag("fmt "); u32(16); u16(1); u16(1); u32(kRate); u32(kRate * 2); u16(2); u16(16);
  tag("data"); u32(kFrames * 2);
  for (std::uint32_t i = 0; i < kFrames; ++i)
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(16000.0 * std::sin(2.0 * M_PI * 440.0 * i / kRate))));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A sampler of Linux Studio Plugins (a VST 2.4 plug-in that never asks for MIDI with wantMidi)
// given a sample on middle C, as a saved state would give it, sounds the MIDI file's note: silent
// before it (0.5 s), the sample after it.
TEST_F(PlugInHolderTest, InstalledLspSamplerSoundsTheMidiFilesNote) {
  const char* path = "/usr/lib/vst/lsp-plugins/sampler-mono.so";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed (package lsp-plugins-vst)";
  const std::string wav =
      (std::filesystem::temp_directory_path() / ("tarvex-sample-" + std::to_string(::getpid()) + ".wav")).string();
  WriteSineWav(wav);
  KeepMapped(path);
  const test::Bytes bytes = QuarterNoteFile();
  CMidiFile file(bytes.data(), bytes.size(), 48000, true);
  CPlugInHolder& h = *Load(path, 48000, &file, nullptr, kTrack1);
  ASSERT_TRUE(h.m_bLoaded);
  EXPECT_TRUE(h.GetInfoForDisplay()->m_bReceivesMidi);
  LspState state(h.m_pEffect);
  ASSERT_TRUE(state.Valid()) << "the plug-in's saved state is not of the known form";
  ASSERT_TRUE(state.SetText("sf_0", wav));
  // Middle C, MIDI note 60: note C (0) in octave 4, which the port counts from octave -1.
  ASSERT_TRUE(state.SetFloat("note", 0.0f));
  ASSERT_TRUE(state.SetFloat("oct", 5.0f));
  state.Apply();
  h.Idle();
  EXPECT_FALSE(h.m_bWantsMidi);
  // The plug-in loads the sample on a thread of its own while it processes (a few hundred
  // milliseconds); the file waits meanwhile.
  Channels c;
  h.m_bMidiFilePaused = true;
  for (int i = 0; i < 150; ++i) {
    for (int f = 0; f < 480; ++f) h.ProcessFrame(c.inputs, c.outputs);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  h.m_bMidiFilePaused = false;
  std::vector<float> out;
  for (int i = 0; i < 36000; ++i) {
    h.ProcessFrame(c.inputs, c.outputs);
    out.push_back(c.out[0]);
  }
  std::filesystem::remove(wav);
  const std::vector<float> before(out.begin(), out.begin() + 24000), after(out.begin() + 24000, out.end());
  EXPECT_LT(Rms(before), 1e-4);
  EXPECT_GT(Rms(after), 0.02);
  std::printf("sampler output rms: %.5f before the note, %.5f after it\n", Rms(before), Rms(after));
}

// A gain-type parameter changed through the component's settings changes the chart's output
// level by what the plug-in's display says: the "Master" of 3 Band EQ, in dB.
TEST_F(PlugInHolderTest, InstalledEqualizerMasterGainMatchesItsDisplay) {
  const char* path = "/usr/lib/vst/3BandEQ-vst.so";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const CPlugInHolder& probe = *Load(path);
  ASSERT_TRUE(probe.m_bLoaded);
  std::vector<float> params;
  for (int i = 0; i < probe.NumParams(); ++i) params.push_back(probe.ParamValue(i));
  PlugInChart chart(path, params);
  CPlugInHolder* h = chart.Holder();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(h->m_bLoaded);
  ASSERT_STREQ(h->GetInfoForDisplay()->m_pParamNames[3], "Master");
  IdleVstComponents();
  chart.Run(9600);
  const double before = Rms(chart.Run(9600));
  EXPECT_GT(before, 0.3) << "the sine passes at the plug-in's own settings";
  for (float value : {0.75f, 0.3f}) {
    chart.ChangeParam(3, value);
    EXPECT_EQ(h->ParamValue(3), value);
    const char* text = h->GetInfoForDisplay()->m_pParamTexts[3];
    EXPECT_TRUE(h->GetInfoForDisplay()->m_bStringsRefreshed);
    const double db = std::strtod(text, nullptr);
    chart.Run(9600);
    const double after = Rms(chart.Run(9600));
    EXPECT_NEAR(20 * std::log10(after / before), db, 0.1) << "display " << text;
  }
}

}  // namespace
}  // namespace tarvex
