#include "platform/kernel/FileNames.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempFolder.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

class FileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_Dir / "Wav Files");
    fs::create_directories(m_Dir / "wav files");  // two folders equal ignoring case
    std::ofstream(m_Dir / "wav files" / "Drums.WAV") << "x";
    std::ofstream(m_Dir / "Wav Files" / "drums.wav") << "x";
    std::ofstream(m_Dir / "Wav Files" / "Bass.wav") << "x";
  }
  std::string In(const std::string& rest) const { return m_Dir.string() + "/" + rest; }
  test::TempFolder m_Temp{"tarvex-names-"};
  const fs::path m_Dir = m_Temp.path;
};

TEST_F(FileNames, StoredNamesAreFoundIgnoringCase) {
  struct Row {
    std::string asked;
    std::string found;
  };
  const Row rows[] = {
      {In("Wav Files/drums.wav"), In("Wav Files/drums.wav")},  // exact: kept
      {In("wav files/Drums.WAV"), In("wav files/Drums.WAV")},
      {In("WAV FILES/bass.WAV"), In("Wav Files/Bass.wav")},    // smallest folder name first
      {In("wav files/bass.wav"), In("wav files/bass.wav")},    // no match under the exact folder
      {In("Missing/x.wav"), In("Missing/x.wav")},
      // A file still to be written: the folder is found, the name kept as given.
      {In("WAV FILES/new take.wav"), In("Wav Files/new take.wav")},
      {In("WAV FILES/Sub/new.wav"), In("Wav Files/Sub/new.wav")},
      {"relative/Wav Files/x", "relative/Wav Files/x"},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(FindPathIgnoringCase(row.asked), row.found) << row.asked;
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/');
  EXPECT_TRUE(fs::exists(fs::path(folder) / fs::read_symlink("/proc/self/exe").filename()));
}

}  // namespace
}  // namespace tarvex
