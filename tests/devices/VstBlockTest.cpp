// The plug-in component run a block at a time against the same component run frame by frame:
// the same samples where the plug-in's output does not depend on its call size, sound where it
// does, and MIDI file events acting at the same sample frames.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/vst/PlugInHolders.h"
#include "TestPlugInAccess.h"
#include "chart/CComponentChart.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/EngineState.h"
#include "devices/CMidiIn.h"
#include "devices/CVst.h"
#include "support/MidiFileBytes.h"

namespace tarvex {
namespace {

constexpr int kFrames = 3000;
// Irregular block sizes: one frame, a few, the largest the plug-in is called with, and more than
// that (the component splits it).
constexpr int kBlockSizes[] = {1, 7, 256, 64, 300, 13, 256, 2};

// A fixed, plainly audible stereo signal (two sines and a little deterministic noise).
std::vector<float> Signal(int frames) {
  std::vector<float> v(2 * static_cast<std::size_t>(frames));
  std::uint32_t seed = 12345;
  for (int i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    v[2 * i] = 0.4f * std::sin(0.031f * static_cast<float>(i)) + 0.05f * noise;
    v[2 * i + 1] = 0.3f * std::sin(0.017f * static_cast<float>(i) + 1.0f) - 0.05f * noise;
  }
  return v;
}

// A format 0 file of the one track at 480 ticks per beat in the temporary folder; "" on failure.
std::string WriteMidiFile(const test::TrackBytes& track, const char* tag) {
  const test::Bytes bytes = test::MidiFileBytes(0, 480, {track});
  const std::string path = std::filesystem::temp_directory_path() /
                           ("tarvex-vstblock-" + std::string(tag) + std::to_string(::getpid()) + ".mid");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

class VstBlockTest : public ::testing::Test {
 protected:
  // A component with its own holder of the plug-in, switched on by the GUI's idle call.
  CVst& Open(const char* plugIn, const char* midiFile = "") {
    CVstSettings s;
    std::unique_ptr<CComponent> c = CreateComponent(kVst, &s, 1);
    std::unique_ptr<CVst> vst(dynamic_cast<CVst*>(c.release()));
    vst->m_pRate = &m_Rate;
    CVstSettings& own = *vst->m_pSettings;
    std::snprintf(own.m_VstFileName, sizeof own.m_VstFileName, "%s", plugIn);
    std::snprintf(own.m_MidiFileName, sizeof own.m_MidiFileName, "%s", midiFile);
    own.m_SelectedTracks[0] = 1;
    for (const char* name : {"MIDI File name", "Selected tracks", "VST File name"})
      vst->SettingsChanged(own.FindInfo(name));
    IdleVstComponents();
    m_Components.push_back(std::move(vst));
    return *m_Components.back();
  }
  static std::vector<float> PerFrame(CVst& vst, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); i += 2) {
      const float* o = vst.ProcessFrame(&in[i]);
      out[i] = o[0];
      out[i + 1] = o[1];
    }
    return out;
  }
  // In blocks of the table's sizes, in place (output is input) as a walk may call it.
  static std::vector<float> PerBlock(CVst& vst, const std::vector<float>& in) {
    std::vector<float> out = in;
    const int frames = static_cast<int>(in.size() / 2);
    for (int done = 0, b = 0; done < frames; ++b) {
      const int n = std::min(kBlockSizes[b % std::size(kBlockSizes)], frames - done);
      vst.ProcessBlock(&out[2 * static_cast<std::size_t>(done)], &out[2 * static_cast<std::size_t>(done)], n);
      done += n;
    }
    return out;
  }

  test::PlugInHolders m_Holders;  // outlives the components that hold its plug-ins
  std::atomic<std::int32_t> m_Rate{48000};
  std::vector<std::unique_ptr<CVst>> m_Components;
};

// Whatever frames a walk passes (one per call, irregular blocks cut at changes), a plug-in is
// called with whole blocks of the holder's size only, and gives the same samples in blocks as
// frame by frame, its own block late. The plug-in that aborts the process on a count that is not
// a multiple of 8 runs too.
TEST_F(VstBlockTest, PlugInsGetWholeBlocksAndGiveTheSameSamplesEitherWay) {
  constexpr int kLate = CPlugInHolder::kBlockFrames;
  const std::vector<float> in = Signal(kFrames);
  for (const char* plugIn : {TEST_PLUGIN_default, TEST_PLUGIN_MANY_CHANNELS, TEST_PLUGIN_MULTIPLE_OF_8,
                             "/usr/lib/vst/3BandEQ-vst.so", "/usr/lib/vst/MVerb-vst.so",
                             "/usr/lib/vst/ZynDistortion.so"}) {
    SCOPED_TRACE(plugIn);
    if (!std::filesystem::exists(plugIn)) {
      std::printf("skipped: %s is missing\n", plugIn);
      continue;
    }
    CVst& frameWise = Open(plugIn);
    CVst& blockWise = Open(plugIn);
    ASSERT_NE(frameWise.Holder(), blockWise.Holder());
    ASSERT_TRUE(blockWise.Holder()->MainsOn());
    const std::vector<float> expected = PerFrame(frameWise, in);
    const std::vector<float> got = PerBlock(blockWise, in);
    double energy = 0.0;
    for (float v : expected) energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1.0);
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
    EXPECT_EQ(blockWise.m_Out[0], expected[expected.size() - 2]);
    EXPECT_EQ(blockWise.m_Out[1], expected.back());
    if (std::strstr(plugIn, "/usr/lib/") == nullptr) {
      for (CVst* vst : {&frameWise, &blockWise}) {
        EXPECT_EQ(LogOf(*vst->Holder()).largestBlock, kLate);
        EXPECT_EQ(LogOf(*vst->Holder()).smallestBlock, kLate);
      }
      // The test plug-in passes its input (gain 0.5 x 2): the output is the input a block late.
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], i < 2 * kLate ? 0.0f : in[i - 2 * kLate]) << "value " << i;
    }
  }
}

