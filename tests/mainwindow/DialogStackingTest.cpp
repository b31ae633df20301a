// Dialogs opened while editor windows are shown come up on top and focused, parented to the
// window they belong to. Offscreen the tests check the owners and the active window; on an X
// server (TARVEX_TEST_ON_X=1 under Xvfb) they start a window manager and read its stacking order,
// and keep a picture of the delay dialog over a write-file window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/ArtefactPath.h"
#include "support/ChartWindowTest.h"
#include "support/vst/SavedPlugIns.h"
#include "chart/CInsOrDel.h"
#include "chart/CreateSettings.h"
#include "componentwindows/TPlugInEditorForm.h"
#include "componentwindows/TVstForm.h"
#include "devices/CVstSettings.h"
#include "chart/CModifySRate.h"
#include "mainwindow/CIconForms.h"
#include "componentwindows/TComponentForm.h"
#include "componentwindows/TWriteFileForm.h"
#include "mainwindow/CHistoryDialogs.h"
#include "mainwindow/TDurationForm.h"
#include "mainwindow/TFailChangeForm.h"
#include "mainwindow/THelpWindow.h"
#include "mainwindow/TLoopCyclesForm.h"
#include "mainwindow/TMainForm.h"

namespace tarvex {
namespace {

bool OnX() { return QGuiApplication::platformName() == "xcb"; }

// The X windows the window manager stacks, bottom first.
QStringList StackingOrder() {
  QProcess xprop;
  xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
  if (!xprop.waitForFinished(3000)) return {};
  const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
  const int hash = out.indexOf('#');
  if (hash < 0) return {};
  QStringList ids;
  for (const QString& id : out.mid(hash + 1).split(',', Qt::SkipEmptyParts)) ids << QString::number(id.trimmed().toULongLong(nullptr, 16));
  return ids;
}

class DialogStackingTest : public test::ChartWindowTest {
 protected:
  static void SetUpTestSuite() {
    test::GuiTestApp();
    // A real window manager decides the stacking on X; none is needed offscreen.
    if (OnX() && !QStandardPaths::findExecutable("openbox").isEmpty()) {
      s_pWindowManager = new QProcess;
      s_pWindowManager->start("openbox", {});
      s_pWindowManager->waitForStarted(3000);
      QTest::qWait(1000);
    }
  }
  static void TearDownTestSuite() {
    if (s_pWindowManager != nullptr) {
      s_pWindowManager->terminate();
      s_pWindowManager->waitForFinished(3000);
      delete s_pWindowManager;
      s_pWindowManager = nullptr;
    }
  }
  void SetUp() override {
    if (OnX() && s_pWindowManager == nullptr) GTEST_SKIP() << "no window manager (openbox) to stack the windows";
    StartServices();
    InstallHistoryDialogs(MainFormServices());
    ClearHistory();
  }
  void TearDown() override {
    MainFormServices() = CMainFormServices{};
    HistoryState().m_bTimeMode = false;
    ChartWindowTest::TearDown();
  }

  // A generator feeding a write-file at 8 kHz, the main window shown and the write-file's
  // editor window shown over it, active.
  TWriteFileForm* ShowWriteFileWindow() {
    TMainForm& form = StartForm();
    form.show();
    if (OnX()) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    Insert(kSigGen, CLocation(0, 0, 0, 0), 1);
    const CLocation at(0, 0, 0, 0);
    Record(std::make_unique<CModifySRate>(&at, 0, 8000, 0, 0));
    Insert(kWriteFile, CLocation(0, 0, 0, 1), 1);
    Settle();
    const CLocation fileAt(0, 0, 0, 1);
    auto* window = qobject_cast<TWriteFileForm*>(IconForm(TMainForm::GetImageInfo(form.ImageChart()->GetImage(&fileAt))));
    if (window == nullptr) return nullptr;
    window->show();
    window->activateWindow();
    window->raise();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    return window;
  }

