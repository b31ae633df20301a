// Pictures of the amplify window in its linear and logarithmic forms and of the MIDI-learn
// dialog, left in the artefacts folder: offscreen as rendered by the window, and under Xvfb as
// read back from the X server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "support/ArtefactPath.h"
#include "chart/CHistory.h"
#include "chart/CVolSettings.h"
#include "componentwindows/ComponentFormFactory.h"
#include "componentwindows/TVolumeForm.h"
#include "componentwindows/TVolume_Form.h"
#include "componentwindows/TWaitForMidiCC_Form.h"
#include "devices/CMidiIn.h"

namespace tarvex {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_componentwindows_shots";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    return new QApplication(argc, argv);
  }();
  return *app;
}

bool OnX() { return QGuiApplication::platformName() == "xcb"; }

// The window as a person sees it: from the X server under Xvfb, else the window's own rendering.
QImage Picture(QWidget* window) {
  if (!OnX()) return window->grab().toImage();
  QTest::qWait(200);
  return window->screen()->grabWindow(0, window->x(), window->y(), window->frameGeometry().width(),
                                      window->frameGeometry().height()).toImage();
}

void Save(const QImage& image, const char* name) {
  const std::string file = test::PicturePath(name);
  ASSERT_TRUE(image.save(QString::fromStdString(file))) << file;
}

TEST(EditorWindowShots, AmplifyWindowBothFormsAndMidiLearnDialog) {
  App();
  ClearHistory();
  SetCurrentCompType(19);
  auto settings = std::make_unique<CVolSettings>();
  settings->m_Level = 80.0f;
  CLocation location(0, 0, 0, 0);
  auto* form = static_cast<TVolumeForm*>(CreateComponentForm(nullptr, 19));
  form->AttachToIcon(nullptr, settings.get(), &location, nullptr, nullptr, 6, 80, 80);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  TVolume_Form* page = form->LevelPage();
  // A slider on a controller, as it looks with its MIDI range.
  CMidiControlInfo cc;
  cc.m_Status = 0xB0;
  cc.m_Controller = 7;
  cc.m_Min = 20;
  cc.m_Max = 160;
  form->ApplyMidiAssignment(&cc, page->LevelMyTBar->m_InfoIndex, 0,
                            CModMidi::kController | CModMidi::kMin | CModMidi::kMax);
  const QImage linear = Picture(form);
  EXPECT_FALSE(page->LogMinUpDown->isVisible());
  Save(linear, "amplify-window-linear");

  QTest::mouseClick(page->LogChBox, Qt::LeftButton);
  ASSERT_TRUE(settings->m_bLogScale);
  EXPECT_TRUE(page->LogMinUpDown->isVisible());
  const QImage log = Picture(form);
  EXPECT_NE(log, linear);
  Save(log, "amplify-window-log");

  QImage dialogShot;
  QTimer::singleShot(300, [&] {
    auto* dialog = qobject_cast<TWaitForMidiCC_Form*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialogShot = Picture(dialog);
    dialog->reject();
  });
  TMyTrackBar* slider = page->LevelMyTBar;
  QTest::mousePress(slider, Qt::RightButton, Qt::NoModifier, slider->rect().center());
  ASSERT_FALSE(dialogShot.isNull());
  Save(dialogShot, "midi-learn-dialog");

  form->m_bHideOnClose = false;
  delete form;
  delete Devices().CurrentMidiIn.load();
  ClearHistory();
}

}  // namespace
}  // namespace tarvex
