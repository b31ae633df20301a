#include "chart/CChartRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chart/CChartFileSaver.h"
#include "chart/CompType.h"
#include "chart/CreateSettings.h"
#include "TempFolder.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

class ChartRenderer : public ::testing::Test {
 protected:
  // Saves a chart of one series, signal generator -> write-file, at the rate, the write-file
  // naming out.wav in the test's folder.
  std::string SaveGeneratorChart(int rate) {
    CChartStructure s;
    CChartStructure::CSeriesInfo series;
    CChartStructure::CIcon gen;
    gen.m_Type = kSigGen;
    SetCurrentCompType(kSigGen);
    gen.m_pSettings = CreateSettings(kSigGen);
    CChartStructure::CIcon out;
    out.m_Type = kWriteFile;
    out.m_ConnectorChannels = 2;
    SetCurrentCompType(kWriteFile);
    out.m_pSettings = CreateSettings(kWriteFile);
    const std::string name = (m_Folder / "out.wav").string();
    std::memcpy(out.m_pSettings->FindInfo("File name")->ValueBytes(), name.c_str(),
                name.size() + 1);
    series.m_Icons.push_back(std::move(gen));
    series.m_Icons.push_back(std::move(out));
    s.m_Groups.resize(1);
    s.m_Groups[0].m_SubGroups.resize(1);
    s.m_Groups[0].m_SubGroups[0].m_Rate = rate;
    s.m_Groups[0].m_SubGroups[0].m_Series.push_back(std::move(series));
    const std::string path = (m_Folder / "gen.trx").string();
    CChartFileSaver saver;
    const TTypedList<CChange> none(true);
    EXPECT_TRUE(saver.SaveChart(path, CMemoTextInfo{}, -1, none, s, CTextCoding("/opt/tarvex")))
        << saver.ErrorText();
    return path;
  }

  test::TempFolder m_Temp{"tarvex-render-"};
  const fs::path& m_Folder = m_Temp.path;
};

std::uint32_t U32At(const std::vector<char>& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST_F(ChartRenderer, RendersAChartFileBlockByBlockIntoItsWriteFile) {
  const std::string chart = SaveGeneratorChart(8000);
  {
    CChartRenderer renderer;
    ASSERT_TRUE(renderer.Load(chart, CTextCoding("/opt/tarvex"))) << renderer.ErrorText();
    // 2.5 s in blocks of 100 ms: every group stops at the first block end at or after it.
    EXPECT_EQ(renderer.Render(2.5), 20000u);
    EXPECT_EQ(renderer.ComponentErrors(), "");
  }
  std::ifstream in(m_Folder / "out.wav", std::ios::binary);
  const std::vector<char> wav(std::istreambuf_iterator<char>(in), {});
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.data(), 4), "RIFF");
  EXPECT_EQ(U32At(wav, 24), 8000u);  // sample rate
  // 16-bit stereo: 20000 frames of four bytes, the default 1 kHz tone (not silence).
  const std::size_t data = wav.size() - 44;
  EXPECT_EQ(data, 20000u * 4);
  double energy = 0.0;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
    std::int16_t s = 0;
    std::memcpy(&s, wav.data() + i, 2);
    energy += double(s) * s;
  }
  EXPECT_GT(energy, 0.0);
}

TEST_F(ChartRenderer, ARefusedFileBuildsNothing) {
  const fs::path bad = m_Folder / "bad.trx";
  std::ofstream(bad, std::ios::binary) << "not a chart";
  CChartRenderer renderer;
  EXPECT_FALSE(renderer.Load(bad.string(), CTextCoding("/opt/tarvex")));
  EXPECT_EQ(renderer.ErrorText(), "Not a valid chart!");
  EXPECT_EQ(renderer.Chart().m_pGroups->Count(), 0);
  EXPECT_FALSE(renderer.Load((m_Folder / "missing.trx").string(), CTextCoding("/opt/tarvex")));
}

}  // namespace
}  // namespace tarvex
