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
  CChartStructure::CIcon Icon(CompType type) {
    CChartStructure::CIcon icon = CChartStructure::DefaultIcon(type);
    if (type == kWriteFile) {
      const std::string name = (m_Folder / "out.wav").string();
      std::memcpy(icon.m_pSettings->FindInfo("File name")->ValueBytes(), name.c_str(),
                  name.size() + 1);
    }
    return icon;
  }
  // Saves a chart of one sub-group at the rate holding the series, and returns its path.
  std::string SaveChart(std::vector<CChartStructure::CSeriesInfo> series, int rate) {
    CChartStructure s;
    s.m_Groups.resize(1);
    s.m_Groups[0].m_SubGroups.resize(1);
    s.m_Groups[0].m_SubGroups[0].m_Rate = rate;
    s.m_Groups[0].m_SubGroups[0].m_Series = std::move(series);
    const std::string path = (m_Folder / "chart.trx").string();
    CChartFileSaver saver;
    const TTypedList<CChange> none(true);
    EXPECT_TRUE(saver.SaveChart(path, CMemoTextInfo{}, -1, none, s, CTextCoding("/opt/tarvex")))
        << saver.ErrorText();
    return path;
  }
  CChartStructure::CSeriesInfo Series(std::initializer_list<CompType> types) {
    CChartStructure::CSeriesInfo series;
    for (CompType t : types) series.m_Icons.push_back(Icon(t));
    return series;
  }
  // Renders the chart for seconds; expects every frame processed and no component failing.
  void Render(const std::string& chart, double seconds, std::uint64_t frames) {
    CChartRenderer renderer;
    ASSERT_TRUE(renderer.Load(chart, CTextCoding("/opt/tarvex"))) << renderer.ErrorText();
    EXPECT_EQ(renderer.Render(seconds), frames);
    EXPECT_EQ(renderer.ComponentErrors(), "");
  }  // the write-file completes its file here
  // The 16-bit samples of out.wav after its 44-byte header, and its rate.
  std::vector<std::int16_t> Written(std::uint32_t& rate) const {
    std::ifstream in(m_Folder / "out.wav", std::ios::binary);
    const std::vector<char> wav(std::istreambuf_iterator<char>(in), {});
    if (wav.size() < 44 || std::string(wav.data(), 4) != "RIFF") return {};
    std::memcpy(&rate, wav.data() + 24, 4);
    std::vector<std::int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
  }
  static double Energy(const std::vector<std::int16_t>& samples) {
    double e = 0.0;
    for (std::int16_t v : samples) e += double(v) * v;
    return e;
  }

  test::TempFolder m_Temp{"tarvex-render-"};
  const fs::path& m_Folder = m_Temp.path;
};

TEST_F(ChartRenderer, RendersAChartFileBlockByBlockIntoItsWriteFile) {
  std::vector<CChartStructure::CSeriesInfo> series;
  series.push_back(Series({kSigGen, kWriteFile}));
  // 2.5 s in blocks of 100 ms: the group stops at the first block end at or after it.
  Render(SaveChart(std::move(series), 8000), 2.5, 20000);
  std::uint32_t rate = 0;
  const std::vector<std::int16_t> samples = Written(rate);
  EXPECT_EQ(rate, 8000u);
  EXPECT_EQ(samples.size(), 20000u * 2);  // 16-bit stereo
  EXPECT_GT(Energy(samples), 0.0);        // the default tone, not silence
}

TEST_F(ChartRenderer, SeriesConnectedInTheFileAreConnectedInTheEngine) {
  // Generator alone in a series whose two-channel output feeds amplifier -> write-file.
  std::vector<CChartStructure::CSeriesInfo> series;
  series.push_back(Series({kSigGen}));
  series.push_back(Series({kAmplify, kWriteFile}));
  series[1].m_bHasSource[0] = true;
  series[1].m_Source[0] = CLocation(0, 0, 0, 0, 0);
  Render(SaveChart(std::move(series), 8000), 1.0, 8000);
  std::uint32_t rate = 0;
  const std::vector<std::int16_t> samples = Written(rate);
  EXPECT_EQ(samples.size(), 8000u * 2);
  EXPECT_GT(Energy(samples), 0.0);  // the tone reached the file through the link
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
