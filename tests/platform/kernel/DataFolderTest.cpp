#include "platform/kernel/DataFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/EnvVar.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

using test::EnvVar;

class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Dir = fs::temp_directory_path() / ("tarvex-data-" + std::to_string(::getpid()));
    fs::create_directories(m_Dir / "bin");
    fs::create_directories(m_Dir / "read-only");
    ::chmod((m_Dir / "read-only").c_str(), 0555);
  }
  void TearDown() override {
    ::chmod((m_Dir / "read-only").c_str(), 0755);
    fs::remove_all(m_Dir);
  }
  fs::path m_Dir;
};

// A build tree keeps its folders beside the program; an installed program whose folder cannot
// be written keeps them in the user's data folder, as the XDG rules name it.
TEST_F(DataFolder, FallsBackToTheUsersDataFolderWhenTheProgramsFolderCannotBeWritten) {
  const std::string bin = (m_Dir / "bin").string();
  const std::string readOnly = (m_Dir / "read-only").string();
  const std::string missing = (m_Dir / "missing").string();
  const bool root = ::geteuid() == 0;  // root may write into a read-only folder
  struct Row {
    std::string program;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const Row rows[] = {
      {bin, "/xdg/data", "/home/u", bin},
      {readOnly, "/xdg/data", "/home/u", root ? readOnly : "/xdg/data/Tarvex"},
      {missing, "/xdg/data", "/home/u", "/xdg/data/Tarvex"},
      {missing, nullptr, "/home/u", "/home/u/.local/share/Tarvex"},
      {missing, "", "/home/u", "/home/u/.local/share/Tarvex"},
      {missing, "relative/data", "/home/u", "/home/u/.local/share/Tarvex"},  // not absolute: ignored
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program + " XDG_DATA_HOME=" + (row.xdg != nullptr ? row.xdg : "(unset)"));
    EnvVar xdg("XDG_DATA_HOME", row.xdg);
    EnvVar home("HOME", row.home);
    EXPECT_EQ(DataFolderFor(row.program), row.expected);
  }
}

TEST_F(DataFolder, TheFourFoldersAreMadeInTheFallbackFolder) {
  EnvVar xdg("XDG_DATA_HOME", (m_Dir / "data").c_str());
  const std::string folder = DataFolderFor((m_Dir / "missing").string());
  ASSERT_EQ(folder, (m_Dir / "data" / "Tarvex").string());
  EXPECT_TRUE(MakeProgramFolders(folder));
  for (const char* name : {"Charts", "VST Plug-Ins", "MIDI files", "Wav Files"})
    EXPECT_TRUE(fs::is_directory(fs::path(folder) / name)) << name;
  EXPECT_TRUE(MakeProgramFolders(folder));  // already there: nothing to do, no failure
  // A folder that cannot be made is reported.
  EXPECT_FALSE(MakeProgramFolders("/proc/tarvex-cannot-exist"));
}

}  // namespace
}  // namespace tarvex