// A plug-in is told the holder's block whatever the walk's block length, answers it when the
// plug-in asks, and is called with whole blocks only, however many frames the component gets.
TEST_F(VstBlockTest, PlugInsAreToldTheirBlockAndGetNothingElse) {
  constexpr int kBlock = CPlugInHolder::kBlockFrames;
  const std::vector<float> in = Signal(700);
  for (const int walkFrames : {0, 1, 64, kMaxBlockFrames}) {
    SCOPED_TRACE(testing::Message() << "walk blocks of " << walkFrames << " frames");
    SetBlockWalkFrames(walkFrames);
    CVst& vst = Open(TEST_PLUGIN_default);
    SetBlockWalkFrames(kMaxBlockFrames);
    CPlugInHolder& holder = *vst.Holder();
    const TestPlugInLog& log = LogOf(holder);
    std::vector<long> told;
    for (const auto& [opcode, value] : Calls(log))
      if (opcode == effSetBlockSize) told.push_back(value);
    EXPECT_EQ(told, (std::vector<long>{kBlock, kBlock}));
    EXPECT_EQ(PlugInCallsHost(holder, audioMasterGetBlockSize), kBlock);
    std::vector<float> buffer = in;
    vst.ProcessBlock(buffer.data(), buffer.data(), 300);
    vst.ProcessBlock(buffer.data() + 600, buffer.data() + 600, 400);
    EXPECT_EQ(log.frames, 700 / kBlock);  // processReplacing calls
    EXPECT_EQ(log.samples, 700 / kBlock * kBlock);
    EXPECT_EQ(log.largestBlock, kBlock);
    EXPECT_EQ(log.smallestBlock, kBlock);
  }
}

// A plug-in that is not loaded (or closed) leaves the block silent.
TEST_F(VstBlockTest, WithoutAPlugInTheBlockIsSilent) {
  CVst& vst = Open("");
  std::vector<float> buffer = Signal(300);
  vst.ProcessBlock(buffer.data(), buffer.data(), 300);
  for (float v : buffer) ASSERT_EQ(v, 0.0f);
}

// Synthesizers of Debian's whose output depends on the call size (voices started and stepped
// per call), playing a MIDI file, sound, and the same in blocks as frame by frame: the same
// samples, or, for one whose strings start from noise of its own, the same level.
TEST_F(VstBlockTest, SynthesizersSoundTheSameInBlocksAsFrameByFrame) {
  test::TrackBytes t0;
  t0.Name(0, "Lead").Tempo(0, 500000).Msg(0, 0x90, 60, 110).Msg(240, 0x90, 64, 100).Msg(720, 0x80, 60, 0)
      .Msg(0, 0x80, 64, 0).End();
  const std::string midi = WriteMidiFile(t0, "sound");
  ASSERT_FALSE(midi.empty());
  const std::vector<float> silence(2 * 24000, 0.0f);
  auto rms = [](const std::vector<float>& v) {
    double sum = 0.0;
    for (float x : v) sum += static_cast<double>(x) * x;
    return std::sqrt(sum / static_cast<double>(v.size()));
  };
  const struct {
    const char* plugIn;
    bool sameSamples;
  } cases[] = {{"/usr/lib/vst/Nekobi-vst.so", true}, {"/usr/lib/vst/Kars-vst.so", false}};
  for (const auto& [plugIn, sameSamples] : cases) {
    SCOPED_TRACE(plugIn);
    if (!std::filesystem::exists(plugIn)) {
      std::printf("skipped: %s is missing\n", plugIn);
      continue;
    }
    const std::vector<float> expected = PerFrame(Open(plugIn, midi.c_str()), silence);
    const std::vector<float> got = PerBlock(Open(plugIn, midi.c_str()), silence);
    for (float v : got) ASSERT_TRUE(std::isfinite(v));
    const double frameRms = rms(expected);
    const double blockRms = rms(got);
    std::printf("%s: rms frame by frame %.5f, in blocks %.5f\n", plugIn, frameRms, blockRms);
    EXPECT_GT(frameRms, 0.001);
    if (sameSamples) {
      EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
    }
    EXPECT_NEAR(blockRms, frameRms, frameRms * 0.5);
  }
  std::remove(midi.c_str());
}

