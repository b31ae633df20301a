// The main window's shortcuts typed as a person types them: on a real X server, keys sent by
// xdotool through the server to the focused main window. Without an X server or xdotool the
// tests skip.

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/TMainForm.h"
#include "platform/gui/TApplication.h"

namespace tarvex {
namespace {

// The application on the X server the environment names, or null when there is none.
TApplication* XApp() {
  static TApplication* app = []() -> TApplication* {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return nullptr;
    static QTemporaryDir config;  // the program's settings stay out of the user's
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "tarvex_test";
    static char* argv[] = {name, nullptr};
    return new TApplication(argc, argv);
  }();
  return app;
}

// Runs xdotool with the arguments and keeps the window's events flowing while it types, so that
// each key arrives at its real time; false when xdotool failed.
bool Type(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start("xdotool", arguments);
  if (!xdotool.waitForStarted(5000)) return false;
  if (!QTest::qWaitFor([&xdotool] { return xdotool.state() == QProcess::NotRunning; }, 10000)) return false;
  // The last keys are on their way through the server.
  QTest::qWait(150);
  return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

class TypedShortCutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    if (XApp() == nullptr) GTEST_SKIP() << "no X server (DISPLAY is not set)";
    m_pForm = std::make_unique<TMainForm>();
    m_pForm->Timer1->stop();  // no start-up: the menus' dispatch is under test, not the engine
    m_pForm->show();
    m_pForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pForm.get()));
    // Focused through the server, as a window manager would do it.
    ASSERT_TRUE(Type({"windowfocus", "--sync", QString::number(m_pForm->winId())}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_pForm->isActiveWindow(); }, 3000));
  }

  // Counts the firings of every shortcut's menu item instead of running its command.
  void CountFirings() {
    for (const auto& [keys, action] : m_pForm->ShortCuts()) {
      QObject::disconnect(action, nullptr, m_pForm.get(), nullptr);
      action->setEnabled(true);
      QObject::connect(action, &QAction::triggered, [this, action = action] {
        m_Firings.push_back({action, m_Clock.elapsed()});
      });
    }
    m_Clock.start();
  }

  struct Firing {
    QAction* action;
    qint64 ms;
  };
  std::unique_ptr<TMainForm> m_pForm;
  std::vector<Firing> m_Firings;
  QElapsedTimer m_Clock;
};

// The keys as xdotool names them.
QString XKeys(const QKeySequence& keys) {
  const QKeyCombination combination = keys[0];
  // Letters are keysyms in lower case ("b"); function keys keep their names ("F1").
  QString name = QKeySequence(combination.key()).toString(QKeySequence::PortableText);
  if (name.size() == 1) name = name.toLower();
  if (combination.keyboardModifiers() & Qt::ControlModifier) name = "ctrl+" + name;
  if (combination.keyboardModifiers() & Qt::ShiftModifier) name = "shift+" + name;
  if (combination.keyboardModifiers() & Qt::AltModifier) name = "alt+" + name;
  return name;
}

TEST_F(TypedShortCutsTest, EachShortCutFiresItsMenuItemOncePerPress) {
  CountFirings();
  ASSERT_FALSE(m_pForm->ShortCuts().empty());
  for (const auto& [keys, action] : m_pForm->ShortCuts()) {
    SCOPED_TRACE(XKeys(keys).toStdString());
    m_Firings.clear();
    // Two presses, well apart.
    ASSERT_TRUE(Type({"key", "--delay", "250", XKeys(keys), XKeys(keys)}));
    ASSERT_EQ(m_Firings.size(), 2u);
    for (const Firing& f : m_Firings) EXPECT_EQ(f.action, action);
  }
}

TEST_F(TypedShortCutsTest, AHeldShortCutRepeatsAtMostTenTimesASecond) {
  CountFirings();
  // Ctrl+B held for two seconds, the server repeating the key.
  int repeats = 0;
  struct RepeatCounter : QObject {
    int& count;
    explicit RepeatCounter(int& c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->isAutoRepeat()) ++count;
      return false;
    }
  } counter(repeats);
  m_pForm->windowHandle()->installEventFilter(&counter);
  ASSERT_TRUE(Type({"keydown", "ctrl+b", "sleep", "2", "keyup", "ctrl+b"}));
  m_pForm->windowHandle()->removeEventFilter(&counter);
  ASSERT_FALSE(m_Firings.empty());
  for (const Firing& f : m_Firings) EXPECT_EQ(f.action, m_pForm->BackMenuItem);
  for (std::size_t i = 1; i < m_Firings.size(); ++i)
    EXPECT_GE(m_Firings[i].ms - m_Firings[i - 1].ms, 100) << "firing " << i;
  EXPECT_LE(m_Firings.size(), 21u);
  // Where the server repeats the key, holding it steps on.
  if (repeats > 0) {
    EXPECT_GE(m_Firings.size(), 2u) << repeats << " repeats";
  }
  std::printf("Ctrl+B held 2 s: %d key repeats, %zu firings\n", repeats, m_Firings.size());
}

}  // namespace
}  // namespace tarvex
