#include "chart/CompType.h"

#include <gtest/gtest.h>

#include <string>

#include "chart/CreateSettings.h"

namespace tarvex {
namespace {

struct TypeRow {
  int code;
  int inputs;
  int outputs;
  const char* name;
  const char* componentClass;
  const char* settingsClass;
  int settingCount;  // descriptors of the default settings; -1 = no settings object
};

// The whole type table, with the unused codes and the codes just outside it.
const TypeRow kRows[] = {
    {13, 0, 0, "", "", "", -1},
    {14, 0, 2, "CARDIN", "CCardIn", "CCardSettings", 10},
    {15, 0, 2, "READFILE", "CReadFileComp", "CReadFileSettings", 11},
    {16, 0, 2, "SIGGEN", "CSigGen", "CSigGenSettings", 16},
    {17, 2, 0, "LOUDSPEAKER", "CCardOut", "CCardSettings", 10},
    {18, 2, 0, "WRITEFILE", "CWriteFileComp", "CWriteFileSettings", 7},
    {19, 1, 1, "AMPLIFY", "CAmplify", "CVolSettings", 3},
    {20, 1, 1, "LF_FILTER", "CLF_Filter", "CLF_FilterSettings", 6},
    {21, 1, 1, "FILTER", "CFilter", "CFilterSettings", 6},
    {22, 1, 1, "CX_FILTER", "CBPF", "CBPF_Settings", 0},
    {23, 1, 1, "", "", "", -1},
    {24, 0, 0, "", "", "", -1},
    {25, 1, 1, "LIMITER", "CLimiter", "CDynamicSettings", 12},
    {26, 1, 1, "MUTE", "CMute", "CDynamicSettings", 12},
    {27, 1, 1, "COMPRESSOR", "CCompressor", "CDynamicSettings", 12},
    {28, 1, 1, "EXPANDER", "CExpander", "CDynamicSettings", 12},
    {29, 1, 1, "DELAY", "CDelay", "CDelaySettings", 2},
    {30, 1, 1, "ECHO", "CReverb", "CReverbSettings", 3},
    {31, 1, 2, "FORK", "CSplit", "", -1},
    {32, 2, 1, "AVERAGE", "CAverage", "", -1},
    {33, 2, 1, "ADD", "CAdd", "", -1},
    {34, 2, 1, "DIFFERENCE", "CDifference", "", -1},
    {35, 2, 1, "", "", "", -1},
    {36, 2, 1, "AMP_MOD", "CAmpMod", "", -1},
    {37, 0, 0, "", "", "", -1},
    {38, 0, 0, "", "", "", -1},
    {39, 0, 0, "", "", "", -1},
    {40, 2, 2, "BALANCE", "CBalance", "CSingleSetting", 1},
    {41, 2, 2, "SWAP", "CSwap", "", -1},
    {42, 2, 2, "VST", "CVst", "CVstSettings", 8},
    {43, 0, 0, "", "", "", -1},
    {200, 0, 0, "", "", "", -1},  // a signed byte below 14
};

// Keeps test names and failure messages short.
void PrintTo(const TypeRow& row, std::ostream* os) { *os << "code " << row.code; }

class CompTypeTable : public ::testing::TestWithParam<TypeRow> {};

TEST_P(CompTypeTable, ConnectorsClassesAndSettings) {
  const TypeRow& row = GetParam();
  EXPECT_EQ(NumInputs(row.code), row.inputs);
  EXPECT_EQ(NumOutputs(row.code), row.outputs);
  const CompTypeInfo& info = GetCompTypeInfo(row.code);
  EXPECT_EQ(info.name, row.name);
  EXPECT_EQ(info.componentClass, row.componentClass);
  EXPECT_EQ(info.settingsClass, row.settingsClass);

  SetCurrentCompType(static_cast<std::uint8_t>(row.code));
  const auto settings = CreateSettings(static_cast<std::uint8_t>(row.code));
  if (row.settingCount < 0) {
    EXPECT_EQ(settings, nullptr);
    return;
  }
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->m_nInfos, row.settingCount);
  EXPECT_EQ(settings->m_pInfos->Count(), row.settingCount);
  for (int i = 0; i < settings->m_nInfos; ++i) {
    const CBaseSettingInfo* d = settings->GetInfoAt(i);
    EXPECT_EQ(d->m_Index, i);
    EXPECT_EQ(d->m_CompType, row.code) << d->Name();
    EXPECT_FALSE(std::string(d->Name()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(AllCodes, CompTypeTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

}  // namespace
}  // namespace tarvex
