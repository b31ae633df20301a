#include "assembly/CChartRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "chart/CChartFileSaver.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CompType.h"
#include "chart/CreateSettings.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "devices/CVst.h"
#include "devices/CVstSettings.h"
#include "platform/mmio/Mmio.h"
#include "assembly/AddEchoForkSeries.h"
#include "support/FifoGuard.h"
#include "support/OutOfRangeCharts.h"
#include "support/TempFolder.h"
#include "support/vst/SavedPlugIns.h"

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
  std::vector<std::int16_t> Written(std::uint32_t& rate, const char* name = "out.wav") const {
    std::ifstream in(m_Folder / name, std::ios::binary);
    const std::vector<char> wav(std::istreambuf_iterator<char>(in), {});
    if (wav.size() < 44 || std::string(wav.data(), 4) != "RIFF") return {};
    std::memcpy(&rate, wav.data() + 24, 4);
    std::vector<std::int16_t> samples((wav.size() - 44) / 2);
    if (!samples.empty()) std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
  }
  static double Energy(const std::vector<std::int16_t>& samples) {
    double e = 0.0;
    for (std::int16_t v : samples) e += double(v) * v;
    return e;
  }

  static std::vector<char> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }

  test::TempFolder m_Temp{"tarvex-render-"};
  const fs::path& m_Folder = m_Temp.path;
};

// A sub-group at any rate a WAV file may have (those of a read-file's file too, not only the rate
// table's): the chart opens, every processing component runs at it, and the write-file records
// the tone at that rate.
TEST_F(ChartRenderer, RendersAChartFileBlockByBlockIntoItsWriteFile) {
  struct Case {
    int rate;
    std::uint64_t frames;  // 2.5 s in blocks of 100 ms: the group stops at the first block end at or after it
  } cases[] = {{8000, 20000}, {88200, 220500}, {37800, 94500}, {44101, 114660}, {5, 13}};
  std::vector<CompType> chain{kSigGen};
  for (CompType t = kFirstCompType; t <= kLastCompType; ++t)
    if (HasComponentClass(t) && NumInputs(t) == 1 && NumOutputs(t) == 1 && t != kVst) chain.push_back(t);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    std::vector<CChartStructure::CSeriesInfo> series;
    series.push_back(Series({kSigGen, kWriteFile}));
    series.emplace_back();
    for (CompType t : chain) series.back().m_Icons.push_back(Icon(t));
    Render(SaveChart(std::move(series), c.rate), 2.5, c.frames);
    std::uint32_t rate = 0;
    const std::vector<std::int16_t> samples = Written(rate);
    EXPECT_EQ(rate, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(samples.size(), c.frames * 2);  // 16-bit stereo
    if (c.rate >= 1000) {
      EXPECT_GT(Energy(samples), 0.0);  // the default tone, not silence
    }
    fs::remove(m_Folder / "out.wav");
  }
}

// A render is not played in real time: its write-file waits for the disk rather than dropping
// frames, however far behind the process's disk-writing thread is (here 20 ms a block, where a
// render fills the 32 blocks a writer keeps in well under a second).
TEST_F(ChartRenderer, ASlowDiskLosesNoFrameOfARender) {
  mmioSetBlockWriteHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  std::vector<CChartStructure::CSeriesInfo> series;
  series.push_back(Series({kSigGen, kWriteFile}));
  // 60 s at 8000 Hz, 16-bit stereo: 1.92 MB, over a hundred of the writer's buffers.
  Render(SaveChart(std::move(series), 8000), 60.0, 480000);
  mmioSetBlockWriteHook(nullptr);
  std::uint32_t rate = 0;
  EXPECT_EQ(Written(rate).size(), 480000u * 2);
}