  // Runs open, which shows a modal dialog; check sees the dialog once it is active and closes it.
  static void WhileModal(const std::function<void()>& open, const std::function<void(QDialog*)>& check) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || seen) return;
      // Give the window manager its time to map, stack and focus the dialog.
      if (QApplication::activeWindow() != dialog && ++ticks < 100) return;
      seen = true;
      check(dialog);
      if (dialog->isVisible()) dialog->done(QDialog::Rejected);
    });
    poll.start();
    open();
    EXPECT_TRUE(seen) << "no modal dialog came up";
  }

  // The dialog is the active window, owned by owner, and (on X) stacked above every shown
  // editor window.
  static void ExpectOnTop(QDialog* dialog, QWidget* owner) {
    EXPECT_EQ(dialog->parentWidget(), owner) << dialog->windowTitle().toStdString();
    EXPECT_EQ(QApplication::activeWindow(), dialog) << "the dialog is not the focused window";
    if (!OnX()) return;
    const QStringList order = StackingOrder();
    const int dialogAt = order.indexOf(QString::number(dialog->winId()));
    ASSERT_GE(dialogAt, 0) << "the window manager does not list the dialog";
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (qobject_cast<TComponentForm*>(window) == nullptr || !window->isVisible()) continue;
      EXPECT_GT(dialogAt, order.indexOf(QString::number(window->winId())))
            << dialog->windowTitle().toStdString() << " is under the editor window "
            << window->windowTitle().toStdString();
    }
  }

  static inline QProcess* s_pWindowManager = nullptr;
};

// The delay dialog of a change recorded in Time mode from an editor window.
TEST_F(DialogStackingTest, DelayDialogComesUpOverTheEditorWindowItCameFrom) {
  TWriteFileForm* window = ShowWriteFileWindow();
  ASSERT_NE(window, nullptr);
  HistoryState().m_bTimeMode = true;
  WhileModal(
      [&] {
        window->ChnlsCBox->setFocus();
        QTest::keyClick(window->ChnlsCBox, Qt::Key_Down);
        WaitForTarget([] { return HistoryState().m_pChangeToTime == nullptr; });
      },
      [&](QDialog* dialog) {
        auto* delay = qobject_cast<TDurationForm*>(dialog);
        ASSERT_NE(delay, nullptr) << dialog->windowTitle().toStdString();
        ExpectOnTop(dialog, window);
        if (OnX()) {
          QTest::qWait(300);
          const QImage shot = dialog->screen()->grabWindow(0).toImage();
          EXPECT_TRUE(shot.save(QString::fromStdString(test::ArtefactPath("delay-dialog-over-write-file-xvfb.png"))));
        }
        QTest::mouseClick(delay->Button1, Qt::LeftButton);
      });
}

// The save dialog, from the main window's menu, with an editor window shown.
TEST_F(DialogStackingTest, SaveAsComesUpOverTheEditorWindows) {
  ASSERT_NE(ShowWriteFileWindow(), nullptr);
  WhileModal([&] { m_pForm->Saveas1Click(); },
             [&](QDialog* dialog) {
               ASSERT_NE(qobject_cast<QFileDialog*>(dialog), nullptr) << dialog->windowTitle().toStdString();
               ExpectOnTop(dialog, m_pForm.get());
             });
}

// The failure dialog of a component whose editor window is shown belongs to that window.
TEST_F(DialogStackingTest, FailureDialogComesUpOverTheComponentsEditorWindow) {
  TWriteFileForm* window = ShowWriteFileWindow();
  ASSERT_NE(window, nullptr);
  const CLocation at(0, 0, 0, 1);
  CComponent* component = m_pForm->ComponentChart()->GetComponent(&at);
  ASSERT_NE(component, nullptr);
  component->SetErrorText("Cannot open file\n\nno room");
  EngineState().m_FailedComponents.Add(component);
  WhileModal([&] { HandleFailedComponent(*m_pForm, component); },
             [&](QDialog* dialog) {
               ASSERT_NE(qobject_cast<TFailChangeForm*>(dialog), nullptr) << dialog->windowTitle().toStdString();
               ExpectOnTop(dialog, window);
               dialog->done(TFailChangeForm::kIgnore);
             });
}

