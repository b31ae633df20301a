#include "chart/CChartFileSaver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
#include "chart/CChartFileWriter.h"
#include "chart/CModifySRate.h"
#include "support/TempFolder.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

CTextCoding SaverCoding() {
  CTextCoding coding("/opt/tarvex");
  coding.m_bFindPaths = false;
  return coding;
}

Bytes Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class ChartFileSaver : public ::testing::Test {
 protected:

  // Saves a chart whose history holds `rates` rate changes, so that versions differ.
  bool Save(const fs::path& path, int rates) {
    TTypedList<CChange> changes(true);
    const CLocation at(0, 0, 0, 0);
    for (int i = 0; i < rates; ++i) changes.Add(new CModifySRate(&at, 0, 1000 * (i + 1), 0, 0));
    return m_Saver.SaveChart(path.string(), CMemoTextInfo{}, rates - 1, changes,
                             CChartStructure{}, SaverCoding());
  }
  static int Rates(const fs::path& path) {
    CChartFileReader r(SaverCoding());
    EXPECT_TRUE(r.Open(path.string()));
    return static_cast<int>(CChartFile::Read(r)->m_LoadedChanges.size());
  }
  // Files of the folder other than the given ones: temporary files left behind.
  std::vector<std::string> Others(std::initializer_list<const char*> known) const {
    std::vector<std::string> others;
    for (const auto& e : fs::directory_iterator(m_Folder)) {
      const std::string name = e.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
    }
    return others;
  }

  test::TempFolder m_Temp{"tarvex-save-"};
  const fs::path& m_Folder = m_Temp.path;
  CChartFileSaver m_Saver;
};

TEST_F(ChartFileSaver, SavingAgainKeepsThePreviousVersionAsTheFoldersBackup) {
  const fs::path chart = m_Folder / "Chart1.trx";
  const fs::path backup = m_Folder / "OldChart.trx";
  ASSERT_TRUE(Save(chart, 1)) << m_Saver.ErrorText();
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(Rates(chart), 1);
  ASSERT_TRUE(Save(chart, 2));
  EXPECT_EQ(Rates(chart), 2);
  EXPECT_EQ(Rates(backup), 1);
  // Another chart saved in the folder replaces the backup with the file it replaces.
  const fs::path other = m_Folder / "Other.trx";
  ASSERT_TRUE(Save(other, 3));
  EXPECT_EQ(Rates(backup), 1);
  ASSERT_TRUE(Save(other, 4));
  EXPECT_EQ(Rates(backup), 3);
  EXPECT_EQ(Rates(other), 4);
  EXPECT_TRUE(Others({"Chart1.trx", "OldChart.trx", "Other.trx"}).empty());
}

TEST_F(ChartFileSaver, AFailedSaveLosesNothing) {
  const fs::path chart = m_Folder / "Chart1.trx";
  const fs::path backup = m_Folder / "OldChart.trx";
  ASSERT_TRUE(Save(chart, 1));
  ASSERT_TRUE(Save(chart, 2));
  const Bytes before = Contents(chart);
  const Bytes backupBefore = Contents(backup);

  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::function<bool()> save;
    const char* reason;  // part of the message
  };
  const Row rows[] = {
      {"a write fails", [] {},
       [&] {
         return m_Saver.Save(
             chart.string(), [](CChartFileWriter& w) { w.Fail("Cannot write the file: disk full"); },
             SaverCoding());
       },
       "disk full"},
      {"the backup's name is taken by a folder that cannot be deleted",
       [&] {
         fs::rename(backup, m_Folder / "kept.trx");
         fs::create_directories(backup / "inside");
       },
       [&] { return Save(chart, 3); }, "Cannot delete the old backup"},
      {"the folder does not exist", [] {},
       [&] { return Save(m_Folder / "missing" / "Chart1.trx", 3); }, "Cannot create a file in"},
      {"a folder has the chart's name", [&] { fs::create_directories(m_Folder / "Dir.trx"); },
       [&] { return Save(m_Folder / "Dir.trx", 3); }, "A folder or device has that name."},
  };
  for (const Row& row : rows) {
    row.arrange();
    EXPECT_FALSE(row.save()) << row.what;
    EXPECT_NE(m_Saver.ErrorText().find(row.reason), std::string::npos)
        << row.what << ": " << m_Saver.ErrorText();
    EXPECT_EQ(m_Saver.ErrorText().rfind("The chart could not be saved as ", 0), 0u) << row.what;
    EXPECT_EQ(Contents(chart), before) << row.what;
    EXPECT_TRUE(Others({"Chart1.trx", "OldChart.trx", "kept.trx", "Dir.trx"}).empty())
        << row.what;
  }
  EXPECT_EQ(Contents(m_Folder / "kept.trx"), backupBefore);
}

TEST_F(ChartFileSaver, TheTutorialChartIsNotSavedOver) {
  EXPECT_TRUE(m_Saver.RefusesTutorial("/opt/tarvex/Tutorial Chart.trx", true));
  EXPECT_EQ(m_Saver.ErrorText(),
            "Tutorial Chart.trx cannot be modified or over-written.\n"
            "If you wish to save this chart, please click on\n"
            "\"Save As\" in the File menu and select another file name.");
  EXPECT_EQ(m_Saver.ErrorCaption(), "Read-only file");
  // Only a chart read from the tutorial chart, under exactly its name.
  EXPECT_FALSE(m_Saver.RefusesTutorial("/opt/tarvex/Tutorial Chart.trx", false));
  EXPECT_FALSE(m_Saver.RefusesTutorial("/opt/tarvex/tutorial chart.trx", true));
  EXPECT_FALSE(m_Saver.RefusesTutorial("/home/me/Mine.trx", true));
}

}  // namespace
}  // namespace tarvex
