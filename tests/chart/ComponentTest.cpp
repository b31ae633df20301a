#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chart/CComponent.h"
#include "chart/CTemplateComponent.h"
#include "chart/CVolSettings.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/CreateSettings.h"
#include "dsp/CSigGenSettings.h"

namespace tarvex {
namespace {

// Records what the settings path does to it; SetSampleRate may fail on request.
class ComponentProbe : public CTemplateComponent<CVolSettings> {
 public:
  explicit ComponentProbe(const CVolSettings* s, int channels = 2)
      : CTemplateComponent<CVolSettings>(1, 1, s, channels) {}
  void Process() override { m_Out[0] = m_In[0] * 3.0f; }  // writes only the first output
  void SetSampleRate(int rate) override {
    log.push_back("rate " + std::to_string(rate) + " sees " +
                  std::to_string(m_pRate ? m_pRate->load() : -1));
    if (failRate) SetErrorText("device failed");
  }
  void SettingsChanged(CBaseSettingInfo* info) override {
    log.push_back(std::string(info->Name()) + (m_bApplyingAll ? " all" : " single") +
                  (info == m_pSettings->GetInfoAt(info->m_Index) ? "" : " record"));
  }
  std::vector<std::string> log;
  bool failRate = false;
};

TEST(Component, TemplateConstructorFillsTheFieldsAndClonesTheSettings) {
  CVolSettings s;
  s.m_Level = 80.0f;
  ComponentProbe p(&s, 2);
  EXPECT_EQ(p.m_Channels, 2);
  EXPECT_EQ(p.m_InChannels, 2);
  EXPECT_EQ(p.m_OutChannels, 2);
  EXPECT_EQ(p.m_pRate, nullptr);
  EXPECT_FALSE(p.m_bNeedsTick);
  EXPECT_EQ(p.m_Level, 0.0f);
  EXPECT_FALSE(p.HasError());
  ASSERT_NE(p.GetSettings(), nullptr);
  EXPECT_NE(p.GetSettings(), &s);
  EXPECT_FLOAT_EQ(p.m_pSettings->m_Level, 80.0f);
  s.m_Level = 10.0f;  // the component's copy is its own
  EXPECT_FLOAT_EQ(p.m_pSettings->m_Level, 80.0f);
}

TEST(Component, ApplyAllSettingsSetsTheRateFirstThenEveryDescriptorInOrder) {
  CVolSettings s;
  ComponentProbe p(&s);
  p.SetErrorText("old failure");
  p.ApplyAllSettings();  // no rate yet: descriptors only
  EXPECT_EQ(p.log, (std::vector<std::string>{"Level all", "Log scale all", "Log minimum all"}));
  EXPECT_FALSE(p.HasError());
  EXPECT_FALSE(p.m_bApplyingAll);

  std::atomic<std::int32_t> rate{48000};
  p.m_pRate = &rate;
  p.log.clear();
  p.ApplyAllSettings();
  EXPECT_EQ(p.log, (std::vector<std::string>{"rate 48000 sees 48000", "Level all",
                                             "Log scale all", "Log minimum all"}));
}

TEST(Component, AFailedRateAppliesNoSettingAndKeepsTheText) {
  CVolSettings s;
  ComponentProbe p(&s);
  std::atomic<std::int32_t> rate{44100};
  p.m_pRate = &rate;
  p.failRate = true;
  p.ApplyAllSettings();
  EXPECT_EQ(p.log, (std::vector<std::string>{"rate 44100 sees 44100"}));
  EXPECT_STREQ(p.m_ErrorText, "device failed");
  EXPECT_FALSE(p.m_bApplyingAll);
}

TEST(Component, SettingChangeAppliesTheRecordForwardAndBack) {
  CVolSettings s;
  ComponentProbe p(&s);
  auto record = p.m_pSettings->GetInfoAt(0)->CreateChange(60.0f, 0);
  ASSERT_NE(record, nullptr);
  p.ApplySettingChange(record.get(), false);
  EXPECT_FLOAT_EQ(p.m_pSettings->m_Level, 60.0f);
  EXPECT_EQ(p.log, (std::vector<std::string>{"Level single record"}));
  p.ApplySettingChange(record.get(), true);
  EXPECT_FLOAT_EQ(p.m_pSettings->m_Level, 25.0f);

  // A record whose index names no setting of this component (a damaged chart) changes nothing.
  record->m_Index = 7;
  p.log.clear();
  p.ApplySettingChange(record.get(), false);
  EXPECT_TRUE(p.log.empty());
  EXPECT_FLOAT_EQ(p.m_pSettings->m_Level, 25.0f);
}

TEST(Component, ProcessFrameClearsTheSecondOutputAndReturnsTheOutputs) {
  CVolSettings s;
  ComponentProbe p(&s);
  p.m_Out[1] = 9.0f;
  const float in[2] = {0.5f, 0.25f};
  float* out = p.ProcessFrame(in);
  EXPECT_EQ(out, p.m_Out);
  EXPECT_FLOAT_EQ(out[0], 1.5f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_FLOAT_EQ(p.m_In[1], 0.25f);
}

// A running record for one setting: ramps from the current value to target in the given frames.
// The controllers belong to their modification, played here by the owning list.
std::unique_ptr<CBaseSettingInfo> Ramp(CSettings& settings, int index, float target, int frames,
                                       int period, TTypedList<CGradModCtrlr>& owner) {
  auto record = settings.GetInfoAt(index)->CreateChange(target, 0);
  EXPECT_TRUE(record->CreateGradModCtrlrs(frames, period));
  for (CGradModCtrlr* c : *record->m_pGradModCtrlrs) owner.Add(c);
  return record;
}

TEST(Component, GradualRecordsStepEveryFrameAndActFromTheNextOne) {
  TTypedList<CGradModCtrlr> owner(true);
  CVolSettings s;
  ComponentProbe p(&s);
  p.m_pSettings->m_LogMin = -60;
  // "Level" 25 -> 35 over 10 frames, one step per frame; "Log minimum" -60 -> -50, step every 5.
  auto level = Ramp(*p.m_pSettings, 0, 35.0f, 10, 1, owner);
  auto logMin = Ramp(*p.m_pSettings, 2, -50.0f, 10, 5, owner);
  // Start() wrote the start values into the records; nothing reached the component yet.
  p.AddGradModRecord(level.release(), nullptr);
  p.AddGradModRecord(logMin.release(), nullptr);
  ASSERT_EQ(p.m_pGradMods->Count(), 2);
  const float in[2] = {1.0f, 1.0f};
  p.ProcessFrame(in);
  EXPECT_FLOAT_EQ(p.m_pSettings->m_Level, 26.0f);
  EXPECT_EQ(p.m_pSettings->m_LogMin, -60);
  EXPECT_TRUE(p.m_bCtrlrChanged.load());
  for (int i = 0; i < 4; ++i) p.ProcessFrame(in);
  EXPECT_FLOAT_EQ(p.m_pSettings->m_Level, 30.0f);
  EXPECT_EQ(p.m_pSettings->m_LogMin, -55);  // both records moved in frame 5
  for (int i = 0; i < 20; ++i) p.ProcessFrame(in);
  EXPECT_FLOAT_EQ(p.m_pSettings->m_Level, 35.0f);
  EXPECT_EQ(p.m_pSettings->m_LogMin, -50);
  // Finished records stay in the list and move nothing.
  EXPECT_EQ(p.m_pGradMods->Count(), 2);
  p.m_bCtrlrChanged = false;
  p.ProcessFrame(in);
  EXPECT_FALSE(p.m_bCtrlrChanged.load());
}

TEST(Component, ASecondChangeOfTheSameSettingRestartsTheRunningRecord) {
  TTypedList<CGradModCtrlr> owner(true);
  CVolSettings s;
  ComponentProbe p(&s);
  auto first = Ramp(*p.m_pSettings, 0, 45.0f, 20, 1, owner);
  CBaseSettingInfo* running = first.get();
  p.AddGradModRecord(first.release(), nullptr);
  const float in[2] = {0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) p.ProcessFrame(in);
  EXPECT_FLOAT_EQ(p.m_pSettings->m_Level, 30.0f);

  // The same setting again: the record offered is not taken; the controllers named restart.
  auto second = Ramp(*p.m_pSettings, 0, 45.0f, 20, 1, owner);
  TTypedList<CGradModCtrlr> ctrls(false);
  ctrls.Add(running->m_pGradModCtrlrs->Get(0));
  p.AddGradModRecord(second.get(), &ctrls);
  EXPECT_EQ(p.m_pGradMods->Count(), 1);
  EXPECT_EQ(p.FindGradModRecord(0), running);
  p.ProcessFrame(in);
  EXPECT_FLOAT_EQ(p.m_pSettings->m_Level, 26.0f);  // restarted from 25

  // Cancelling those controllers removes the record; asked to, it restores the value the
  // second change started from.
  p.CancelGradMod(true, second.get(), &ctrls);
  EXPECT_EQ(p.m_pGradMods->Count(), 0);
  EXPECT_FLOAT_EQ(p.m_pSettings->m_Level, 30.0f);
}

TEST(Component, DestructionLeavesTheServicedListAndOnlyItsOwnEntry) {
  CVolSettings s;
  auto served = std::make_unique<ComponentProbe>(&s);
  auto other = std::make_unique<ComponentProbe>(&s);
  auto never = std::make_unique<ComponentProbe>(&s);
  EngineState().m_ServicedComponents.Add(served.get());
  EngineState().m_ServicedComponents.Add(other.get());
  never.reset();
  EXPECT_EQ(EngineState().m_ServicedComponents.Count(), 2);
  served.reset();
  ASSERT_EQ(EngineState().m_ServicedComponents.Count(), 1);
  EXPECT_EQ(EngineState().m_ServicedComponents.Get(0), other.get());
  other.reset();
  EXPECT_TRUE(EngineState().m_ServicedComponents.Empty());
}

struct FactoryCase {
  int type;
  int channels;
  bool made;
  int inChannels;
  int outChannels;
  bool hasSettings;
};

TEST(Component, FactoryMakesEachTypeWithItsConnectorsAndChannels) {
  const FactoryCase cases[] = {
      {kAmplify, 2, true, 2, 2, true},   {kAmplify, 1, true, 1, 1, true},
      {kBalance, 2, true, 2, 2, true},   {kFork, 2, true, 1, 2, false},
      {kAverage, 1, true, 2, 1, false},  {kAdd, 2, true, 2, 1, false},
      {kDifference, 2, true, 2, 1, false}, {kAmpMod, 2, true, 2, 1, false},
      {kSwap, 2, true, 2, 2, false},     {kSigGen, 2, true, 0, 2, true},
      {kSwap, 2, true, 2, 2, false},
      {kReadFile, 2, true, 0, 2, true},  {kWriteFile, 2, true, 2, 0, true},
      // codes without a class, and channel counts no connector carries
      {23, 2, false, 0, 0, false},       {35, 2, false, 0, 0, false},
      {37, 2, false, 0, 0, false},       {43, 2, false, 0, 0, false},
      {0, 2, false, 0, 0, false},        {255, 2, false, 0, 0, false},
      {kAmplify, 0, false, 0, 0, false}, {kAmplify, 3, false, 0, 0, false},
  };
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " channels " + std::to_string(c.channels));
    SetCurrentCompType(static_cast<std::uint8_t>(c.type));
    auto settings = CreateSettings(static_cast<std::uint8_t>(c.type));
    auto comp = CreateComponent(static_cast<CompType>(c.type), settings.get(), c.channels);
    ASSERT_EQ(comp != nullptr, c.made);
    if (!comp) continue;
    EXPECT_EQ(comp->m_InChannels, c.inChannels);
    EXPECT_EQ(comp->m_OutChannels, c.outChannels);
    EXPECT_EQ(comp->GetSettings() != nullptr, c.hasSettings);
    if (c.hasSettings) {
      EXPECT_NE(comp->GetSettings(), settings.get());
    }
  }
}

TEST(Component, FactoryRefusesMissingOrForeignSettingsAndIgnoresThemForMixers) {
  CSigGenSettings foreign;
  EXPECT_EQ(CreateComponent(kAmplify, &foreign, 2), nullptr);
  EXPECT_EQ(CreateComponent(kAmplify, nullptr, 2), nullptr);
  EXPECT_EQ(CreateComponent(kBalance, &foreign, 1), nullptr);
  // A fork given a settings object keeps none and has nothing to apply.
  CVolSettings vol;
  auto fork = CreateComponent(kFork, &vol, 1);
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(fork->GetSettings(), nullptr);
  std::atomic<std::int32_t> rate{44100};
  fork->m_pRate = &rate;
  fork->SetErrorText("kept");
  fork->ApplyAllSettings();
  EXPECT_STREQ(fork->m_ErrorText, "kept");
}

// A device's text is kept whole; one longer than the room ends at a whole word with "...", and
// a text without spaces is cut at the room.
TEST(Component, ErrorTextIsWholeOrEndsAtAWord) {
  CVolSettings s;
  ComponentProbe p(&s);
  const std::string busy =
      "Cannot open output device.\n\nThe request failed because resources, such as a priority level, "
      "were already in use by another caller.";
  std::string words;
  while (words.size() < 3000) words += "word" + std::to_string(words.size() % 97) + " ";
  const std::string unbroken(3000, 'x');
  struct Case {
    const char* name;
    const std::string& text;
  } cases[] = {{"busy device", busy}, {"many words", words}, {"no spaces", unbroken}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.SetErrorText(c.text.c_str());
    const std::string kept = p.ErrorText();
    EXPECT_TRUE(p.HasError());
    if (c.text.size() < CComponent::kErrorTextSize) {
      EXPECT_EQ(kept, c.text);
      continue;
    }
    ASSERT_LT(kept.size(), CComponent::kErrorTextSize);
    ASSERT_GT(kept.size(), 3u);
    EXPECT_EQ(kept.substr(kept.size() - 3), "...");
    const std::string body = kept.substr(0, kept.size() - 3);
    EXPECT_EQ(c.text.compare(0, body.size(), body), 0);
    // Cut between words where there are any: the next character of the text is a space.
    if (&c.text == &words) {
      EXPECT_EQ(c.text[body.size()], ' ');
    }
  }
  p.SetErrorText(nullptr);
  EXPECT_FALSE(p.HasError());
}

}  // namespace
}  // namespace tarvex