// Without a window nobody is asked: a plug-in library outside the plug-in folders is not loaded
// (its constructor leaves no marker) and an existing text file named by the write-file is left
// as it is; both reasons are among the component errors.
TEST_F(ChartRenderer, RefusesALibraryOutsideThePlugInFoldersAndAFileItWouldErase) {
  const std::string marker = (m_Folder / "marker").string();
  ::setenv("TARVEX_TEST_MARKER", marker.c_str(), 1);
  const std::string notes = (m_Folder / "out.wav").string();
  std::ofstream(notes) << "notes\n";
  CChartStructure::CSeriesInfo series = Series({kSigGen, kVst, kWriteFile});
  std::memcpy(series.m_Icons[1].m_pSettings->FindInfo("VST File name")->ValueBytes(), TEST_MARKER_LIBRARY,
              std::strlen(TEST_MARKER_LIBRARY) + 1);
  std::vector<CChartStructure::CSeriesInfo> all;
  all.push_back(std::move(series));
  const std::string chart = SaveChart(std::move(all), 8000);
  std::string errors;
  {
    CChartRenderer renderer;
    ASSERT_TRUE(renderer.Load(chart, CTextCoding("/opt/tarvex"))) << renderer.ErrorText();
    EXPECT_EQ(renderer.Render(0.5), 4000u);
    errors = renderer.ComponentErrors();
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_NE(errors.find(std::string("Plug-in not loaded\n") + TEST_MARKER_LIBRARY), std::string::npos) << errors;
  EXPECT_NE(errors.find("Cannot write file\nout.wav\n\nThe file exists and is not a WAV file"), std::string::npos) << errors;
  std::ifstream in(notes);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "notes\n");
  ::unsetenv("TARVEX_TEST_MARKER");
}

// The renderer as a program, with a plug-in whose open never returns: it names the plug-in on
// standard error after a few seconds and ends with status 1 at the bound it was given.
TEST_F(ChartRenderer, TheProgramNamesAPlugInThatDoesNotAnswerAndGivesUpAtItsBound) {
  CChartStructure::CSeriesInfo series = Series({kSigGen, kVst});
  std::strcpy(static_cast<CVstSettings&>(*series.m_Icons[1].m_pSettings).m_VstFileName, TEST_PLUGIN_OPEN_HANGS);
  std::vector<CChartStructure::CSeriesInfo> all;
  all.push_back(std::move(series));
  const std::string chart = SaveChart(std::move(all), 48000);
  const std::string errors = (m_Folder / "errors.txt").string();
  const std::string command = "TARVEX_RENDER_PLUGIN_WAIT=6 '" TARVEX_RENDER_PATH "' --allow-any-plugin '" + chart +
                              "' 1 2>'" + errors + "'";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_GE(took, std::chrono::seconds(6));
  EXPECT_LT(took, std::chrono::seconds(30));
  std::ifstream in(errors);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::string name = fs::path(TEST_PLUGIN_OPEN_HANGS).filename().string();
  EXPECT_NE(text.find("the plug-in \"" + name + "\" has not answered for "), std::string::npos) << text;
  EXPECT_NE(text.find("gave up: the plug-in \"" + name + "\""), std::string::npos) << text;
}

class ChartRendererPlugIn : public ChartRenderer, public ::testing::WithParamInterface<test::SavedPlugIn> {};

