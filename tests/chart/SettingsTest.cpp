#include "chart/CSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "chart/CVolSettings.h"
#include "chart/CompType.h"
#include "chart/CreateSettings.h"
#include "devices/CCardSettings.h"
#include "devices/CVstSettings.h"
#include "dsp/CDynamicSettings.h"
#include "dsp/CSigGenSettings.h"

namespace tarvex {
namespace {

using K = ElementKind;

struct DescriptorRow {
  int code;
  int index;
  const char* name;
  ElementKind kind;
  int count;
  bool isString;
  std::vector<double> defaults;  // leading defaults; the remaining elements default to 0
};

// The four dynamics types share one settings class; five defaults depend on the type. Where the
// type's processing never reads a value (the limiter's and the mute's lower threshold, the
// hysteresis outside the mute) the class still gives it a fixed default, so that chart files
// store it the same way every time.
struct DynamicsDefaults {
  int code;
  double decay, hysteresis, level, lowerLevel;
  bool lowerLog;
};

std::vector<DescriptorRow> DynamicsRows(const DynamicsDefaults& d) {
  return {
      {d.code, 0, "Clip  mode", K::Bool, 1, false, {0}},
      {d.code, 1, "Maximum compression", K::Bool, 1, false, {0}},
      {d.code, 2, "Attack time", K::Float, 1, false, {0}},
      {d.code, 3, "Decay time", K::Float, 1, false, {d.decay}},
      {d.code, 4, "Hysteresis", K::Float, 1, false, {d.hysteresis}},
      {d.code, 5, "Input delay", K::Float, 1, false, {0}},
      {d.code, 6, "Level", K::Float, 1, false, {d.level}},
      {d.code, 7, "Log scale", K::Bool, 1, false, {0}},
      {d.code, 8, "Log min", K::Short, 1, false, {-66}},
      {d.code, 9, "Lower threshold level", K::Float, 1, false, {d.lowerLevel}},
      {d.code, 10, "Lower threshold log scale", K::Bool, 1, false, {d.lowerLog ? 1.0 : 0.0}},
      {d.code, 11, "Lower threshold Log min", K::Short, 1, false, {-66}},
  };
}

// Every descriptor of every settings class, in index order.
std::vector<DescriptorRow> AllDescriptors() {
  std::vector<DescriptorRow> rows = {
      {14, 0, "Log scale", K::Bool, 1, false, {0}},
      {14, 1, "Log Min", K::Short, 1, false, {-66}},
      {14, 2, "Level", K::Float, 1, false, {25}},
      {14, 3, "Bits per sample", K::UChar, 1, false, {16}},
      {14, 4, "Number of channels", K::UChar, 1, false, {2}},
      {14, 5, "Driver index", K::UChar, 1, false, {0}},
      {14, 6, "ASIO Buffer size", K::Int, 1, false, {0}},
      {14, 7, "On", K::Bool, 1, false, {0}},
      {14, 8, "Driver type", K::Driver, 1, false, {37}},
      {14, 9, "ASIO channels", K::Char, 4, false, {0, 0, 0, 0}},
      {15, 0, "Paused", K::Bool, 1, false, {0}},
      {15, 1, "Loop", K::Bool, 1, false, {0}},
      {15, 2, "Position", K::Int, 1, false, {-1}},
      {15, 3, "File name", K::Char, 256, true, {0}},
      {15, 4, "Level", K::Float, 1, false, {25}},
      {15, 5, "Log scale", K::Bool, 1, false, {0}},
      {15, 6, "Log minimum", K::Short, 1, false, {-66}},
      {15, 7, "Bits per sample", K::UChar, 1, false, {0}},
      {15, 8, "Number of channels", K::UChar, 1, false, {0}},
      {15, 9, "Sample rate", K::UInt, 1, false, {0}},
      {15, 10, "Data length", K::UInt, 1, false, {0}},
      {16, 0, "Triangle", K::Bool, 1, false, {0}},
      {16, 1, "Log scale", K::Bool, 1, false, {0}},
      {16, 2, "Log Min", K::Short, 1, false, {-66}},
      {16, 3, "Level", K::Float, 1, false, {25}},
      {16, 4, "Shape", K::ShapeType, 1, false, {3765}},
      {16, 5, "Frequency", K::Float, 1, false, {1000}},
      {16, 6, "Phase difference", K::PhaseDiff, 1, false, {8484}},
      {16, 7, "RectPerCent", K::Float, 1, false, {25}},
      {16, 8, "Chirp start freq", K::Float, 1, false, {500}},
      {16, 9, "Chirp end freq", K::Float, 1, false, {2000}},
      {16, 10, "Chirp on time", K::Float, 1, false, {5}},
      {16, 11, "Chirp off time", K::Float, 1, false, {0}},
      {16, 12, "Fundamental frequency", K::Float, 1, false, {100}},
      {16, 13, "Harmonic levels", K::Int, 8, false, {50, 50, 0, 0, 0, 0, 0, 0}},
      {16, 14, "Harmonics Log scale", K::Bool, 1, false, {0}},
      {16, 15, "Harmonics log min", K::Char, 1, false, {-60}},
      {18, 0, "Paused", K::Bool, 1, false, {0}},
      {18, 1, "Loop", K::Bool, 1, false, {0}},
      {18, 2, "Maximum length", K::Float, 1, false, {3600}},
      {18, 3, "File name", K::Char, 256, true, {0}},
      {18, 4, "Bits per sample", K::UChar, 1, false, {16}},
      {18, 5, "Number of channels", K::UChar, 1, false, {2}},
      {18, 6, "Sample rate", K::UInt, 1, false, {0}},
      {19, 0, "Level", K::Float, 1, false, {25}},
      {19, 1, "Log scale", K::Bool, 1, false, {0}},
      {19, 2, "Log minimum", K::Short, 1, false, {-66}},
      {20, 0, "Cutoff frequency", K::UShort, 1, false, {0}},
      {20, 1, "Sharp roll-off", K::Bool, 1, false, {1}},
      {20, 2, "Minimum delay", K::Bool, 1, false, {0}},
      {20, 3, "Filter type", K::FilterType, 1, false, {35}},
      {20, 4, "Synced Freq", K::UShort, 1, false, {0}},
      {20, 5, "Q", K::UChar, 1, false, {0}},
      {21, 0, "Number of bands", K::Char, 1, false, {9}},
      {21, 1, "Band Levels", K::UChar, 9, false, {100, 100, 100, 100, 100, 100, 100, 100, 100}},
      {21, 2, "Filter length", K::UChar, 1, false, {33}},
      {21, 3, "Sharpness", K::UChar, 1, false, {50}},
      {21, 4, "Log scale", K::Bool, 1, false, {0}},
      {21, 5, "Log min", K::Char, 1, false, {-60}},
      {29, 0, "Delay", K::Float, 1, false, {3}},
      {29, 1, "MaxDelay", K::Float, 1, false, {10}},
      {30, 0, "number of echoes", K::UInt, 1, false, {9}},
      {30, 1, "Delay", K::Float, 1, false, {100}},
      {30, 2, "Levels", K::Float, 9, false, {100, 50, 25, 12, 6, 3, 1, 0, 0}},
      {40, 0, "Level", K::Float, 1, false, {100}},
      {42, 0, "Input from MIDI device", K::Bool, 1, false, {0}},
      {42, 1, "MIDI File name", K::Char, 256, true, {0}},
      {42, 2, "Paused", K::Bool, 1, false, {0}},
      {42, 3, "Loop", K::Bool, 1, false, {0}},
      {42, 4, "Selected tracks", K::Char, 8, false, {0}},
      {42, 5, "VST File name", K::Char, 256, true, {0}},
      {42, 6, "Program index", K::Short, 1, false, {0}},
      // A parameter not set follows the plug-in's program: NaN.
      {42, 7, "Mod params", K::Float, 512, false, std::vector<double>(512, std::nan(""))},
  };
  const DynamicsDefaults dynamics[] = {
      {25, 1.5, 10, 100, -30, true},   // limiter
      {26, 0.05, 10, 20, -30, true},   // mute
      {27, 1.5, 10, 100, -30, true},   // compressor
      {28, 1.5, 10, 100, -15, true},   // expander
  };
  for (const DynamicsDefaults& d : dynamics) {
    const std::vector<DescriptorRow> more = DynamicsRows(d);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  return rows;
}

const std::vector<DescriptorRow> kDescriptors = AllDescriptors();

// Keeps test names and failure messages short.
void PrintTo(const DescriptorRow& row, std::ostream* os) { *os << "code " << row.code; }

class DefaultSettings : public ::testing::TestWithParam<DescriptorRow> {};

TEST_P(DefaultSettings, DescriptorMatchesItsClass) {
  const DescriptorRow& row = GetParam();
  SetCurrentCompType(static_cast<std::uint8_t>(row.code));
  const auto settings = CreateSettings(static_cast<std::uint8_t>(row.code));
  ASSERT_NE(settings, nullptr);
  const CBaseSettingInfo* d = settings->GetInfoAt(row.index);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->Name(), row.name);
  EXPECT_EQ(d->Kind(), row.kind);
  EXPECT_EQ(d->m_nElements, row.count);
  EXPECT_EQ(d->m_bString, row.isString);
  EXPECT_FLOAT_EQ(d->m_Scale, 1.0f);
  // New settings hold their defaults; only a card's channel mask starts away from them.
  EXPECT_EQ(d->FirstNonDefault(), row.code == kCardIn && row.index == 9 ? 0 : -1);
  for (int i = 0; i < row.count; ++i) {
    const double expected = i < static_cast<int>(row.defaults.size()) ? row.defaults[i] : 0.0;
    if (std::isnan(expected)) EXPECT_TRUE(std::isnan(d->GetDefault(i))) << i;
    else EXPECT_FLOAT_EQ(static_cast<float>(d->GetDefault(i)), static_cast<float>(expected)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(AllClasses, DefaultSettings, ::testing::ValuesIn(kDescriptors),
                         [](const auto& info) {
                           return "Code" + std::to_string(info.param.code) + "Index" +
                                  std::to_string(info.param.index);
                         });

TEST(Settings, NewCardUsesTwoChannelsWhileItsMaskDefaultStaysEmpty) {
  SetCurrentCompType(kCardIn);
  CCardSettings card;
  const CBaseSettingInfo* mask = card.FindInfo("ASIO channels");
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->GetValue(0), 3.0);
  EXPECT_EQ(mask->GetDefault(0), 0.0);
  // The mask alone differs from its defaults, so it alone is stored in a chart.
  for (int i = 0; i < card.m_nInfos; ++i)
    EXPECT_EQ(card.GetInfoAt(i)->FirstNonDefault(), i == 9 ? 0 : -1) << card.GetInfoAt(i)->Name();
  EXPECT_EQ(card.m_DriverType, Driver::MME);
}

TEST(Settings, DescriptorsAreTheFieldsTheyDescribe) {
  SetCurrentCompType(kSigGen);
  CSigGenSettings gen;
  gen.m_Frequency = 440.0f;
  gen.m_Vol.m_bLogScale = true;
  EXPECT_EQ(gen.FindInfo("Frequency")->GetValue(0), 440.0);
  EXPECT_EQ(gen.FindInfo("Log scale")->GetValue(0), 1.0);
  // The level block keeps its own three descriptors outside the generator's list.
  EXPECT_EQ(gen.m_Vol.m_nInfos, 3);
  EXPECT_EQ(gen.GetInfo(&gen.m_Vol.m_Level)->m_Index, 3);
  EXPECT_EQ(gen.m_Vol.GetInfo(&gen.m_Vol.m_Level)->m_Index, 0);
}

TEST(Settings, GetInfoFindsTheDescriptorOfAField) {
  CVolSettings vol;
  EXPECT_EQ(vol.GetInfo(&vol.m_bLogScale)->m_Index, 1);
  EXPECT_EQ(vol.GetInfo(&vol.m_Level)->m_Index, 0);
  float notAField = 0.0f;
  EXPECT_EQ(vol.GetInfo(&notAField), nullptr);
  EXPECT_EQ(vol.GetInfoAt(3), nullptr);
  EXPECT_EQ(vol.GetInfoAt(-1), nullptr);
}

struct GainRow {
  bool logScale;
  float level;
  double gain;
};

TEST(Settings, LevelBlockGain) {
  const GainRow rows[] = {
      {false, 25.0f, 0.25}, {false, 100.0f, 1.0}, {true, 0.0f, 1.0},
      {true, -6.0f, std::pow(10.0, -0.3)}, {false, -50.0f, -0.5}, {true, 20.0f, 10.0},
  };
  for (const GainRow& row : rows) {
    CVolSettings vol;
    vol.m_bLogScale = row.logScale;
    vol.m_Level = row.level;
    vol.m_LogMin = 0;  // not part of the gain
    EXPECT_NEAR(static_cast<double>(vol.GetGain()), row.gain, 1e-12)
        << row.logScale << " " << row.level;
  }
}

TEST(Settings, CloneIsDeepAndKeepsRangesButNotTheErrorText) {
  SetCurrentCompType(kCompressor);
  CDynamicSettings source(kCompressor);
  source.m_Upper.m_Level = -12.0f;
  source.m_Lower.m_bLogScale = false;
  source.m_DecayTime = 0.25f;
  source.GetInfoAt(6)->SetRange(0, 1);
  source.m_ErrorText = "failed";

  SetCurrentCompType(kSigGen);  // a clone describes its source's component, whatever is current
  const auto clone = source.Clone();
  auto* copy = dynamic_cast<CDynamicSettings*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_TypeCode, kCompressor);
  EXPECT_EQ(copy->m_Upper.m_Level, -12.0f);
  EXPECT_FALSE(copy->m_Lower.m_bLogScale);
  EXPECT_EQ(copy->m_DecayTime, 0.25f);
  EXPECT_EQ(copy->GetInfoAt(6)->m_SubCount, 1);
  EXPECT_EQ(copy->GetInfoAt(6)->m_CompType, kCompressor);
  EXPECT_TRUE(copy->m_ErrorText.empty());
  // Its defaults are the type's, and later changes of the source do not reach it.
  EXPECT_EQ(copy->GetInfoAt(9)->GetDefault(0), -30.0);
  source.m_Upper.m_Level = 0.0f;
  EXPECT_EQ(copy->m_Upper.m_Level, -12.0f);
  EXPECT_NE(copy->GetInfoAt(6)->ValueBytes(), source.GetInfoAt(6)->ValueBytes());
}

TEST(Settings, EveryTypeClonesToEqualValues) {
  for (int code = kFirstCompType; code <= kLastCompType; ++code) {
    SetCurrentCompType(static_cast<std::uint8_t>(code));
    auto settings = CreateSettings(static_cast<std::uint8_t>(code));
    if (!settings) continue;
    // Give every element a value of its own, then compare byte for byte.
    for (int i = 0; i < settings->m_nInfos; ++i) {
      CBaseSettingInfo* d = settings->GetInfoAt(i);
      for (int e = 0; e < d->m_nElements; ++e) d->SetValue(e, (i * 7 + e) % 100);
    }
    const auto clone = settings->Clone();
    ASSERT_EQ(clone->m_nInfos, settings->m_nInfos) << code;
    for (int i = 0; i < settings->m_nInfos; ++i) {
      const CBaseSettingInfo* a = settings->GetInfoAt(i);
      const CBaseSettingInfo* b = clone->GetInfoAt(i);
      EXPECT_EQ(std::memcmp(a->ValueBytes(), b->ValueBytes(),
                            static_cast<std::size_t>(a->m_nElements * a->m_ElementSize)),
                0)
          << code << " " << a->Name();
    }
  }
}

TEST(Settings, VstSettingsSetTheirOwnComponentType) {
  SetCurrentCompType(kAmplify);
  const auto vst = CreateSettings(kVst);
  EXPECT_EQ(CurrentCompType(), kVst);
  EXPECT_EQ(vst->GetInfoAt(0)->m_CompType, kVst);
}

}  // namespace
}  // namespace tarvex
