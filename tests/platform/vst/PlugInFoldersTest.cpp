#include "platform/vst/PlugInFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/DataFolder.h"
#include "platform/kernel/FileNames.h"
#include "support/EnvVar.h"
#include "support/TempFolder.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using test::EnvVar;
using Folders = std::vector<std::string>;

// The order the plug-in dialog and the plug-in loader rely on, for the VST_PATH values a
// person may have: unset, empty, with empty entries, trailing slashes and repeats of the folders
// that follow, which are then listed once, where they first appear.
TEST(PlugInFolders, ListsTheProgramsFolderThenVstPathThenTheUsualFolders) {
  const std::string own = DataFolderFor(ProgramFolder()) + "/" + kVstFolder;
  const Folders usual = {"/home/ann/.vst", "/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst"};
  auto with = [&](Folders middle) {
    Folders all = {own};
    all.insert(all.end(), middle.begin(), middle.end());
    all.insert(all.end(), usual.begin(), usual.end());
    return all;
  };
  struct Row {
    const char* vstPath;
    Folders expected;
  };
  const Row rows[] = {
      {nullptr, with({})},
      {"", with({})},
      {"/opt/a:/opt/b", with({"/opt/a", "/opt/b"})},
      {"::/opt/a/::", with({"/opt/a"})},
      {"/opt/a:/opt/a", with({"/opt/a"})},
      {"/usr/lib/vst/:/opt/a",
       {own, "/usr/lib/vst", "/opt/a", "/home/ann/.vst", "/usr/lib/lxvst", "/usr/local/lib/vst"}},
  };
  const EnvVar home("HOME", "/home/ann");
  for (const Row& row : rows) {
    const EnvVar vstPath("VST_PATH", row.vstPath);
    EXPECT_EQ(vst::PlugInFolders(), row.expected) << "VST_PATH=" << (row.vstPath ? row.vstPath : "(unset)");
  }
}

// Only a library file counts: a folder named like one, other files, a missing folder do not.
TEST(PlugInFolders, HoldsPlugInsOnlyWithALibraryFileInTheFolder) {
  const test::TempFolder temp("tarvex-plugins-");
  const fs::path dir = temp.path;
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "other");
  std::ofstream(dir / "other" / "readme.txt") << "x";
  fs::create_directories(dir / "dir-only" / "fake.so");
  fs::create_directories(dir / "plugins");
  std::ofstream(dir / "plugins" / "gain.so") << "x";
  struct Row {
    const char* folder;
    bool holds;
  };
  for (const Row& row : {Row{"empty", false}, Row{"other", false}, Row{"dir-only", false},
                         Row{"missing", false}, Row{"plugins", true}})
    EXPECT_EQ(vst::HoldsPlugIns((dir / row.folder).string()), row.holds) << row.folder;
}

}  // namespace
}  // namespace tarvex
