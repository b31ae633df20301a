#include "platform/kernel/DataFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/EnvVar.h"
#include "support/TempFolder.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

using test::EnvVar;

class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_Dir / "bin");
    fs::create_directories(m_Dir / "read-only");
    ::chmod((m_Dir / "read-only").c_str(), 0555);
  }
  void TearDown() override { ::chmod((m_Dir / "read-only").c_str(), 0755); }
  test::TempFolder m_Temp{"tarvex-data-"};
  const fs::path m_Dir = m_Temp.path;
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

// The help pages beside the program make a build tree; a program in <prefix>/bin with them in
// <prefix>/share/tarvex is installed: its shipped files are read from there, and its user
// folders go to the XDG data folder even where its own folder could be written.
TEST_F(DataFolder, AnInstalledProgramReadsItsShippedFilesFromThePrefixAndKeepsUserFilesUnderXdg) {
  const fs::path tree = m_Dir / "tree", prefix = m_Dir / "prefix", bare = m_Dir / "bare";
  fs::create_directories(tree / kHelpFolder);
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "tarvex" / kHelpFolder);
  fs::create_directories(bare);
  struct Row {
    fs::path program;
    fs::path shipped;
    std::string data;
  };
  const Row rows[] = {
      {tree, tree, tree.string()},
      {prefix / "bin", prefix / "share" / "tarvex", "/xdg/data/Tarvex"},
      {bare, bare, bare.string()},
  };
  const EnvVar xdg("XDG_DATA_HOME", "/xdg/data");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program.string());
    EXPECT_EQ(ShippedFolderFor(row.program.string()), row.shipped.string());
    EXPECT_EQ(DataFolderFor(row.program.string()), row.data);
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
