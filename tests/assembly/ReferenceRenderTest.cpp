// Reference renders: charts whose every output sample is pinned by a checksum of the file they
// write, so that a change meant to make the engine faster shows at once when it changes a sample.
// The inputs are made here from a fixed noise sequence; a checksum of 0 prints the value found.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "chart/CChartFileSaver.h"
#include "assembly/CChartRenderer.h"
#include "chart/CompType.h"
#include "dsp/CFilterSettings.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

// FNV-1a over the file's bytes (header and samples).
std::uint64_t Checksum(const std::vector<char>& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void Put32(std::vector<char>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<char>(x >> (8 * i)));
}
void Put16(std::vector<char>& v, std::uint32_t x) {
  for (int i = 0; i < 2; ++i) v.push_back(static_cast<char>(x >> (8 * i)));
}

// A PCM WAV file of loud noise from a fixed sequence, with extraBytes of a partial frame after
// the whole ones.
void MakeNoiseWav(const fs::path& path, int rate, int bits, int channels, int frames,
                  int extraBytes = 0) {
  const int bytes = bits / 8;
  const std::uint32_t data = static_cast<std::uint32_t>(frames * channels * bytes + extraBytes);
  std::vector<char> v;
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  Put32(v, 36 + data + (data & 1));
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(v, 16);
  Put16(v, 1);
  Put16(v, static_cast<std::uint32_t>(channels));
  Put32(v, static_cast<std::uint32_t>(rate));
  Put32(v, static_cast<std::uint32_t>(rate * channels * bytes));
  Put16(v, static_cast<std::uint32_t>(channels * bytes));
  Put16(v, static_cast<std::uint32_t>(bits));
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  Put32(v, data);
  std::uint32_t seed = 12345u;
  for (std::uint32_t i = 0; i < data; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v.push_back(static_cast<char>(seed >> 24));
  }
  if (data & 1) v.push_back(0);
  std::ofstream(path, std::ios::binary).write(v.data(), static_cast<std::streamsize>(v.size()));
}

void SetText(CSettings& settings, const char* name, const std::string& text) {
  CBaseSettingInfo* info = settings.FindInfo(name);
  std::memset(info->ValueBytes(), 0, static_cast<std::size_t>(info->m_nElements));
  std::memcpy(info->ValueBytes(), text.data(), text.size());
}

struct CopyCase {
  const char* name;
  int bits;
  int channels;
  int frames;      // of the input file
  int extraBytes;  // a partial frame after them
  bool readLoop;
  float maxLength;  // of the write-file, seconds (0: none)
  bool writeLoop;
  double seconds;  // rendered
  std::uint64_t checksum;
};

class ReferenceRender : public ::testing::Test {
 protected:
  CChartStructure::CIcon ReadIcon(const fs::path& in, float level, bool loop, int channels) {
    CChartStructure::CIcon icon = CChartStructure::DefaultIcon(kReadFile, channels);
    SetText(*icon.m_pSettings, "File name", in.string());
    icon.m_pSettings->FindInfo("Level")->SetValue(0, level);
    icon.m_pSettings->FindInfo("Loop")->SetValue(0, loop ? 1.0 : 0.0);
    return icon;
  }
  CChartStructure::CIcon WriteIcon(int bits, int channels, float maxLength, bool loop) {
    CChartStructure::CIcon icon = CChartStructure::DefaultIcon(kWriteFile);
    SetText(*icon.m_pSettings, "File name", Out().string());
    icon.m_pSettings->FindInfo("Bits per sample")->SetValue(0, bits);
    icon.m_pSettings->FindInfo("Number of channels")->SetValue(0, channels);
    icon.m_pSettings->FindInfo("Maximum length")->SetValue(0, maxLength);
    icon.m_pSettings->FindInfo("Loop")->SetValue(0, loop ? 1.0 : 0.0);
    return icon;
  }
  // Saves a chart of one sub-group, renders it and returns the checksum of the written file.
  std::uint64_t Render(std::vector<CChartStructure::CSeriesInfo> series, int rate,
                       double seconds) {
    CChartStructure s;
    s.m_Groups.resize(1);
    s.m_Groups[0].m_SubGroups.resize(1);
    s.m_Groups[0].m_SubGroups[0].m_Rate = rate;
    s.m_Groups[0].m_SubGroups[0].m_Series = std::move(series);
    const std::string chart = (m_Temp.path / "chart.trx").string();
    CChartFileSaver saver;
    const TTypedList<CChange> none(true);
    EXPECT_TRUE(saver.SaveChart(chart, CMemoTextInfo{}, -1, none, s, CTextCoding()))
        << saver.ErrorText();
    {
      CChartRenderer renderer;
      EXPECT_TRUE(renderer.Load(chart, CTextCoding())) << renderer.ErrorText();
      renderer.Render(seconds);
      EXPECT_EQ(renderer.ComponentErrors(), "");
    }  // the write-file completes its file
    const std::vector<char> written = Bytes(Out());
    EXPECT_GT(written.size(), 44u);
    fs::remove(Out());
    return Checksum(written);
  }
  fs::path In() const { return m_Temp.path / "in.wav"; }
  fs::path Out() const { return m_Temp.path / "out.wav"; }