// The events of a MIDI file act at the same sample frames in blocks as frame by frame: each is
// given at its frame inside the block (deltaFrames), in one event call before the block.
TEST_F(VstBlockTest, MidiFileEventsActAtTheirFramesInsideABlock) {
  test::TrackBytes t0;
  // At 120 beats per minute and 480 ticks per beat a tick is 50 frames at 48000 Hz: the events
  // fall inside blocks, on their first and last frames, and several into one block.
  t0.Name(0, "Notes").Tempo(0, 500000).Msg(3, 0x90, 60, 100).Msg(1, 0x90, 62, 100).Msg(5, 0x80, 60, 0)
      .Msg(0, 0x90, 64, 90).Msg(17, 0x80, 62, 0).Msg(2, 0x80, 64, 0).End();
  const std::string midi = WriteMidiFile(t0, "events");
  ASSERT_FALSE(midi.empty());
  const std::vector<float> in = Signal(kFrames);
  CVst& frameWise = Open(TEST_PLUGIN_default, midi.c_str());
  CVst& blockWise = Open(TEST_PLUGIN_default, midi.c_str());
  PerFrame(frameWise, in);
  PerBlock(blockWise, in);
  std::remove(midi.c_str());
  const TestPlugInLog& expected = LogOf(*frameWise.Holder());
  const TestPlugInLog& got = LogOf(*blockWise.Holder());
  ASSERT_GE(expected.numMidi, 5);
  ASSERT_EQ(got.numMidi, expected.numMidi);
  for (int i = 0; i < got.numMidi; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.midi[i].sample, expected.midi[i].sample);
    EXPECT_EQ(std::memcmp(got.midi[i].bytes, expected.midi[i].bytes, 3), 0);
  }
}

// Live MIDI messages act at the same sample frames for a holder run in blocks as for one run
// frame by frame: a message is given at the first frame, inside the plug-in's block, whose time
// has passed its arrival.
TEST_F(VstBlockTest, LiveMidiActsAtItsFrameInsideABlock) {
  CMidiIn input(100000);  // no such device: fed by hand
  const unsigned char noTracks[8] = {};
  // Loaded holders belong to the plug-in list.
  CPlugInHolder& frameWise = *new CPlugInHolder(TEST_PLUGIN_default, 48000, nullptr, &input, noTracks);
  CPlugInHolder& blockWise = *new CPlugInHolder(TEST_PLUGIN_default, 48000, nullptr, &input, noTracks);
  ASSERT_TRUE(frameWise.m_bLoaded && blockWise.m_bLoaded);
  frameWise.Idle();
  blockWise.Idle();
  Channels frame;
  std::vector<float> buffers(2 * 16 * CPlugInHolder::kMaxBlockFrames, 0.0f);
  float* inputs[16];
  float* outputs[16];
  for (int i = 0; i < 16; ++i) {
    inputs[i] = &buffers[static_cast<std::size_t>(i) * CPlugInHolder::kMaxBlockFrames];
    outputs[i] = &buffers[static_cast<std::size_t>(16 + i) * CPlugInHolder::kMaxBlockFrames];
  }
  EngineState().m_FrameTimeMs = static_cast<double>(input.StartTick());
  frameWise.ProcessFrame(frame.inputs, frame.outputs);
  blockWise.ProcessFrame(frame.inputs, frame.outputs);
  // Arrivals at 5, 10 and 12 ms: the first on a block's first frame, the others inside blocks.
  std::thread sender([&] {
    for (auto [message, stamp] : {std::pair{0x00403C90u, 5u}, {0x00003C80u, 10u}, {0x000000F8u, 12u}})
      CMidiIn::MidiInProc(&input, message, stamp);
  });
  sender.join();
  for (int i = 1; i < 1000; ++i) frameWise.ProcessFrame(frame.inputs, frame.outputs);
  for (int done = 1, b = 0; done < 1000; ++b) {
    const int sizes[] = {240, 256, 7, 1, 256};
    const int n = std::min(sizes[b % 5], 1000 - done);
    blockWise.ProcessBlock(inputs, outputs, n);
    done += n;
  }
  const TestPlugInLog& expected = LogOf(frameWise);
  const TestPlugInLog& got = LogOf(blockWise);
  ASSERT_EQ(expected.numMidi, 3);
  ASSERT_EQ(got.numMidi, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got.midi[i].sample, expected.midi[i].sample) << i;
    EXPECT_EQ(got.midi[i].bytes[0], expected.midi[i].bytes[0]) << i;
  }
  EXPECT_EQ(expected.midi[0].sample, 241);
  EXPECT_EQ(got.samples, expected.samples);
  Devices().PlugInMidiInput = nullptr;
}

}  // namespace
}  // namespace tarvex
