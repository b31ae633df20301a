#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "support/MidiFileBytes.h"
#include "support/vst/PlugInHolders.h"
#include "TestPlugInAccess.h"
#include "chart/CompType.h"
#include "chart/EngineState.h"
#include "chart/CreateComponent.h"
#include "devices/CMidiSlider.h"
#include "devices/CVst.h"
#include "support/AllocationCounter.h"
#include "support/FifoGuard.h"
#include "support/TempFolder.h"

namespace tarvex {
namespace {

std::unique_ptr<CVst> MakeVst(const CVstSettings& settings, std::atomic<std::int32_t>* rate) {
  std::unique_ptr<CComponent> c = CreateComponent(kVst, &settings, 1);
  auto* vst = dynamic_cast<CVst*>(c.get());
  EXPECT_NE(vst, nullptr);
  c.release();
  vst->m_pRate = rate;
  return std::unique_ptr<CVst>(vst);
}

CBaseSettingInfo* Descriptor(CVst& vst, const char* name) {
  for (CBaseSettingInfo* info : *vst.m_pSettings->m_pInfos)
    if (std::strcmp(info->Name(), name) == 0) return info;
  return nullptr;
}

// Records a change of a text setting, as an editor window does, and applies it.
void ChangeText(CVst& vst, const char* name, const char* text) {
  auto record = Descriptor(vst, name)->CloneChange();
  const int n = static_cast<int>(std::strlen(text));
  for (int i = 0; i < record->m_nElements; ++i) record->SetValue(i, i < n ? text[i] : 0);
  ASSERT_TRUE(record->SetRange(0, record->m_nElements));
  vst.ApplySettingChange(record.get(), false);
}

void ChangeValue(CVst& vst, const char* name, float value, int element = 0) {
  auto record = Descriptor(vst, name)->CreateChange(value, element);
  vst.ApplySettingChange(record.get(), false);
}

// The component's answer to a steady input: frames one by one until the output is the plug-in's
// for that input (its block late), the last output returned.
float Frame(CVst& vst, float left, float right, float* outRight = nullptr) {
  const float in[2] = {left, right};
  const float* out = nullptr;
  for (int i = 0; i <= CPlugInHolder::kBlockFrames; ++i) out = vst.ProcessFrame(in);
  if (outRight) *outRight = out[1];
  return out[0];
}

bool InVstList(CVst* vst) {
  std::lock_guard<std::recursive_mutex> lock(Devices().VstListLock);
  return Devices().VstList.IndexOf(vst) >= 0;
}

class VstComponentTest : public ::testing::Test {
 protected:
  // A file of the bytes in the test's own folder.
  std::string WriteFile(const test::Bytes& b, const char* name) const {
    const std::string path = m_Temp / name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return path;
  }
  test::TempFolder m_Temp{"tarvex-vst-"};
  test::PlugInHolders m_Holders;
  std::atomic<std::int32_t> m_Rate{0};
};

// A chart load applies the settings in index order: the plug-in is loaded (at 48000 Hz while
// the sub-group has no rate), the program selected, the parameters set; frames are silent until
// the GUI's idle call switches the plug-in on.
TEST_F(VstComponentTest, SettingsLoadSelectAndPlay) {
  CVstSettings s;
  std::strcpy(s.m_VstFileName, TEST_PLUGIN_default);
  s.m_ProgramIndex = 1;
  const float params[3] = {0.9f, 0.75f, 0.1f};
  std::copy(params, params + 3, s.m_ModParams);
  auto vst = MakeVst(s, &m_Rate);
  EXPECT_TRUE(vst->m_bNeedsTick);
  vst->ApplyAllSettings();
  CPlugInHolder* h = vst->Holder();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(h->m_bLoaded);
  EXPECT_EQ(LogOf(*h).sampleRate, 48000.0f);
  EXPECT_EQ(h->CurrentProgram(), 1);
  EXPECT_EQ(h->m_PendingProgram, 1);
  EXPECT_EQ(h->ParamValue(0), 0.9f);
  EXPECT_EQ(h->ParamValue(1), 0.75f);
  EXPECT_TRUE(InVstList(vst.get()));

  float right = 1.0f;
  EXPECT_EQ(Frame(*vst, 0.5f, 0.25f, &right), 0.0f);
  EXPECT_EQ(right, 0.0f);
  IdleVstComponents();
  EXPECT_FLOAT_EQ(Frame(*vst, 0.5f, 0.25f, &right), 0.9f);
  EXPECT_FLOAT_EQ(right, 0.45f);

  m_Rate = 44100;
  vst->SetSampleRate(44100);
  EXPECT_EQ(LogOf(*h).sampleRate, 44100.0f);

  // One parameter changed by a change record: only that one moves.
  ChangeValue(*vst, "Mod params", 0.33f, 2);
  EXPECT_EQ(h->ParamValue(2), 0.33f);
  EXPECT_EQ(h->ParamValue(0), 0.9f);
  // A program selected again comes back with its snapshot values.
  ChangeValue(*vst, "Program index", 0);
  EXPECT_EQ(h->ParamValue(0), 0.5f);
  ChangeValue(*vst, "Program index", 1);
  EXPECT_EQ(h->ParamValue(0), 0.25f);
}

// Closing the plug-in reports the close once and leaves the idle list; opening the same path
// again takes the suspended holder back without loading the library again; a second component
// on the same path while the first uses it gets a holder of its own.
TEST_F(VstComponentTest, CloseReopenAndShare) {
  CVstSettings s;
  std::strcpy(s.m_VstFileName, TEST_PLUGIN_default);
  std::fill_n(s.m_ModParams, 3, 0.5f);
  auto vst = MakeVst(s, &m_Rate);
  vst->ApplyAllSettings();
  IdleVstComponents();
  CPlugInHolder* first = vst->Holder();
  ASSERT_NE(first, nullptr);

  ChangeText(*vst, "VST File name", "");
  EXPECT_EQ(vst->Holder(), nullptr);
  EXPECT_FALSE(first->m_bInUse);
  EXPECT_EQ(Frame(*vst, 0.5f, 0.5f), 0.0f);
  auto* closed = dynamic_cast<CVstInfoForDisplay*>(vst->GetInfoForDisplay());
  ASSERT_NE(closed, nullptr);
  EXPECT_TRUE(closed->m_bPlugInLoaded);
  EXPECT_FALSE(closed->m_bValid);
  EXPECT_EQ(vst->GetInfoForDisplay(), nullptr) << "the close is reported once";
  EXPECT_TRUE(InVstList(vst.get()));
  IdleVstComponents();
  EXPECT_FALSE(InVstList(vst.get()));

  const int callsBefore = LogOf(*first).numCalls;
  ChangeText(*vst, "VST File name", TEST_PLUGIN_default);
  EXPECT_EQ(vst->Holder(), first);
  EXPECT_TRUE(InVstList(vst.get()));
  for (int i = callsBefore; i < LogOf(*first).numCalls; ++i)
    EXPECT_NE(LogOf(*first).calls[i].opcode, effOpen);
  IdleVstComponents();
  EXPECT_FLOAT_EQ(Frame(*vst, 0.5f, 0.5f), 0.5f);

  auto other = MakeVst(s, &m_Rate);
  other->ApplyAllSettings();
  ASSERT_NE(other->Holder(), nullptr);
  EXPECT_NE(other->Holder(), first);
  EXPECT_EQ(Devices().PlugInHolderList->Count(), 2);

  // A library that does not load is kept by its component and processes nothing.
  ChangeText(*other, "VST File name", "/nonexistent/plugin.so");
  ASSERT_NE(other->Holder(), nullptr);
  EXPECT_FALSE(other->Holder()->m_bLoaded);
  EXPECT_EQ(Frame(*other, 0.5f, 0.5f), 0.0f);
  EXPECT_EQ(Devices().PlugInHolderList->Count(), 2);
}

test::Bytes QuarterNotes() {
  test::TrackBytes t0, t1;
  t0.Tempo(0, 500000).End();
  t1.Msg(480, 0x90, 60, 100).Msg(480, 0x80, 60, 0).End();
  return test::MidiFileBytes(1, 480, {t0, t1});
}

// A MIDI file named in the settings plays its selected track into the plug-in on exact frames;
// a holder taken over by another component never plays the former user's (deleted) file.
TEST_F(VstComponentTest, MidiFileFromTheSettings) {
  const std::string path = WriteFile(QuarterNotes(), "notes.mid");
  m_Rate = 48000;
  CVstSettings s;
  std::strcpy(s.m_VstFileName, TEST_PLUGIN_default);
  std::strcpy(s.m_MidiFileName, path.c_str());
  s.m_SelectedTracks[0] = 1;
  std::fill_n(s.m_ModParams, 3, 0.5f);
  CPlugInHolder* holder = nullptr;
  {
    auto vst = MakeVst(s, &m_Rate);
    vst->ApplyAllSettings();
    holder = vst->Holder();
    ASSERT_NE(vst->MidiFile(), nullptr);
    IdleVstComponents();
    const float silence[2] = {0.0f, 0.0f};
    for (int i = 0; i < 50000; ++i) vst->ProcessFrame(silence);
    const TestPlugInLog& log = LogOf(*holder);
    ASSERT_EQ(log.numMidi, 2);
    EXPECT_EQ(log.midi[0].sample, 24000);
    EXPECT_EQ(log.midi[1].sample, 48000);

    // Paused: the file does not move on.
    ChangeValue(*vst, "Paused", 1);
    EXPECT_TRUE(holder->m_bMidiFilePaused);
  }
  CVstSettings plain;
  std::strcpy(plain.m_VstFileName, TEST_PLUGIN_default);
  auto next = MakeVst(plain, &m_Rate);
  next->ApplyAllSettings();
  ASSERT_EQ(next->Holder(), holder);
  EXPECT_EQ(holder->m_pMidiFile.load(), nullptr);
  IdleVstComponents();
  for (int i = 0; i < 1000; ++i) Frame(*next, 0.0f, 0.0f);
  EXPECT_EQ(LogOf(*holder).numMidi, 2);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// "Input from MIDI device" makes the component's own input the plug-ins' input; turning it off
// deletes it, or, while sliders use it, keeps it for them and stops feeding the plug-ins.
// A FIFO named as the plug-in or as the MIDI file, and a library outside the plug-in folders, are
// refused without opening them; the reason goes on the component, which joins the failed list,
// and a later good file clears it.
TEST_F(VstComponentTest, RefusedFilesPutTheirReasonOnTheComponent) {
  const test::TempFolder temp("tarvex-vst-fifo-");
  const std::filesystem::path dir = temp.path;
  test::FifoGuard fifo((dir / "fifo").string());
  ASSERT_TRUE(fifo.Made());
  const std::string good = WriteFile(QuarterNotes(), "notes.mid");
  const std::string outside = WriteFile(QuarterNotes(), "outside.so");
  struct Row {
    std::string plugIn;
    std::string midiFile;
    std::string error;
  } rows[] = {{fifo.Path(), "", "Cannot open plug-in\n" + fifo.Path() + "\n\nNot a regular file."},
              {outside, "", "Plug-in not loaded\n" + outside + "\n\nIt lies outside the plug-in folders."},
              {TEST_PLUGIN_default, fifo.Path(), "Cannot open MIDI file\n" + fifo.Path() + "\n\nNot a regular file."},
              {TEST_PLUGIN_default, good, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.plugIn + " " + r.midiFile);
    EngineState().m_FailedComponents.Clear();
    CVstSettings s;
    std::strcpy(s.m_VstFileName, r.plugIn.c_str());
    std::strcpy(s.m_MidiFileName, r.midiFile.c_str());
    auto vst = MakeVst(s, &m_Rate);
    const auto start = std::chrono::steady_clock::now();
    vst->ApplyAllSettings();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The error text is cut to the component's field.
    EXPECT_EQ(std::string(vst->m_ErrorText), r.error.substr(0, CComponent::kErrorTextSize - 1));
    EXPECT_EQ(EngineState().m_FailedComponents.IndexOf(vst.get()) >= 0, !r.error.empty());
    EXPECT_EQ(Frame(*vst, 0.25f, 0.25f), 0.0f);
  }
  EngineState().m_FailedComponents.Clear();
}

TEST_F(VstComponentTest, MidiInputSetting) {
  CVstSettings s;
  std::strcpy(s.m_VstFileName, TEST_PLUGIN_default);
  s.m_bMidiInput = true;
  auto vst = MakeVst(s, &m_Rate);
  vst->ApplyAllSettings();
  CMidiIn* input = vst->MidiIn();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(Devices().PlugInMidiInput.load(), input);
  EXPECT_TRUE(input->m_bFeedsPlugIns);
  IdleVstComponents();
  EngineState().m_FrameTimeMs = static_cast<double>(input->StartTick()) + 1.0;
  Frame(*vst, 0, 0);
  CMidiIn::MidiInProc(input, 0x00407F90, 0);
  Frame(*vst, 0, 0);
  EXPECT_EQ(LogOf(*vst->Holder()).numMidi, 1);

  // A second plug-in component, loaded without an input of its own, leaves the first one's input
  // feeding the plug-ins.
  CVstSettings plain;
  std::strcpy(plain.m_VstFileName, TEST_PLUGIN_default);
  auto other = MakeVst(plain, &m_Rate);
  other->ApplyAllSettings();
  ASSERT_NE(other->Holder(), vst->Holder());
  EXPECT_EQ(Devices().PlugInMidiInput.load(), input);
  CMidiIn::MidiInProc(input, 0x00003C80, 0);
  Frame(*vst, 0, 0);
  EXPECT_EQ(LogOf(*vst->Holder()).numMidi, 2);
  other.reset();

  CMidiSlider slider;
  input->AddSlider(&slider);
  ChangeValue(*vst, "Input from MIDI device", 0);
  EXPECT_EQ(vst->MidiIn(), input) << "kept for the slider";
  EXPECT_EQ(Devices().PlugInMidiInput.load(), nullptr);
  input->RemoveSlider(&slider);
  ChangeValue(*vst, "Input from MIDI device", 1);
  ChangeValue(*vst, "Input from MIDI device", 0);
  EXPECT_EQ(vst->MidiIn(), nullptr);
  EXPECT_EQ(Devices().PlugInMidiInput.load(), nullptr);
}

TEST_F(VstComponentTest, FramesAllocateNothing) {
  const std::string path = WriteFile(QuarterNotes(), "loop.mid");
  m_Rate = 48000;
  CVstSettings s;
  std::strcpy(s.m_VstFileName, TEST_PLUGIN_default);
  std::strcpy(s.m_MidiFileName, path.c_str());
  s.m_SelectedTracks[0] = 1;
  s.m_bLoop = true;
  s.m_bMidiInput = true;
  auto vst = MakeVst(s, &m_Rate);
  vst->ApplyAllSettings();
  IdleVstComponents();
  Frame(*vst, 0, 0);
  test::AllocationCounter counter;
  const float in[2] = {0.1f, -0.1f};
  for (int i = 0; i < 100000; ++i) vst->ProcessFrame(in);
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(LogOf(*vst->Holder()).numMidi, 4);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// A plug-in reporting many channels on each side: up to the most the holder passes it is loaded,
// processes with every channel it writes in place, and shows its counts whole; beyond that it is
// refused with the reason on the component, before it is opened.
TEST(VstChannelCountTest, PlugInsWithManyChannelsLoadOrAreRefusedWithTheReason) {
  struct Row {
    int channels;
    std::string error;
  } rows[] = {{300, ""},
              {CPlugInHolder::kMaxChannels, ""},
              {CPlugInHolder::kMaxChannels + 1,
               std::string("Cannot open plug-in\n") + TEST_PLUGIN_default + "\n\nIt has 1025 inputs and 1025 outputs; at most 1024 of each are supported."},
              {10000,
               std::string("Cannot open plug-in\n") + TEST_PLUGIN_default + "\n\nIt has 10000 inputs and 10000 outputs; at most 1024 of each are supported."}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.channels);
    test::PlugInHolders holders;  // a new load for each row
    ::setenv("TARVEX_TEST_PLUGIN_CHANNELS", std::to_string(r.channels).c_str(), 1);
    CVstSettings s;
    std::strcpy(s.m_VstFileName, TEST_PLUGIN_default);
    std::fill_n(s.m_ModParams, 3, 0.5f);
    std::atomic<std::int32_t> rate{48000};
    auto vst = MakeVst(s, &rate);
    vst->ApplyAllSettings();
    ::unsetenv("TARVEX_TEST_PLUGIN_CHANNELS");
    EXPECT_EQ(std::string(vst->m_ErrorText), r.error);
    CPlugInHolder* h = vst->Holder();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_bLoaded.load(), r.error.empty());
    // Processed as loaded: a plug-in given fewer channels than it writes writes past them.
    IdleVstComponents();
    float right = 1.0f;
    EXPECT_EQ(Frame(*vst, 0.5f, 0.25f, &right), r.error.empty() ? 0.5f : 0.0f);
    EXPECT_EQ(right, r.error.empty() ? 0.25f : 0.0f);
    if (!r.error.empty()) continue;
    const auto* info = static_cast<const CVstInfoForDisplay*>(vst->GetInfoForDisplay());
    EXPECT_EQ(info->m_NumInputs, r.channels);
    EXPECT_EQ(info->m_NumOutputs, r.channels);
  }
}

}  // namespace
}  // namespace tarvex