  test::TempFolder m_Temp{"tarvex-reference-"};
};

void ExpectChecksum(std::uint64_t found, std::uint64_t expected, const std::string& what) {
  if (expected == 0) {
    ADD_FAILURE() << what << ": no reference yet, found 0x" << std::hex << found << "ull";
    return;
  }
  EXPECT_EQ(found, expected) << what << ": found 0x" << std::hex << found << "ull";
}

// read-file (level 100 %) -> write-file of the same format: the file's samples pass unchanged
// through the walk; files that end inside the render, loop, or a writer that stops at its
// maximum length take the reader's and the writer's slow paths at their ends. (A writer that
// wraps waits for the GUI thread's copy when it is deleted, which the renderer does not run.)
TEST_F(ReferenceRender, CopiesEveryFormatToTheReferenceSamples) {
  const CopyCase cases[] = {
      {"8-bit mono", 8, 1, 20000, 0, false, 0.0f, false, 3.0, 0x60831d3254edc227ull},
      {"8-bit stereo", 8, 2, 20000, 1, false, 0.0f, false, 3.0, 0x510fc8cfacfe6fc9ull},
      {"16-bit mono", 16, 1, 20000, 1, false, 0.0f, false, 3.0, 0x229947d9b158c106ull},
      {"16-bit stereo", 16, 2, 20000, 3, false, 0.0f, false, 3.0, 0x148c200179005e47ull},
      {"24-bit mono", 24, 1, 20000, 2, false, 0.0f, false, 3.0, 0x91d6f88dcb139acbull},
      {"24-bit stereo", 24, 2, 20000, 5, false, 0.0f, false, 3.0, 0x593dcdb09ad22447ull},
      {"16-bit stereo, looped input", 16, 2, 7001, 0, true, 0.0f, false, 3.0,
       0xe65b8e3beca48a62ull},
      {"24-bit stereo, looped input", 24, 2, 5003, 4, true, 0.0f, false, 3.0,
       0x278034ac288217ccull},
      {"16-bit stereo, stops at 1.3 s", 16, 2, 20000, 0, false, 1.3f, false, 3.0,
       0xca9569b81e80a9cbull},
      {"24-bit mono, stops at 0.7 s", 24, 1, 20000, 0, false, 0.7f, false, 3.0, 0xd392f6d3d524a7ccull},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeNoiseWav(In(), 8000, c.bits, c.channels, c.frames, c.extraBytes);
    std::vector<CChartStructure::CSeriesInfo> series(1);
    series[0].m_Icons.push_back(ReadIcon(In(), 100.0f, c.readLoop, c.channels));
    series[0].m_Icons.push_back(WriteIcon(c.bits, c.channels, c.maxLength, c.writeLoop));
    ExpectChecksum(Render(std::move(series), 8000, c.seconds), c.checksum, c.name);
  }
}