// A chart file holds a plug-in's parameters only where the person set them (none, one set to 0,
// two or three set apart): the renderer gives the plug-in those and its program's value for every
// other. A chart of the last build, which wrote NaN for the parameters between those set, plays
// the same.
TEST_P(ChartRendererPlugIn, ParametersTheFileDoesNotHoldTakeTheProgramsValues) {
  const test::SavedPlugIn& plugIn = GetParam();
  if (!fs::exists(plugIn.path)) GTEST_SKIP() << plugIn.path << " is missing (Debian's VST plug-in packages)";
  test::KeepMapped(plugIn.path);
  struct Case {
    const char* what;
    std::vector<std::pair<int, float>> set;
    bool lastBuild = false;
  };
  const Case cases[] = {
      {"none set", {}},
      {"parameter 1 set to 0", {{1, 0.0f}}},
      {"parameters 0 and 2 set apart", {{0, 1.0f}, {2, 0.0f}}},
      {"parameters 0, 2 and 4 set apart", {{0, 1.0f}, {2, 0.0f}, {4, 1.0f}}},
      {"written by the last build: NaN between 0 and 2", {{0, 1.0f}, {2, 0.0f}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CChartStructure::CSeriesInfo series = Series({kSigGen, kVst});
    auto& settings = static_cast<CVstSettings&>(*series.m_Icons[1].m_pSettings);
    std::strcpy(settings.m_VstFileName, plugIn.path);
    for (const auto& [k, value] : c.set) settings.m_ModParams[k] = value;
    // The last build wrote the run from 0 to 2 whole, NaN between: written here with a marker value
    // between, whose bytes then become NaN's.
    constexpr float kMarker = 0.7f;
    if (c.lastBuild) settings.m_ModParams[1] = kMarker;
    std::vector<CChartStructure::CSeriesInfo> all;
    all.push_back(std::move(series));
    const std::string chart = SaveChart(std::move(all), 48000);
    if (c.lastBuild) {
      std::vector<char> bytes = Bytes(chart);
      const float run[] = {1.0f, kMarker, 0.0f};
      const auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const char*>(run),
                                  reinterpret_cast<const char*>(run) + sizeof run);
      ASSERT_NE(at, bytes.end());
      const std::uint32_t nan = 0x7FC00000;
      std::memcpy(&*(at + 4), &nan, 4);
      std::ofstream(chart, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    CChartRenderer renderer;
    ASSERT_TRUE(renderer.Load(chart, CTextCoding("/opt/tarvex"))) << renderer.ErrorText();
    EXPECT_EQ(renderer.Render(0.2), 9600u);
    EXPECT_EQ(renderer.ComponentErrors(), "");
    const CLocation at(0, 0, 0, 1);
    auto* vst = dynamic_cast<CVst*>(renderer.Chart().GetComponent(&at));
    ASSERT_NE(vst, nullptr);
    CPlugInHolder* holder = vst->Holder();
    ASSERT_TRUE(holder != nullptr && holder->m_bLoaded);
    const float* program = holder->m_Info.m_pCurSnapshot.load();
    ASSERT_NE(program, nullptr);
    ASSERT_GT(holder->NumParams(), 2);
    if (!c.set.empty() && c.set.back().first >= holder->NumParams()) continue;  // the test plug-in has three
    for (int i = 0; i < holder->NumParams(); ++i) {
      float expected = program[i];
      for (const auto& [k, value] : c.set)
        if (k == i) expected = value;
      EXPECT_EQ(holder->PlugIn().GetParameter(i), expected) << "parameter " << i;
      EXPECT_EQ(holder->ParamValue(i), expected) << "parameter " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PlugIns, ChartRendererPlugIn, test::SavedPlugIns(TEST_PLUGIN_default), test::SavedPlugInName);

// A write-file in continuous mode that wrapped is put back in playing order when the chart goes:
// with no window to run that copy, the renderer runs it itself instead of waiting for it. Run in
// a child process under an alarm, so that a wait that never ends fails instead of hanging.
TEST_F(ChartRenderer, AWrappedContinuousFileIsRearrangedWhenTheChartGoes) {
  std::vector<CChartStructure::CSeriesInfo> series;
  series.push_back(Series({kSigGen, kWriteFile}));
  // A tone whose period does not divide the wrap, so that the order of the halves shows.
  ASSERT_TRUE(series[0].m_Icons[0].m_pSettings->FindInfo("Frequency")->SetValue(0, 1.3));
  CSettings& settings = *series[0].m_Icons[1].m_pSettings;
  ASSERT_TRUE(settings.FindInfo("Loop")->SetValue(0, 1.0));
  ASSERT_TRUE(settings.FindInfo("Maximum length")->SetValue(0, 1.0));
  const std::string chart = SaveChart(std::move(series), 8000);
  EXPECT_EXIT(
      {
        ::alarm(20);
        {
          CChartRenderer renderer;
          if (!renderer.Load(chart, CTextCoding("/opt/tarvex")) || renderer.Render(2.5) != 20000) std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::uint32_t rate = 0;
  const std::vector<std::int16_t> samples = Written(rate);
  EXPECT_EQ(rate, 8000u);
  EXPECT_EQ(samples.size(), 8000u * 2) << "the last second, whole";
  EXPECT_GT(Energy(samples), 0.0);
  // The backup keeps the wrapped order: the last half second first, then the half before it.
  std::vector<std::int16_t> wrapped = Written(rate, "out_bak.wav");
  ASSERT_EQ(wrapped.size(), samples.size());
  EXPECT_FALSE(wrapped == samples);
  std::rotate(wrapped.begin(), wrapped.begin() + 4000 * 2, wrapped.end());
  EXPECT_TRUE(wrapped == samples) << "the file holds the last second oldest sample first";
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

// Two output cards of one direction: without a window the cards get no devices, so loading
// finishes (no claim waits for idle work that never comes) and the chart renders.
TEST_F(ChartRenderer, AChartWithTwoOutputCardsLoadsAndRenders) {
  std::vector<CChartStructure::CSeriesInfo> series;
  series.push_back(Series({kSigGen, kCardOut}));
  series.push_back(Series({kSigGen, kCardOut}));
  const auto started = std::chrono::steady_clock::now();
  Render(SaveChart(std::move(series), 8000), 1.0, 8000);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(ChartRenderer, ARefusedFileBuildsNothing) {
  const fs::path bad = m_Folder / "bad.trx";
  std::ofstream(bad, std::ios::binary) << "not a chart";
  CChartRenderer renderer;
  EXPECT_FALSE(renderer.Load(bad.string(), CTextCoding("/opt/tarvex")));
  EXPECT_EQ(renderer.ErrorText(), "Not a valid chart!");
  EXPECT_EQ(renderer.Chart().m_pGroups->Count(), 0);
  EXPECT_FALSE(renderer.Load((m_Folder / "missing.trx").string(), CTextCoding("/opt/tarvex")));
  // A FIFO is refused at once (its open would wait for a writer).
  test::FifoGuard fifo((m_Folder / "fifo.trx").string());
  ASSERT_TRUE(fifo.Made());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(renderer.Load(fifo.Path(), CTextCoding("/opt/tarvex")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A chart with a value out of range is refused with the chart message before any component is
// made: no sub-group sized by a rate of gigahertz, no generator given a NaN time.
TEST_F(ChartRenderer, OutOfRangeValuesAreRefusedBeforeAnyComponentIsMade) {
  for (const test::OutOfRangeChart& damaged : test::OutOfRangeCharts()) {
    SCOPED_TRACE(damaged.m_Name);
    const fs::path path = m_Folder / (damaged.m_Name + ".trx");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.m_Bytes.data()), static_cast<std::streamsize>(damaged.m_Bytes.size()));
    CChartRenderer renderer;
    EXPECT_FALSE(renderer.Load(path.string(), CTextCoding("/opt/tarvex")));
    EXPECT_EQ(renderer.ErrorText(), "Not a valid chart!");
    EXPECT_EQ(renderer.Chart().m_pGroups->Count(), 0);
  }
}

// A history that builds a chart in one step without delays and then goes on with timed
// modifications of every kind the replay treats differently. One sub-group at 8000 Hz: series 0
// generator -> nine-band filter, series 1 generator -> amplifier, series 2 add -> echo -> fork
// -> write-file (24-bit, so that a difference in the low bits shows), fed by series 0 from the
// start and by series 1 once the replay connects it.
struct TimedHistory {
  std::vector<std::unique_ptr<CChange>> m_Changes;
  std::int32_t m_Built = -1;  // the last change of the building step
};

TimedHistory MakeTimedHistory(const std::string& wavPath) {
  TimedHistory h;
  auto defaults = [](CompType type) {
    SetCurrentCompType(type);
    return CreateSettings(type);
  };
  auto insert = [&](CompType type, std::unique_ptr<CSettings> settings, CLocation at,
                    std::int32_t channels, std::uint32_t delay = 0) {
    h.m_Changes.push_back(std::make_unique<CInsOrDel>(type, std::move(settings), at, false, 0,
                                                      channels, false, delay));
  };
  // Copies that follow the components' settings, so that each change records the value it
  // replaces.
  auto gen0 = defaults(kSigGen), filter = defaults(kFilter), gen1 = defaults(kSigGen),
       amp = defaults(kAmplify);
  auto set = [&](CSettings& settings, CLocation at, const char* name, int element, float value,
                 std::uint32_t delay, std::int32_t stepSamples = 0, bool background = false) {
    CBaseSettingInfo* info = settings.FindInfo(name);
    std::unique_ptr<CBaseSettingInfo> record = info->CreateChange(value, element);
    info->SetValue(element, value);
    h.m_Changes.push_back(std::make_unique<CModifyComp>(&at, 0, delay, stepSamples, background,
                                                        std::move(record)));
  };
  auto writer = defaults(kWriteFile);
  std::memcpy(writer->FindInfo("File name")->ValueBytes(), wavPath.c_str(), wavPath.size() + 1);
  writer->FindInfo("Bits per sample")->SetValue(0, 24);

  const CLocation gen0At(0, 0, 0, 0), filterAt(0, 0, 0, 1), gen1At(0, 0, 1, 0),
      ampAt(0, 0, 1, 1);
  insert(kSigGen, defaults(kSigGen), gen0At, 1);
  h.m_Changes.push_back(std::make_unique<CModifySRate>(&gen0At, 0, 8000, 0, 0));
  insert(kFilter, defaults(kFilter), filterAt, 2);
  insert(kSigGen, defaults(kSigGen), gen1At, 1);
  insert(kAmplify, defaults(kAmplify), ampAt, 2);
  test::AppendAddEchoForkSeries(h.m_Changes, defaults, std::move(writer));
  const CLocation out1(0, 0, 1, 2, 0), in1(0, 0, 2, 0, 1);
  set(*gen1, gen1At, "Frequency", 0, 300.0f, 0);
  h.m_Changes.push_back(std::make_unique<CAnalyse>(nullptr, CLocation(0, 0, 2, 1), 0, 0));
  h.m_Built = static_cast<std::int32_t>(h.m_Changes.size()) - 1;

  // The first delay after the load runs on the clock (no timed group yet); the next in the
  // filter's group's stream time, cutting its block. The band change ends a loop that plays the
  // pitch change twice.
  set(*gen0, gen0At, "Frequency", 0, 440.0f, 700);
  set(*filter, filterAt, "Band Levels", 4, 20.0f, 450);
  h.m_Changes.back()->m_LoopBackIndex = h.m_Built + 1;
  h.m_Changes.back()->m_RepeatCount = 2;
  set(*gen0, gen0At, "Level", 0, 60.0f, 1000, 8);  // ramped over its delay
  insert(kCompressor, defaults(kCompressor), CLocation(0, 0, 2, 1), 1, 300);
  h.m_Changes.push_back(std::make_unique<CModifyConnection>(&out1, &in1, false, nullptr, 0, 0, 500));
  h.m_Changes.push_back(std::make_unique<CModifySRate>(&gen0At, 8000, 11025, 0, 400));
  set(*amp, ampAt, "Level", 0, 40.0f, 800, 8, true);  // ramps while the replay goes on
  set(*gen1, gen1At, "Frequency", 0, 500.0f, 200);
  h.m_Changes.push_back(std::make_unique<CModifyConnection>(&out1, &in1, true, nullptr, 0, 0, 300));
  h.m_Changes.push_back(std::make_unique<CInsOrDel>(kCompressor, defaults(kCompressor),
                                                    CLocation(0, 0, 2, 1), true, 0, 1, false, 300));
  return h;
}

// The engine's chart as the workbench saves it: its structure, the modification list and the
// position the engine has applied.
bool SaveEngineChart(CChartRenderer& renderer, const std::string& path) {
  CChartStructure structure;
  structure.Describe(renderer.Chart(), EngineState().m_pAnalysed.load());
  CChartFileSaver saver;
  const bool saved =
      saver.SaveChart(path, CMemoTextInfo{}, renderer.Engine().m_AppliedIndex.load(),
                      HistoryState().m_ChangeList, structure, CTextCoding("/opt/tarvex"));
  EXPECT_TRUE(saved) << saver.ErrorText();
  return saved;
}

// Where two byte strings first differ, for the failure message.
std::string FirstDifference(const std::vector<char>& a, const std::vector<char>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(i);
}

TEST_F(ChartRenderer, AReopenedChartReplaysItsHistoryToTheSameSamples) {
  const fs::path wav = m_Folder / "out.wav";
  const fs::path saved = m_Folder / "saved.trx";
  TimedHistory history = MakeTimedHistory(wav.string());
  const std::int32_t built = history.m_Built;
  const auto last = static_cast<std::int32_t>(history.m_Changes.size()) - 1;
  constexpr double kSeconds = 6.0;  // the timed changes take about 5.3 s

  // The original: the engine builds the chart from the history in one cycle (no group exists
  // yet, so nothing is processed before the save), the chart is saved there, and going forward
  // replays the rest.
  std::vector<char> original;
  std::uint64_t frames = 0;
  {
    CChartRenderer engine;
    {
      std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
      for (std::unique_ptr<CChange>& change : history.m_Changes) HistoryState().m_ChangeList.Add(change.release());
    }
    HistoryState().m_TargetIndex = built;
    engine.Engine().ProcessCycle();
    ASSERT_EQ(engine.Engine().m_AppliedIndex.load(), built);
    ASSERT_TRUE(SaveEngineChart(engine, saved.string()));
    HistoryState().m_TargetIndex = last;
    frames = engine.Render(kSeconds);
    EXPECT_EQ(engine.Engine().m_AppliedIndex.load(), last);
    EXPECT_EQ(engine.ComponentErrors(), "");
    ASSERT_TRUE(SaveEngineChart(engine, (m_Folder / "original-end.trx").string()));
  }  // the write-file completes its file
  original = Bytes(wav);
  ASSERT_GT(original.size(), 44u);
  EXPECT_TRUE(std::any_of(original.begin() + 44, original.end(), [](char b) { return b != 0; }));
  // The reopened chart records into a new file: over an existing one, the write-file drops the
  // frames that arrive until it has asked whether to erase the file or write after it.
  fs::remove(wav);

  {
    CChartRenderer reopened;
    ASSERT_TRUE(reopened.Load(saved.string(), CTextCoding("/opt/tarvex"))) << reopened.ErrorText();
    // Same history, same position, same chart: saved again, the file is the same.
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), last + 1);
    EXPECT_EQ(reopened.Engine().m_AppliedIndex.load(), built);
    ASSERT_TRUE(SaveEngineChart(reopened, (m_Folder / "again.trx").string()));
    EXPECT_EQ(Bytes(m_Folder / "again.trx"), Bytes(saved));
    HistoryState().m_TargetIndex = last;
    EXPECT_EQ(reopened.Render(kSeconds), frames);
    EXPECT_EQ(reopened.Engine().m_AppliedIndex.load(), last);
    EXPECT_EQ(reopened.ComponentErrors(), "");
    ASSERT_TRUE(SaveEngineChart(reopened, (m_Folder / "reopened-end.trx").string()));
  }
  const std::vector<char> replayed = Bytes(wav);
  EXPECT_TRUE(replayed == original) << FirstDifference(replayed, original);
  // Both replays end in the same chart.
  EXPECT_EQ(Bytes(m_Folder / "reopened-end.trx"), Bytes(m_Folder / "original-end.trx"));
}

// The timed history (ramps, a background ramp, a fork, an add, a rate change, inserted and deleted
// components) rendered to the reference samples: a checksum of the written file, pinned so that
// a change to the frame walk that alters one sample shows.
TEST_F(ChartRenderer, ATimedHistoryRendersTheReferenceSamples) {
  const fs::path wav = m_Folder / "out.wav";
  TimedHistory history = MakeTimedHistory(wav.string());
  const auto last = static_cast<std::int32_t>(history.m_Changes.size()) - 1;
  {
    CChartRenderer engine;
    {
      std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
      for (std::unique_ptr<CChange>& change : history.m_Changes) HistoryState().m_ChangeList.Add(change.release());
    }
    // Built in one cycle, then the timed changes replayed while the chart renders.
    HistoryState().m_TargetIndex = history.m_Built;
    engine.Engine().ProcessCycle();
    HistoryState().m_TargetIndex = last;
    engine.Render(6.0);
    EXPECT_EQ(engine.Engine().m_AppliedIndex.load(), last);
    EXPECT_EQ(engine.ComponentErrors(), "");
  }  // the write-file completes its file
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the whole file
  for (char c : Bytes(wav)) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  EXPECT_EQ(h, 0x2b358642d1ca231bull) << std::hex << h;
}

}  // namespace
}  // namespace tarvex
