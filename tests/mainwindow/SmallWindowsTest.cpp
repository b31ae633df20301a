// The small dialogs and the small custom controls.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/GuiTestApp.h"
#include "chart/CChange.h"
#include "widgets/TBevelWithCanvas.h"
#include "widgets/TDrawingPanel.h"
#include "mainwindow/TAboutBox.h"
#include "mainwindow/TMainForm.h"
#include "componentwindows/TOverWriteForm.h"
#include "mainwindow/TSaveChartDialog.h"

namespace tarvex {
namespace {

class SmallWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::GuiTestApp(); }
};

// Runs a dialog modally and types a key into it once it is up; returns its result.
int ExecWithKey(QDialog& dialog, Qt::Key key) {
  QTimer::singleShot(0, &dialog, [&dialog, key] {
    QWidget* target = dialog.focusWidget() != nullptr ? dialog.focusWidget() : &dialog;
    QTest::keyClick(target, key);
  });
  return dialog.exec();
}

TEST_F(SmallWindowsTest, SaveQuestionAnswersByKeysAndButtons) {
  struct Case {
    Qt::Key key;
    int result;
  };
  for (const Case& c : {Case{Qt::Key_Escape, 2}, Case{Qt::Key_Return, 6}}) {
    TSaveChartDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Chart has changed");
    EXPECT_EQ(ExecWithKey(dialog, c.key), c.result) << c.key;
  }
  const std::pair<QPushButton* TSaveChartDialog::*, int> buttons[] = {
      {&TSaveChartDialog::OKBtn, 6}, {&TSaveChartDialog::Button1, 7}, {&TSaveChartDialog::CancelBtn, 2}};
  for (const auto& [button, result] : buttons) {
    TSaveChartDialog dialog(nullptr);
    QTimer::singleShot(0, &dialog, [&dialog, b = button] { (dialog.*b)->click(); });
    EXPECT_EQ(dialog.exec(), result);
  }
}

TEST_F(SmallWindowsTest, OverWriteWarningAnswersAndLetsHoldKeysThrough) {
  TMainForm mainForm;  // its hooks see every key of the program
  TOverWriteForm form(&mainForm);
  EXPECT_EQ(form.windowTitle(), "");
  EXPECT_EQ(form.Label2->text(), "Because of this, the file cannot  be appended.");
  QTimer::singleShot(0, &form, [&form] {
    // F5 held while the warning is open pauses, as in the main window.
    QTest::keyPress(form.O_WButton, Qt::Key_F5);
    EXPECT_TRUE(HistoryState().m_bPauseHold.load());
    QTest::keyRelease(form.O_WButton, Qt::Key_F5);
    form.O_WButton->click();
  });
  EXPECT_EQ(form.exec(), 1);
  EXPECT_FALSE(HistoryState().m_bPauseHold.load());
  TOverWriteForm cancelled(nullptr);
  EXPECT_EQ(ExecWithKey(cancelled, Qt::Key_Escape), 2);
}

TEST_F(SmallWindowsTest, AboutBoxShowsProductAndVersion) {
  TMainForm form;
  std::string product, version, caption;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle().toStdString();
    product = box->ProductNameLabel->text().toStdString();
    version = box->VersionLabel->text().toStdString();
    box->OKButton->click();
  });
  form.About1Click();
  EXPECT_EQ(caption, "About Tarvex");
  EXPECT_EQ(product, "Tarvex");
  EXPECT_EQ(version, "2.1");
}

// Sends the mouse entering and leaving a control.
void EnterAndLeave(QWidget& control) {
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(&control, &enter);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&control, &leave);
}

TEST_F(SmallWindowsTest, BetterBevelDrawsItsHandlerOverItselfAndKeepsEnterLeaveToItself) {
  QWidget parent;
  TBetterBevel bevel(&parent);
  bevel.setGeometry(0, 0, 40, 30);
  parent.show();
  const QColor face = bevel.Snapshot().pixelColor(20, 20);
  bevel.OnPaint = [&bevel] {
    TCanvas& canvas = bevel.Canvas();
    canvas.SetPenColor(RGB(255, 0, 0));
    canvas.SetBrushColor(RGB(255, 0, 0));
    canvas.Rectangle(0, 0, 3, 3);
  };
  bevel.Repaint();
  const QImage shot = bevel.Snapshot();
  EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::red)) << "the handler draws over the bevel's own face";
  EXPECT_EQ(shot.pixelColor(20, 20), face);

  std::vector<std::string> events;
  bevel.OnMouseEnter = [&events, &bevel](QObject* sender) { events.push_back(sender == &bevel ? "enter" : "?"); };
  bevel.OnMouseLeave = [&events](QObject*) { events.push_back("leave"); };
  EnterAndLeave(bevel);
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(SmallWindowsTest, DrawingPanelPaintsItsHandlerAfterBackgroundAndBorder) {
  TDrawingPanel panel(nullptr, RGB(255, 255, 255));
  panel.resize(60, 40);
  std::vector<std::string> events;
  panel.OnPaint = [&panel] {
    QPainter p(&panel);
    p.fillRect(0, 0, 3, 3, Qt::blue);       // over the border
    p.fillRect(20, 20, 3, 3, Qt::green);    // over the background
  };
  panel.OnMouseEnter = [&events](QObject*) { events.push_back("enter"); };
  panel.OnMouseLeave = [&events](QObject*) { events.push_back("leave"); };
  panel.show();
  const QImage image = panel.grab().toImage();
  EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(21, 21), QColor(Qt::green));
  EXPECT_EQ(image.pixelColor(40, 30), QColor(Qt::white));
  EnterAndLeave(panel);
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave"}));
}

}  // namespace
}  // namespace tarvex
