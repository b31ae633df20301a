// Synthesizer plug-ins (Nekobi, from Debian's DPF plug-ins; ZynAddSubFX where it is installed)
// played by the plug-in component: a note from a MIDI file and a live note from a JACK MIDI
// client must both sound.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "support/MidiFileBytes.h"
#include "support/vst/PlugInHolders.h"
#include "chart/CComponentChart.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/EngineState.h"
#include "devices/CVst.h"
#include "platform/kernel/Kernel.h"
#include "support/EnvVar.h"
#include "support/JackMidiSender.h"
#include "support/JackTestServer.h"
#include "support/WaitUntil.h"

namespace tarvex {
namespace {

constexpr const char* kNekobi = "/usr/lib/vst/Nekobi-vst.so";
constexpr const char* kZyn = "/usr/lib/vst/ZynAddSubFX.so";
constexpr int kRate = 48000;

class SynthPlugInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kNekobi)) GTEST_SKIP() << kNekobi << " is missing (dpf-plugins-vst)";
  }
  void TearDown() override { m_pVst.reset(); }
  // A plug-in component with the plug-in's own parameter values, as the window leaves them.
  std::unique_ptr<CVst> Make(const char* plugIn, const char* midiFile = "", unsigned char trackSelection = 0,
                             bool midiInput = false) {
    CVstSettings s;
    std::unique_ptr<CComponent> c = CreateComponent(kVst, &s, 1);
    std::unique_ptr<CVst> vst(dynamic_cast<CVst*>(c.release()));
    vst->m_pRate = &m_Rate;
    CVstSettings& own = *vst->m_pSettings;
    std::strcpy(own.m_VstFileName, plugIn);
    std::snprintf(own.m_MidiFileName, sizeof own.m_MidiFileName, "%s", midiFile);
    own.m_SelectedTracks[0] = static_cast<char>(trackSelection);
    own.m_bMidiInput = midiInput;
    for (const char* name : {"Input from MIDI device", "MIDI File name", "Selected tracks", "VST File name"})
      vst->SettingsChanged(own.FindInfo(name));
    return vst;
  }
  // The synthesizer in the component, switched on by the GUI's idle call.
  CVst& Open(const char* midiFile, unsigned char trackSelection, bool midiInput, const char* synth = kNekobi) {
    m_pVst = Make(synth, midiFile, trackSelection, midiInput);
    IdleVstComponents();
    return *m_pVst;
  }
  // RMS of the left output over frames.
  double Play(int frames) {
    double sum = 0.0;
    for (int i = 0; i < frames; ++i) {
      const float in[2] = {0.0f, 0.0f};
      const float v = m_pVst->ProcessFrame(in)[0];
      sum += static_cast<double>(v) * v;
    }
    return std::sqrt(sum / frames);
  }

  test::PlugInHolders m_Holders;
  std::atomic<std::int32_t> m_Rate{kRate};
  std::unique_ptr<CVst> m_pVst;
};

TEST_F(SynthPlugInTest, MidiFileNoteSounds) {
  test::TrackBytes t0;
  t0.Name(0, "Bass").Tempo(0, 500000).Msg(0, 0x90, 48, 100).Msg(960, 0x80, 48, 0).End();
  const test::Bytes bytes = test::MidiFileBytes(0, 480, {t0});
  const std::string path = std::filesystem::temp_directory_path() / ("tarvex-synth-" + std::to_string(::getpid()) + ".mid");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  Open(path.c_str(), 1, false);
  const double rms = Play(kRate / 2);
  std::remove(path.c_str());
  EXPECT_GT(rms, 0.001);
}

// The live note reaches the synth also when another plug-in component (an effect after it) is
// loaded later. Each synthesizer installed plays it.
TEST_F(SynthPlugInTest, LiveNoteSounds) {
  // The component opens MIDI input device 0: on a server of its own the sender's port is the
  // first (other tests keep ports on the shared server for a minute).
  test::JackTestServer server;
  ASSERT_TRUE(server.Running());
  const test::EnvVar ownServer("JACK_DEFAULT_SERVER", server.Name().c_str());
  test::JackMidiSender sender;
  ASSERT_TRUE(sender.Ok()) << "no JACK server named by JACK_DEFAULT_SERVER";
  ASSERT_TRUE(test::WaitUntil([&] { return test::DeviceIndex(sender.PortName()) == 0; }, 20000))
      << "the sender's port is not MIDI input device 0";
  // Loaded in a chart run frame by frame, and in one run in blocks.
  for (const int walkFrames : {0, kMaxBlockFrames})
  for (const char* synth : {kNekobi, kZyn}) {
    SCOPED_TRACE(testing::Message() << synth << ", walk blocks of " << walkFrames << " frames");
    if (!std::filesystem::exists(synth)) {
      std::printf("skipped: %s is missing\n", synth);
      continue;
    }
    // Kept mapped to the end, so that what the library keeps of its own is named by it (and
    // suppressed) rather than blamed on the host.
    if (void* library = dlopen(synth, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE)) dlclose(library);
    SetBlockWalkFrames(walkFrames);
    CVst& vst = Open("", 0, true, synth);
    SetBlockWalkFrames(kMaxBlockFrames);
    ASSERT_NE(vst.MidiIn(), nullptr);
    ASSERT_TRUE(vst.MidiIn()->IsOpen());
    std::unique_ptr<CVst> effect = Make("/usr/lib/vst/3BandEQ-vst.so");
    ASSERT_TRUE(effect->Holder() != nullptr && effect->Holder()->m_bLoaded);
    double best = 0.0;
    for (int block = 0; block < 200 && best < 0.001; ++block) {
      if (block % 20 == 5) sender.Post({{0x90, 48, 100}});
      if (block % 20 == 15) sender.Post({{0x80, 48, 0}});
      EngineState().m_FrameTimeMs = static_cast<double>(EngineTickCount());
      best = std::max(best, Play(480));
      Sleep(10);
    }
    EXPECT_GT(best, 0.001);
    effect.reset();
    m_pVst.reset();  // its MIDI input closes while the server runs
  }
}

}  // namespace
}  // namespace tarvex
