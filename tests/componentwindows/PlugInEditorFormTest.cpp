#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "LsanOff.h"
#include "TestPlugInAccess.h"
#include "support/vst/PlugInHolders.h"
#include "XWindowProbe.h"
#include "componentwindows/TPlugInEditorForm.h"
#include "devices/CPlugInHolder.h"
#include "devices/CVst.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "mainwindow/TMainForm.h"
#include "platform/kernel/Kernel.h"

extern char** environ;


// Qt's X11 platform leaves one session-bus buffer of D-Bus allocated at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace tarvex {
namespace {

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The factory is installed only where plug-in editors can be embedded.
TEST(PlugInEditorForm, OfferedOnlyOnX11) {
  QWidget owner;
  EXPECT_EQ(InstallPlugInEditorFactory(&owner), OnX11());
  EXPECT_EQ(Devices().PlugInEditorFactory != nullptr, OnX11());
  Devices().PlugInEditorFactory = nullptr;
}

// The program's main window offers the plug-in editors where they can be embedded.
TEST(PlugInEditorForm, MainWindowOffersEditorsOnlyOnX11) {
  Devices().PlugInEditorFactory = nullptr;
  {
    TMainForm form;
    EXPECT_EQ(Devices().PlugInEditorFactory != nullptr, OnX11());
  }
  Devices().PlugInEditorFactory = nullptr;
}

// On X11 the plug-in gets the window's native id; the window takes the plug-in's size and name,
// and closing it only hides it.
TEST(PlugInEditorForm, EmbedsThePlugInEditor) {
  if (!OnX11()) GTEST_SKIP() << "no X server (Xvfb) for the xcb platform: " << kNoPlugInEditorMessage;
  QWidget owner;
  ASSERT_TRUE(InstallPlugInEditorFactory(&owner));
  test::PlugInHolders holders(TEST_PLUGIN_EDITOR);
  CPlugInHolder& h = holders.Hold(TEST_PLUGIN_EDITOR);
  ASSERT_TRUE(h.m_bLoaded);
  h.Idle();
  QApplication::processEvents();
  QWidget* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<TPlugInEditorForm*>(w) != nullptr) window = w;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(LogOf(h).editorWindow, static_cast<std::intptr_t>(window->winId()));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(300, 200));
  EXPECT_EQ(window->windowTitle().size(), 32);
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(Devices().PlugInEditorVisible);
  Devices().PlugInEditorVisible = true;
  h.Idle();
  EXPECT_TRUE(window->isVisible());
}

TPlugInEditorForm* OpenEditorForm() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<TPlugInEditorForm*>(w)) return f;
  return nullptr;
}

// A plug-in whose editor opened a window of its own is switched for another in its component:
// the GUI's next idle call closes its editor, which takes that window down, and destroys the
// editor window. Taking the plug-in back opens its editor anew.
TEST(PlugInEditorForm, SwitchedPlugInLeavesNoWindow) {
  if (!OnX11()) GTEST_SKIP() << "no X server (Xvfb) for the xcb platform";
  QWidget owner;
  ASSERT_TRUE(InstallPlugInEditorFactory(&owner));
  test::PlugInHolders holders(TEST_PLUGIN_EDITOR_WINDOWS);
  std::atomic<std::int32_t> rate{48000};
  std::uintptr_t extraWindow = 0;
  {
    CVstSettings settings;
    std::unique_ptr<CComponent> c = CreateComponent(kVst, &settings, 1);
    auto* vst = dynamic_cast<CVst*>(c.get());
    ASSERT_NE(vst, nullptr);
    vst->m_pRate = &rate;
    const auto open = [vst](const char* path) {
      std::snprintf(vst->m_pSettings->m_VstFileName, sizeof vst->m_pSettings->m_VstFileName, "%s", path);
      vst->SettingsChanged(vst->m_pSettings->FindInfo("VST File name"));
      for (int i = 0; i < 3; ++i) {
        IdleVstComponents();
        QApplication::processEvents();
      }
    };
    open(TEST_PLUGIN_EDITOR_WINDOWS);
    CPlugInHolder* first = vst->Holder();
    ASSERT_NE(first, nullptr);
    const TestPlugInLog& log = LogOf(*first);
    ASSERT_NE(log.extraWindow, 0u);
    EXPECT_TRUE(test::XWindowMapped(log.extraWindow));
    ASSERT_NE(OpenEditorForm(), nullptr);

    open(TEST_PLUGIN_default);
    EXPECT_EQ(log.editorCloses, 1);
    EXPECT_FALSE(test::XWindowMapped(log.extraWindow)) << "the editor's own window is left behind";
    EXPECT_EQ(OpenEditorForm(), nullptr) << "the editor window is left behind";

    open(TEST_PLUGIN_EDITOR_WINDOWS);
    ASSERT_EQ(vst->Holder(), first);
    EXPECT_TRUE(test::XWindowMapped(log.extraWindow));
    ASSERT_NE(OpenEditorForm(), nullptr);
    EXPECT_TRUE(OpenEditorForm()->isVisible());
    // The component deleted on the GUI thread (a chart closed) closes the editor there.
    extraWindow = log.extraWindow;
  }
  EXPECT_FALSE(test::XWindowMapped(extraWindow)) << "the editor's own window outlives its component";
  EXPECT_EQ(OpenEditorForm(), nullptr);
}

// A real plug-in's editor opens in the window, which takes the editor's size and name.
TEST(PlugInEditorForm, InstalledPlugInEditorOpens) {
  const char* path = "/usr/lib/vst/3BandEQ-vst.so";
  if (!OnX11()) GTEST_SKIP() << "no X server (Xvfb) for the xcb platform";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const test::LsanOff lsanOff;
  QWidget owner;
  ASSERT_TRUE(InstallPlugInEditorFactory(&owner));
  test::PlugInHolders holders;
  CPlugInHolder& h = holders.Hold(path);
  ASSERT_TRUE(h.m_bLoaded);
  for (int i = 0; i < 10; ++i) {
    h.Idle();
    QApplication::processEvents();
  }
  TPlugInEditorForm* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<TPlugInEditorForm*>(w)) window = f;
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QString("3 Band EQ"));
  EXPECT_GT(window->width(), 100);
  EXPECT_GT(window->height(), 100);
}

// Starts an X server of the test's own (Xvfb) when there is one; its process id, or 0.
pid_t StartXvfb(std::string& display) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) return 0;
  for (int n = 90 + getpid() % 400; n < 1000; n += 7) {
    if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
        std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      continue;
    display = ":" + std::to_string(n);
    const char* argv[] = {"/usr/bin/Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0",
                          "1024x768x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 0;
    for (int i = 0; i < 100; ++i) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return pid;
      Sleep(50);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  return 0;
}

}  // namespace
}  // namespace tarvex

int main(int argc, char** argv) {
  std::string display;
  const pid_t xvfb = tarvex::StartXvfb(display);
  if (xvfb != 0) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  int rc;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    rc = RUN_ALL_TESTS();
  }
  if (xvfb != 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  return rc;
}