// Help asked for from the loop's cycles dialog opens in front of the workbench and the dialog,
// and takes the keyboard; closing the dialog leaves the help window open, its frame (title bar
// too) on the screen and off the main window's menu bar.
TEST_F(DialogStackingTest, HelpFromTheLoopCyclesDialogOpensInFront) {
  TMainForm& form = StartForm();
  form.SetHelpFolder(TARVEX_HELP_SOURCE);
  form.move(form.screen()->availableGeometry().topLeft());
  form.show();
  if (OnX()) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  QPointer<THelpWindow> help;
  WhileModal([] { AskLoopCycles(); },
             [&](QDialog* dialog) {
               auto* cycles = qobject_cast<TLoopCyclesForm*>(dialog);
               ASSERT_NE(cycles, nullptr) << dialog->windowTitle().toStdString();
               QTest::mouseClick(cycles->Button3, Qt::LeftButton);
               help = form.findChild<THelpWindow*>();
               if (help == nullptr) help = dialog->findChild<THelpWindow*>();
               ASSERT_NE(help, nullptr);
               ASSERT_TRUE(help->isVisible());
               EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == help.data(); }, 3000))
                   << "the help window does not have the keyboard";
               if (OnX()) {
                 QTest::qWait(300);
                 const QStringList order = StackingOrder();
                 const int helpAt = order.indexOf(QString::number(help->winId()));
                 ASSERT_GE(helpAt, 0) << "the window manager does not list the help window";
                 EXPECT_GT(helpAt, order.indexOf(QString::number(form.winId()))) << "the help is behind the workbench";
                 EXPECT_GT(helpAt, order.indexOf(QString::number(dialog->winId()))) << "the help is behind the dialog";
                 const QImage shot = dialog->screen()->grabWindow(0).toImage();
                 EXPECT_TRUE(shot.save(QString::fromStdString(test::ArtefactPath("help-over-loop-cycles-dialog-xvfb.png"))));
               }
               if (OnX()) {
                 EXPECT_TRUE(QTest::qWaitFor([&] { return help->frameGeometry() != help->geometry(); }, 3000)) << "no frame";
               }
               cycles->Edit1->setText("2");
               QTest::mouseClick(cycles->Button1, Qt::LeftButton);
             });
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->isVisible()) << "closing the dialog closed the help";
  if (OnX()) {
    QTest::qWait(300);  // the window manager frames the window given back to the workbench
    EXPECT_TRUE(QTest::qWaitFor([&] { return help->frameGeometry() != help->geometry(); }, 3000)) << "no frame";
  }
  const QRect frame = help->frameGeometry();
  const QRect menu(form.MenuToolBar->mapToGlobal(QPoint(0, 0)), form.MenuToolBar->size());
  EXPECT_TRUE(form.screen()->availableGeometry().contains(frame))
      << "the help's frame stands at " << frame.x() << "," << frame.y() << " off the screen";
  EXPECT_FALSE(frame.intersects(menu)) << "the help stands over the menu bar";
}

// A plug-in's own editor, shown as a chart of a generator into the plug-in is made, stands as the
// editor windows do (X server with a window manager only): above the main window, also once the
// main window is activated again, beside its plug-in window (whose pages stay within reach), on
// the screen and off the bars. Our test plug-in's editor, then Debian's where installed.
class PlugInEditorStackingTest : public DialogStackingTest, public ::testing::WithParamInterface<test::SavedPlugIn> {
 protected:
  // The plug-in editor window shown, or null.
  static QWidget* ShownEditor() {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (dynamic_cast<CPlugInEditorWindow*>(top) != nullptr && top->isVisible()) return top;
    return nullptr;
  }
  // Whether the window manager stacks `upper` above `lower`.
  static bool Above(const QWidget* upper, const QWidget* lower) {
    const QStringList order = StackingOrder();
    const int at = order.indexOf(QString::number(upper->winId()));
    return at >= 0 && at > order.indexOf(QString::number(lower->winId()));
  }
};

