// A component's settings tried again while the low-latency host runs the chart on the JACK server
// named by JACK_DEFAULT_SERVER: a read-file whose WAV file was missing is re-applied from the test
// thread. Left out of the frames (the failure dialog's retry), it is passed over while the
// callback runs the rest of the chart; with the engine held, the host's callback, which suspending
// the processing thread does not stop, plays silence meanwhile. Either way the callback never
// reads the file being reopened.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/ChartBuilder.h"
#include "AsioHostRig.h"
#include "EngineOnHostKit.h"
#include "chart/CHistory.h"
#include "chart/CreateComponent.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "devices/CReadFileComp.h"
#include "devices/CSoundCard.h"
#include "support/WaitUntil.h"
#include "support/WavBytes.h"

namespace tarvex {
namespace {

using namespace test;

TEST(RetryOnHost, ReadFileTriedAgainWhileTheCallbackRuns) {
  const struct {
    const char* name;
    bool heldOut;  // the component left out of the frames, else the engine held
  } kCases[] = {{"left out of the frames", true}, {"engine held", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "late.wav";
    EngineState().m_FailedComponents.Clear();
    CComponentChart chart;
    CComponentGroup* group = AddGroup(chart, 48000);
    CReadFileSettings file;
    std::strcpy(file.m_FileName, path.c_str());
    file.m_bLoop = true;
    file.m_Vol.m_bLogScale = false;
    file.m_Vol.m_Level = 100.0f;
    CCardSettings card;
    card.m_DriverType = Driver::ASIO;
    card.m_DriverIndex = 0;
    card.m_bOff = false;
    card.m_AsioBufferSize = 0;
    card.m_AsioChannels[0] = 0b01;
    card.m_Vol.m_bLogScale = false;
    card.m_Vol.m_Level = 100.0f;
    std::vector<std::unique_ptr<CComponent>> comps;
    comps.push_back(CreateComponent(kReadFile, &file, 2));
    comps.push_back(CreateComponent(kCardOut, &card, 2));
    auto* reader = static_cast<CReadFileComp*>(comps.front().get());
    AddSeries(group->m_pSubGroups->Get(0), std::move(comps));
    EXPECT_EQ(EngineState().m_FailedComponents.IndexOf(reader), 0);
    EXPECT_TRUE(reader->HasError());
    chart.ComputeBufferTimings();
    TProcessingThrd thread(true);
    thread.m_pChart = &chart;
    thread.Resume();
    ASSERT_TRUE(WaitUntil([] { return Devices().m_pAsioThing.load() != nullptr && Devices().m_bAsioMode.load(); }, 10000));
    const std::uint64_t cycles = thread.m_CallbackCycles.load();
    ASSERT_TRUE(WaitUntil([&] { return thread.m_CallbackCycles.load() > cycles + 10; }, 10000));

    // The file appears; the retry reopens it, the callbacks running on.
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 48000; ++i) PutLE(data, static_cast<std::uint16_t>(1000 + i % 100), 2);
    WriteBytes(path, Riff({{"fmt ", PcmFmt(2, 48000, 16)}, {"data", data}}));
    const std::uint64_t misses = thread.m_CallbackMisses.load();
    const auto wait = [](const std::function<bool()>& done) { return WaitUntil(done, 5000); };
    bool applied = false;
    const auto work = [&] {
      EXPECT_TRUE(thread.Suspended());
      reader->ApplyAllSettings();
      // Long enough for the host to switch buffers meanwhile.
      const std::uint64_t before = thread.m_CallbackCycles.load();
      EXPECT_TRUE(WaitUntil([&] { return thread.m_CallbackCycles.load() > before + 2; }, 5000));
      applied = true;
    };
    ASSERT_TRUE(c.heldOut ? RunWithComponentHeldOut(wait, *reader, work) : RunWithEngineHeld(wait, work));
    EXPECT_TRUE(applied);
    if (c.heldOut)
      EXPECT_EQ(thread.m_CallbackMisses.load(), misses) << "the callbacks ran the rest of the chart";
    else
      EXPECT_GT(thread.m_CallbackMisses.load(), misses) << "callbacks during the hold kept off the chart";
    EXPECT_FALSE(reader->HasError());
    EXPECT_TRUE(WaitUntil([&] { return reader->m_pReader->Position() > 0; }, 10000)) << "the file plays";

    StopEngineOnHost(thread, chart);
    DeleteParkedDevices();
    EngineState().m_FailedComponents.Clear();
  }
}

}  // namespace
}  // namespace tarvex
