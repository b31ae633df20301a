#pragma once
// Saves a chart file so that a failure never loses a chart: the file is written under a
// temporary name beside its destination, every write and the close are checked, and only then
// does the file it replaces become the folder's backup "OldChart.trx" and the new file take its
// name. Also keeps the tutorial chart from being saved over. GUI thread (the processing thread
// suspended while the chart is written).

#include <cstdint>
#include <functional>
#include <string>

#include "chart/CChange.h"
#include "chart/CChartStructure.h"
#include "chart/CTextCoding.h"
#include "chart/TTypedList.h"

namespace tarvex {

class CChartFileWriter;

class CChartFileSaver {
 public:
  static constexpr const char* kBackupName = "OldChart.trx";
  static constexpr const char* kTutorialName = "Tutorial Chart.trx";

  // Writes the file at path through write, which fills the writer it is given. True when the
  // file was written and has taken its name; otherwise ErrorText says why, the file that stood
  // at path is still there (as itself or, when only the last rename failed, moved back) and no
  // temporary file is left.
  bool Save(const std::string& path, const std::function<void(CChartFileWriter&)>& write,
            const CTextCoding& coding);
  // Save of a whole chart file (CChartFile::Write).
  bool SaveChart(const std::string& path, const CMemoTextInfo& chartMemo,
                 std::int32_t drawnIndex, const TTypedList<CChange>& changes,
                 const CChartStructure& structure, const CTextCoding& coding);

  // True, with the "Read-only file" message as ErrorText and ErrorCaption, when a chart read
  // from the tutorial chart would be saved under the tutorial chart's own name (letter case
  // included).
  bool RefusesTutorial(const std::string& path, bool tutorialChart);

  const std::string& ErrorText() const { return m_ErrorText; }
  const std::string& ErrorCaption() const { return m_ErrorCaption; }

 private:
  bool Fail(const std::string& path, const std::string& reason);

  std::string m_ErrorText;
  std::string m_ErrorCaption;
};

}  // namespace tarvex
