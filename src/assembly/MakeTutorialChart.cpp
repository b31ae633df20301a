// Writes the tutorial chart that comes with the program: a signal generator feeding the nine-band
// filter and the sound card's output, built step by step in its history, followed by one step of
// timed modifications (the pitch jumps, a band drops, the level fades) that replays with its
// delays when the user goes forward. Usage: tarvex_make_tutorial <path of Tutorial Chart.trx>.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
#include "chart/CChartFileSaver.h"
#include "chart/CChartFileWriter.h"
#include "chart/CModifyComp.h"

namespace tarvex {
namespace {

constexpr int kRate = 44100;

CChartStructure TutorialStructure() {
  CChartStructure chart;
  CChartStructure::CSeriesInfo series;
  series.m_Icons.push_back(CChartStructure::DefaultIcon(kSigGen));
  series.m_Icons[0].m_pSettings->FindInfo("Frequency")->SetValue(0, 440.0);
  series.m_Icons.push_back(CChartStructure::DefaultIcon(kFilter));
  series.m_Icons.push_back(CChartStructure::DefaultIcon(kCardOut));
  chart.m_Groups.resize(1);
  chart.m_Groups[0].m_SubGroups.resize(1);
  chart.m_Groups[0].m_SubGroups[0].m_Rate = kRate;
  chart.m_Groups[0].m_SubGroups[0].m_Series.push_back(std::move(series));
  // The displays show the filtered signal from the start: the loudspeaker's input is analysed.
  chart.m_bHasAnalysis = true;
  chart.m_Analysis = CLocation(0, 0, 0, 2);
  return chart;
}

// Every comment sits below the chart's one row of icons, on one line.
constexpr std::int16_t kCommentTop = 110;
constexpr std::int16_t kCommentLeft = 20;

// A change of one element of a setting of the component at location, from its default.
std::unique_ptr<CChange> SettingChange(const CChartStructure::CIcon& icon, const CLocation& at, const char* name,
                                       int element, float value, std::uint32_t delayMs, bool gradual,
                                       const char* comment) {
  std::unique_ptr<CBaseSettingInfo> record = icon.m_pSettings->FindInfo(name)->CreateChange(value, element);
  auto change = std::make_unique<CModifyComp>(&at, 0, delayMs, gradual ? 8 : 0, false, std::move(record));
  change->m_Memo.SetText(comment);
  change->m_Memo.m_Top = kCommentTop;
  change->m_Memo.m_Left = kCommentLeft;
  return change;
}

bool Make(const std::string& path) {
  const CChartStructure structure = TutorialStructure();
  const CTextCoding coding;
  // The history begins with the modifications that build the chart, exactly as the structure
  // section describes it: written once alone and read back.
  const std::string scratch = path + ".structure";
  CChartFileSaver saver;
  const TTypedList<CChange> none(true);
  if (!saver.SaveChart(scratch, CMemoTextInfo{}, -1, none, structure, coding)) {
    std::fprintf(stderr, "%s\n", saver.ErrorText().c_str());
    return false;
  }
  std::unique_ptr<CChartFile> built;
  {
    CChartFileReader reader(coding);
    if (!reader.Open(scratch)) return false;
    built = CChartFile::Read(reader);
  }
  std::filesystem::remove(scratch);

  TTypedList<CChange> history(true);
  for (std::unique_ptr<CChange>& change : CChartStructure::OrderForBuilding(std::move(built->m_StructureChanges)))
    history.Add(change.release());
  const std::int32_t builtAt = history.Count() - 1;

  // One step of three timed modifications (combined but the last).
  const CChartStructure::CIcon& generator = structure.m_Groups[0].m_SubGroups[0].m_Series[0].m_Icons[0];
  const CChartStructure::CIcon& filter = structure.m_Groups[0].m_SubGroups[0].m_Series[0].m_Icons[1];
  const CLocation generatorAt(0, 0, 0, 0, 0);
  const CLocation filterAt(0, 0, 0, 1, 0);
  std::unique_ptr<CChange> step[] = {
      SettingChange(generator, generatorAt, "Frequency", 0, 880.0f, 2000, false,
                    "After 2 s the generator jumps an octave up."),
      SettingChange(filter, filterAt, "Band Levels", 4, 30.0f, 1500, false,
                    "1.5 s later the filter's middle band drops to 30 %."),
      SettingChange(generator, generatorAt, "Level", 0, 5.0f, 3000, true,
                    "Then the level fades over 3 s."),
  };
  for (std::unique_ptr<CChange>& change : step) {
    change->m_bCombined = true;
    history.Add(change.release());
  }
  history.Last()->m_bCombined = false;

  CMemoTextInfo comment;
  comment.m_Top = kCommentTop;
  comment.m_Left = kCommentLeft;
  comment.SetText("Tutorial: press Forward (Ctrl+F) to replay the timed modifications, Back (Ctrl+B) to undo them.");
  if (!saver.Save(path,
                  [&](CChartFileWriter& file) {
                    CChartFile::Write(file, comment, builtAt, history, structure, kTutorialMagic);
                  },
                  coding)) {
    std::fprintf(stderr, "%s\n", saver.ErrorText().c_str());
    return false;
  }
  return true;
}

}  // namespace
}  // namespace tarvex

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <Tutorial Chart.trx>\n", argv[0]);
    return 2;
  }
  try {
    std::filesystem::create_directories(std::filesystem::path(argv[1]).parent_path());
    return tarvex::Make(argv[1]) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