// The chain the throughput bench measures: read-file -> compressor -> nine-band filter (bands
// alternately at 100 % and 50 %) -> echo -> write-file, stereo 16 bits at 44.1 kHz.
TEST_F(ReferenceRender, TheBenchChainRendersTheReferenceSamples) {
  MakeNoiseWav(In(), 44100, 16, 2, 44100 * 2);
  std::vector<CChartStructure::CSeriesInfo> series(1);
  std::vector<CChartStructure::CIcon>& icons = series[0].m_Icons;
  icons.push_back(ReadIcon(In(), 50.0f, false, 2));
  icons.push_back(CChartStructure::DefaultIcon(kCompressor, 2));
  icons.push_back(CChartStructure::DefaultIcon(kFilter, 2));
  auto* filter = static_cast<CFilterSettings*>(icons.back().m_pSettings.get());
  for (int b = 0; b < 9; ++b) filter->m_BandLevels[b] = b % 2 == 0 ? 100 : 50;
  icons.push_back(CChartStructure::DefaultIcon(kEcho, 2));
  icons.push_back(WriteIcon(16, 2, 0.0f, false));
  ExpectChecksum(Render(std::move(series), 44100, 2.5), 0x03eadd04581c89b7ull, "chain");
}

// Levels and dynamics: read-file -> amplify (400 %) -> limiter -> expander -> write-file, 24-bit
// stereo, and a fork whose two series are amplified differently and added again (mono).
TEST_F(ReferenceRender, DynamicsForksAndMixersRenderTheReferenceSamples) {
  MakeNoiseWav(In(), 8000, 16, 2, 8000 * 3);
  {
    std::vector<CChartStructure::CSeriesInfo> series(1);
    std::vector<CChartStructure::CIcon>& icons = series[0].m_Icons;
    icons.push_back(ReadIcon(In(), 30.0f, false, 2));
    icons.push_back(CChartStructure::DefaultIcon(kAmplify, 2));
    icons.back().m_pSettings->FindInfo("Level")->SetValue(0, 400.0);
    icons.push_back(CChartStructure::DefaultIcon(kLimiter, 2));
    icons.push_back(CChartStructure::DefaultIcon(kExpander, 2));
    icons.push_back(WriteIcon(24, 2, 0.0f, false));
    ExpectChecksum(Render(std::move(series), 8000, 3.2), 0xff07177c36aac3ceull, "dynamics");
  }
  {
    // Series 0: read-file -> fork; series 1 and 2 amplify one fork output each; series 3 adds
    // them and writes.
    std::vector<CChartStructure::CSeriesInfo> series(4);
    series[0].m_Icons.push_back(ReadIcon(In(), 100.0f, false, 1));
    series[0].m_Icons.push_back(CChartStructure::DefaultIcon(kFork, 1));
    for (int k = 1; k <= 2; ++k) {
      series[k].m_bHasSource[0] = true;
      series[k].m_Source[0] = CLocation(0, 0, 0, 0, k - 1);
      series[k].m_Icons.push_back(CChartStructure::DefaultIcon(kAmplify, 1));
      series[k].m_Icons.back().m_pSettings->FindInfo("Level")->SetValue(0, k == 1 ? 70.0 : 45.0);
      series[k].m_Icons.push_back(CChartStructure::DefaultIcon(kCompressor, 1));
    }
    for (int k = 0; k < 2; ++k) {
      series[3].m_bHasSource[k] = true;
      series[3].m_Source[k] = CLocation(0, 0, k + 1, 0, 0);
    }
    series[3].m_Icons.push_back(CChartStructure::DefaultIcon(kAdd));
    series[3].m_Icons.push_back(WriteIcon(16, 1, 0.0f, false));
    ExpectChecksum(Render(std::move(series), 8000, 3.2), 0xca539eca86fd5ecdull, "fork and add");
  }
}

}  // namespace
}  // namespace tarvex
