#include "platform/registry/TRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/TempFolder.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

class TRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", m_Dir.c_str(), 1);
  }
  test::TempFolder m_Temp{"tarvex-registry-"};
  const fs::path m_Dir = m_Temp.path;
};

TEST_F(TRegistryTest, RoundTripsFoldersAndRecentFiles) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Hollenby\\Tarvex\\Folders", true));
    reg.WriteString("VST", "/home/u/VST Plug-Ins");
    reg.WriteString("MIDI", "");
    reg.WriteInteger("Count", -42);
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey("Software\\Hollenby\\Tarvex\\Recent files", true));
    for (int i = 0; i < 10; ++i) reg.WriteString(std::to_string(i), "chart " + std::to_string(i) + ".trx");
    reg.CloseKey();
  }
  EXPECT_EQ(TRegistry::FileName(), (m_Dir / "Tarvex" / "Tarvex.ini").string());
  ASSERT_TRUE(fs::exists(TRegistry::FileName()));

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Hollenby\\Tarvex\\Folders"));
  EXPECT_EQ(reg.ReadString("VST"), "/home/u/VST Plug-Ins");
  EXPECT_EQ(reg.ReadString("vst"), "/home/u/VST Plug-Ins");  // names ignore case
  EXPECT_TRUE(reg.ValueExists("MIDI"));
  EXPECT_EQ(reg.ReadString("MIDI"), "");
  EXPECT_EQ(reg.ReadString("Missing"), "");  // a missing value reads as empty
  EXPECT_EQ(reg.ReadInteger("Count"), -42);
  EXPECT_EQ(reg.ReadInteger("VST"), std::nullopt);
  reg.CloseKey();

  ASSERT_TRUE(reg.OpenKeyReadOnly("software\\hollenby\\tarvex\\recent files"));
  EXPECT_EQ(reg.GetValueNames().size(), 10u);
  EXPECT_EQ(reg.ReadString("9"), "chart 9.trx");
  reg.CloseKey();

  // Deleting a key removes its values; it can be opened again only by creating it.
  EXPECT_TRUE(reg.DeleteKey("Software\\Hollenby\\Tarvex\\Recent files"));
  EXPECT_FALSE(reg.KeyExists("Software\\Hollenby\\Tarvex\\Recent files"));
  EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\Hollenby\\Tarvex\\Recent files"));
  ASSERT_TRUE(reg.OpenKey("Software\\Hollenby\\Tarvex\\Recent files", true));
  EXPECT_TRUE(reg.GetValueNames().empty());
  EXPECT_EQ(reg.ReadString("0"), "");
  reg.CloseKey();
  EXPECT_TRUE(reg.KeyExists("Software\\Hollenby\\Tarvex\\Folders"));
}

TEST_F(TRegistryTest, MissingKeyDoesNotOpenForReading) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\Hollenby\\Tarvex\\Folders"));
  EXPECT_EQ(reg.ReadString("VST"), "");
  reg.WriteString("VST", "ignored");  // no key open: nothing is written
  EXPECT_FALSE(reg.KeyExists("Software\\Hollenby\\Tarvex\\Folders"));
}

TEST_F(TRegistryTest, DamagedFileReadsAsEmptyAndIsKeptAside) {
  fs::create_directories(m_Dir / "Tarvex");
  {
    std::ofstream f(m_Dir / "Tarvex" / "Tarvex.ini", std::ios::binary);
    f << "[Software\\Hollenby\\Tarvex\\Folders\nVST=\"unterminated\n\x01\x02\xff\xfe[[[=\n";
  }
  {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\Hollenby\\Tarvex\\Folders"));
    EXPECT_EQ(reg.ReadString("VST"), "");
    // The program can save its settings again.
    ASSERT_TRUE(reg.OpenKey("Software\\Hollenby\\Tarvex\\Folders", true));
    reg.WriteString("VST", "/plugins");
    reg.CloseKey();
  }
  EXPECT_TRUE(fs::exists(m_Dir / "Tarvex" / "Tarvex.ini.damaged"));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Hollenby\\Tarvex\\Folders"));
  EXPECT_EQ(reg.ReadString("VST"), "/plugins");
}

TEST_F(TRegistryTest, WritesReplaceTheFileWhole) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Hollenby\\Tarvex\\Folders", true));
  reg.WriteString("VST", "/a");
  reg.CloseKey();
  // No temporary file is left behind beside the settings after a write.
  int files = 0;
  for (const auto& e : fs::directory_iterator(m_Dir / "Tarvex")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace tarvex