TEST_P(PlugInEditorStackingTest, TheEditorStandsAboveTheMainWindowBesideItsPlugInWindow) {
  if (!OnX()) GTEST_SKIP() << kNoPlugInEditorMessage;
  if (!std::filesystem::exists(GetParam().path)) GTEST_SKIP() << GetParam().path << " is not installed";
#if defined(__SANITIZE_ADDRESS__)
  // An installed plug-in's editor loads and unloads graphics libraries of its own, whose
  // allocations the leak checker then finds in no module it can name or pass over.
  if (std::string(GetParam().path) != TEST_PLUGIN_EDITOR) GTEST_SKIP() << "an installed editor under the leak checker";
#endif
  test::KeepMapped(GetParam().path);
  Devices().PlugInEditorVisible.store(true);
  TMainForm& form = StartForm();
  const QRect screen = form.screen()->availableGeometry();
  form.resize(900, 560);
  form.move(screen.topLeft());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const CLocation generatorAt(0, 0, 0, 0);
  Insert(kSigGen, generatorAt, 1);
  Record(std::make_unique<CModifySRate>(&generatorAt, 0, 44100, 0, 0));
  SetCurrentCompType(kVst);
  std::unique_ptr<CSettings> settings = CreateSettings(kVst);
  std::strcpy(static_cast<CVstSettings*>(settings.get())->m_VstFileName, GetParam().path);
  Record(std::make_unique<CInsOrDel>(kVst, std::move(settings), CLocation(0, 0, 0, 1), false, 0, 2, false, 0));
  Settle();
  QWidget* editor = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = ShownEditor()) != nullptr && editor->frameGeometry() != editor->geometry(); },
                              10000))
      << "no framed editor";
  QTest::qWait(300);
  Settle();
  const CLocation plugInAt(0, 0, 0, 1);
  auto* plugInWindow = qobject_cast<TVstForm*>(IconForm(TMainForm::GetImageInfo(form.ImageChart()->GetImage(&plugInAt))));
  ASSERT_NE(plugInWindow, nullptr);
  const QRect frame = editor->frameGeometry();
  EXPECT_FALSE(frame.intersects(plugInWindow->frameGeometry()))
      << "the plug-in window at " << plugInWindow->frameGeometry().x() << "," << plugInWindow->frameGeometry().y()
      << " is covered by the editor at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  EXPECT_TRUE(screen.contains(frame)) << "the editor's frame stands at " << frame.x() << "," << frame.y() << " "
                                      << frame.width() << "x" << frame.height();
  EXPECT_FALSE(frame.intersects(QRect(form.MenuToolBar->mapToGlobal(QPoint(0, 0)), form.MenuToolBar->size())));
  EXPECT_TRUE(Above(editor, &form)) << "the editor is behind the main window";
  EXPECT_TRUE(Above(editor, plugInWindow)) << "the editor is behind its plug-in window";
  // A click on the main window activates and raises it.
  form.raise();
  form.activateWindow();
  QTest::qWait(300);
  EXPECT_TRUE(Above(editor, &form)) << "the editor went behind the main window";
}

INSTANTIATE_TEST_SUITE_P(PlugIns, PlugInEditorStackingTest,
                         ::testing::Values(test::SavedPlugIn{"TestPlugIn", TEST_PLUGIN_EDITOR},
                                           test::SavedPlugIn{"MVerb", "/usr/lib/vst/MVerb-vst.so"}),
                         test::SavedPlugInName);

}  // namespace
}  // namespace tarvex
