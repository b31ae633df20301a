#include <QApplication>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "dsp/COscilloscope.h"
#include "dsp/CSpec.h"
#include "dsp/TDisplayThread.h"
#include "mainwindow/CMainDisplays.h"
#include "mainwindow/CTimerPace.h"
#include "mainwindow/TCursorForm.h"
#include "mainwindow/TGraphForm.h"
#include "mainwindow/TMainForm.h"
#include "mainwindow/TScopeForm.h"
#include "mainwindow/TSpecForm.h"
#include "platform/draw/EDDError.h"
#include "platform/gui/TMessageBox.h"
#include "support/ArtefactPath.h"

namespace tarvex {
namespace {

using test::ArtefactPath;

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_mainwindow_displays";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Offscreen unless a display platform is asked for (screenshots under Xvfb use xcb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The main window keeps its folders and recent files in the settings: a folder of the test's own.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Feeds both displays as the engine does: channel 1 at half the level of channel 0.
void FeedSine(CGraphFeed& a, CGraphFeed& b, int rate, int frames, double freq, double amplitude, int& t) {
  for (int i = 0; i < frames; ++i, ++t) {
    const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * t / rate));
    a.PutFrame(v, 0.5f * v);
    b.PutFrame(v, 0.5f * v);
  }
}

// Both windows side by side in a host widget, with their graphs made as at start-up.
struct Windows {
  struct AppFirst {
    AppFirst() { App(); }
  } appFirst;
  QWidget host;
  QWidget* scopePanel;
  QWidget* specPanel;
  TScopeForm* scope;
  TSpecForm* spec;
  Windows() {
    host.resize(900, 300);
    scopePanel = new QWidget(&host);
    specPanel = new QWidget(&host);
    scopePanel->setGeometry(0, 0, 450, 300);
    specPanel->setGeometry(450, 0, 450, 300);
    scope = new TScopeForm(scopePanel);
    spec = new TSpecForm(specPanel);
    scope->setGeometry(0, 0, 450, 300);
    spec->setGeometry(0, 0, 450, 300);
    host.show();
    scope->GetGraph();
    spec->GetGraph();
  }
  // One display cycle of both graphs, with the paints they ask for.
  void Cycle() {
    for (CGraph* g : {static_cast<CGraph*>(scope->Scope()), static_cast<CGraph*>(spec->Spec())})
      if (g->Update()) g->SyncPaint();
    QApplication::processEvents();
  }
};

// Both windows made afresh at each scale of the standard font, which is restored afterwards.
void AtFontScales(std::initializer_list<double> scales, const std::function<void(double, Windows&)>& check) {
  App();
  const QFont standard = QApplication::font();
  for (const double scale : scales) {
    SCOPED_TRACE(scale);
    QFont large = standard;
    large.setPointSizeF(standard.pointSizeF() * scale);
    QApplication::setFont(large);
    {
      Windows w;
      QApplication::processEvents();
      check(scale, w);
    }
    QApplication::setFont(standard);
  }
}

TEST(DisplayWindowsTest, InitialControlsAndGraphSettings) {
  Windows w;
  EXPECT_EQ(w.scope->MyTimeScaleCBox->currentText(), "1");
  EXPECT_EQ(w.scope->MyVertCBox->currentText(), "1");
  EXPECT_EQ(w.scope->MyTrigModeCBox->currentText(), "continuous");
  EXPECT_EQ(w.scope->MyTrigPosCBox->currentText(), "Centre");
  EXPECT_EQ(w.scope->MyTrigChnlCBox->currentText(), "1");
  EXPECT_EQ(w.scope->MyTrigEdgeCBox->currentText(), "pos");
  EXPECT_EQ(w.scope->UpDown1->Position, 10);
  EXPECT_EQ(w.spec->MyBLCBox->currentText(), "512");
  EXPECT_EQ(w.spec->MyWndwCBox->currentText(), "Hanning");
  EXPECT_EQ(w.spec->X_LogLinCBox->currentText(), "lin");
  EXPECT_EQ(w.spec->Y_LogLinCBox->currentText(), "log");
  EXPECT_FALSE(w.spec->LogX_MinUpDown->isVisibleTo(w.spec));
  // The oscilloscope has its five divisions from the start, so the display thread updates it.
  EXPECT_EQ(w.scope->Scope()->Active().m_XDivisions, 5);
  EXPECT_FLOAT_EQ(w.scope->Scope()->Requested().m_VertGain, 0.5f);
}

// Every caption and combo box of both windows shows its whole text, and no two of them cover each
// other, at the standard font and at a font twice as large (as a person sees at twice the scale).
TEST(DisplayWindowsTest, ControlsFitTheirTextAtAnyFontSize) {
  AtFontScales({1.0, 2.0}, [](double scale, Windows& w) {
    for (QWidget* form : {static_cast<QWidget*>(w.scope), static_cast<QWidget*>(w.spec)}) {
      std::vector<std::pair<QWidget*, QRect>> shown;
      for (QWidget* c : form->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(form)) continue;
        if (!qobject_cast<QLabel*>(c) && !qobject_cast<QComboBox*>(c) && !qobject_cast<QCheckBox*>(c) &&
            !qobject_cast<QPushButton*>(c))
          continue;
        const QFontMetrics fm(c->font());
        QString text;
        if (auto* l = qobject_cast<QLabel*>(c)) text = l->text();
        if (auto* b = qobject_cast<QComboBox*>(c))
          for (int i = 0; i < b->count(); ++i)
            if (fm.horizontalAdvance(b->itemText(i)) > fm.horizontalAdvance(text)) text = b->itemText(i);
        if (auto* b = qobject_cast<QAbstractButton*>(c)) text = b->text();
        // Buttons may be squeezed by a narrow window; captions and boxes keep their text.
        if (!qobject_cast<QPushButton*>(c)) {
          EXPECT_GE(c->width(), fm.horizontalAdvance(text)) << text.toStdString();
        }
        EXPECT_GE(c->height(), fm.height()) << text.toStdString();
        // Wholly in view: not cut by its row, nor by the window's right edge.
        EXPECT_EQ(c->visibleRegion().boundingRect(), c->rect()) << text.toStdString() << " is cut off";
        shown.emplace_back(c, QRect(c->mapTo(form, QPoint(0, 0)), c->size()));
      }
      EXPECT_GT(shown.size(), 5u);
      if (scale > 1.0) w.host.grab().save(QString::fromStdString(ArtefactPath("display-windows-large-font.png")));
      for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
          EXPECT_FALSE(shown[i].second.intersects(shown[j].second))
              << shown[i].first->metaObject()->className() << " and " << shown[j].first->metaObject()->className();
    }
  });
}

// Every button of both windows gets the whole width its caption asks for, in full view, in the
// windows' 450 pixels at the standard font and at larger ones: the rows wrap rather than squeezing
// "adjust cursor" or running past the window's edge. At double size both windows are kept as pictures.
TEST(DisplayWindowsTest, ButtonsKeepTheirCaptionsWidthAtAnyFontSize) {
  AtFontScales({1.0, 1.5, 2.0, 2.5}, [](double scale, Windows& w) {
    for (TGraphForm* form : {static_cast<TGraphForm*>(w.scope), static_cast<TGraphForm*>(w.spec)}) {
      SCOPED_TRACE(form->metaObject()->className());
      const auto buttons = form->findChildren<QPushButton*>();
      ASSERT_FALSE(buttons.isEmpty());
      for (QPushButton* b : buttons) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_GE(b->width(), b->sizeHint().width());
        EXPECT_EQ(b->visibleRegion().boundingRect(), b->rect()) << "cut off";
      }
    }
    // The graph keeps room below the rows.
    EXPECT_GT(w.spec->SpecDrawingPanel->height(), 20);
    if (scale == 2.0) {
      EXPECT_TRUE(w.spec->grab().save(QString::fromStdString(test::PicturePath("spectrum-double-font"))));
      EXPECT_TRUE(w.scope->grab().save(QString::fromStdString(test::PicturePath("oscilloscope-double-font"))));
    }
  });
}

TEST(DisplayWindowsTest, ScopeControlsRequestSettings) {
  Windows w;
  COscilloscope& g = *w.scope->Scope();
  g.RequestSampleRate(44100);
  w.Cycle();
  struct Case {
    const char* text;
    int block;
  } cases[] = {{"1", 221}, {"0.05", 12}, {"10", 2206}};
  for (const Case& c : cases) {
    SelectComboItemByText(w.scope->MyTimeScaleCBox, c.text);
    w.scope->MyTimeScaleCBoxClick();
    EXPECT_EQ(g.Requested().m_BlockLength, c.block) << c.text;
  }
  // The up arrows at "10" and the down arrows at the first item do nothing.
  const auto up = TEnterLeaveUpDown::TUDBtnType::btNext, down = TEnterLeaveUpDown::TUDBtnType::btPrev;
  w.scope->TimeScaleUpDownClick(up);
  EXPECT_EQ(w.scope->MyTimeScaleCBox->currentText(), "10");
  SelectComboItemByText(w.scope->MyVertCBox, "0.1");
  w.scope->VertUpDownClick(down);
  EXPECT_EQ(w.scope->MyVertCBox->currentText(), "0.1");
  w.scope->VertUpDownClick(up);
  EXPECT_EQ(w.scope->MyVertCBox->currentText(), "0.2");
  EXPECT_FLOAT_EQ(g.Requested().m_VertGain, 0.1f);
  // Trigger level: eight steps up from 10 reach 50 and stop; ten down from there give 0.
  for (int i = 0; i < 12; ++i) w.scope->UpDown1->Press(up);
  EXPECT_EQ(g.RequestedTrigger().m_Level, 50);
  EXPECT_EQ(w.scope->UpDown1->Position, 50);
  for (int i = 0; i < 10; ++i) w.scope->UpDown1->Press(down);
  EXPECT_EQ(g.RequestedTrigger().m_Level, 0);
  // Double clicks switch the edge and act at once.
  w.scope->MyTrigEdgeCBoxDblClick();
  EXPECT_FALSE(g.RequestedTrigger().m_bPosEdge);
  w.scope->MyTrigEdgeCBoxDblClick();
  EXPECT_TRUE(g.RequestedTrigger().m_bPosEdge);
  SelectComboItemByText(w.scope->MyTrigModeCBox, "re-trig");
  w.scope->MyTrigModeCBoxClick();
  EXPECT_EQ(g.RequestedTrigger().m_Mode, TrigMode::ReTrigger);
  SelectComboItemByText(w.scope->MyTrigPosCBox, "Right");
  w.scope->MyTrigPosCBoxClick();
  EXPECT_EQ(g.Requested().m_TrigPosition, TrigPosition::Right);
}

// Every item of the time base at 48 kHz asks for five divisions of samples and one more.
TEST(DisplayWindowsTest, TimeBaseBlockLengthsAt48kHz) {
  Windows w;
  COscilloscope& g = *w.scope->Scope();
  g.RequestSampleRate(48000);
  w.Cycle();
  const struct {
    const char* text;
    int block;
  } rows[] = {{"0.05", 13}, {"0.1", 25}, {"0.2", 49}, {"0.5", 121}, {"1", 241}, {"2", 481}, {"5", 1201}, {"10", 2401}};
  for (const auto& r : rows) {
    SelectComboItemByText(w.scope->MyTimeScaleCBox, r.text);
    w.scope->MyTimeScaleCBoxClick();
    EXPECT_EQ(g.Requested().m_BlockLength, r.block) << r.text;
  }
}

// A window shape chosen in the spectrum window reaches the transform at the graph's next update.
TEST(DisplayWindowsTest, AWindowShapeChoiceReachesTheTransform) {
  Windows w;
  CSpec& g = *w.spec->Spec();
  g.RequestSampleRate(44100);
  w.Cycle();
  w.Cycle();
  ASSERT_NE(g.Fft(), nullptr);
  const struct {
    const char* text;
    WindowType type;
    double mean;  // of the window's coefficients
  } rows[] = {{"Flat", WindowType::Flat, 1.0},
              {"Blackman", WindowType::Blackman, 0.42},
              {"Hamming", WindowType::Hamming, 0.54},
              {"Hanning", WindowType::Hanning, 0.5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    SelectComboItemByText(w.spec->MyWndwCBox, r.text);
    w.spec->MyWndwCBoxClick();
    for (int i = 0; i < 9000; ++i) g.PutFrame(0.0f, 0.0f);  // the samples that make the next update due
    w.Cycle();
    std::lock_guard<std::recursive_mutex> lock(g.GraphLock());
    EXPECT_EQ(g.ActiveWindowType(), r.type);
    EXPECT_EQ(g.Fft()->GetWindowType(), r.type);
    EXPECT_NEAR(g.Fft()->WindowMean(), r.mean, 0.01);
  }
}

TEST(DisplayWindowsTest, SpectrumControls) {
  Windows w;
  CSpec& g = *w.spec->Spec();
  // Before any rate is known a length is requested without dividing by zero.
  SelectComboItemByText(w.spec->MyBLCBox, "32768");
  w.spec->MyBLCBoxClick();
  EXPECT_EQ(g.Requested().m_BlockLength, 32768);
  // At 6000 Hz the graph halves the block to fit its ring and the window shows it once.
  g.RequestSampleRate(6000);
  w.Cycle();
  EXPECT_EQ(g.Active().m_BlockLength, 16384);
  w.spec->RefreshFromGraph();
  EXPECT_EQ(w.spec->MyBLCBox->currentText(), "16384");
  // 32768 is five seconds at 6000 Hz: refused, the box shows the active length again.
  SelectComboItemByText(w.spec->MyBLCBox, "32768");
  w.spec->MyBLCBoxClick();
  EXPECT_EQ(w.spec->MyBLCBox->currentText(), "16384");
  EXPECT_EQ(g.Requested().m_BlockLength, 16384);
  SelectComboItemByText(w.spec->MyBLCBox, "8192");
  w.spec->MyBLCBoxClick();
  EXPECT_EQ(g.Requested().m_BlockLength, 8192);
  // Y lin hides the minimum up-down; back to log resets 0 to -120 dB.
  SelectComboItemByText(w.spec->Y_LogLinCBox, "lin");
  w.spec->Y_LogLinCBoxClick();
  EXPECT_FALSE(w.spec->LogY_Min->isVisibleTo(w.spec));
  EXPECT_FALSE(g.Requested().m_bYLog);
  w.spec->Y_LogLinCBoxDblClick();
  EXPECT_TRUE(g.Requested().m_bYLog);
  EXPECT_EQ(g.Requested().m_LogMin, -120);
  // X log shows the X-start up-down, whose steps give 1, 4, 16 and 64 Hz.
  w.spec->X_LogLinCBoxDblClick();
  EXPECT_EQ(w.spec->X_LogLinCBox->currentText(), "log");
  EXPECT_TRUE(w.spec->LogX_MinUpDown->isVisibleTo(w.spec));
  const auto up = TEnterLeaveUpDown::TUDBtnType::btNext, down = TEnterLeaveUpDown::TUDBtnType::btPrev;
  w.spec->LogX_MinUpDown->Press(down);
  EXPECT_FLOAT_EQ(g.Requested().m_XStart, 1.0f);
  for (float expect : {4.0f, 16.0f, 64.0f, 64.0f}) {
    w.spec->LogX_MinUpDown->Press(up);
    EXPECT_FLOAT_EQ(g.Requested().m_XStart, expect);
  }
  // A refused narrowing puts the up-down back.
  g.ModifyRequested([](GraphSettings& s) {
    s.m_LogMax = 0;
    s.m_LogMin = -20;
  });
  w.spec->LogY_Max->Press(down);
  EXPECT_EQ(w.spec->LogY_Max->Position, 0);
}

TEST(DisplayWindowsTest, HoveringWidensAComboBoxAndLeavingNarrowsIt) {
  Windows w;
  TMyComboBox* box = w.scope->MyVertCBox;
  const int narrow = box->width();
  w.scope->CBoxOrLabelMouseEnter(w.scope->VertUpDown);  // the follower stands for its combo box
  w.scope->UpdateControlPanels();
  EXPECT_EQ(box->Style(), TMyComboBox::TStyle::csDropDown);
  EXPECT_EQ(box->width(), narrow + 20);
  EXPECT_TRUE(w.scope->MyVertLabel->text().isEmpty());
  w.scope->CBoxOrLabelMouseLeave(w.scope->MyVertLabel);
  w.scope->UpdateControlPanels();
  EXPECT_EQ(box->Style(), TMyComboBox::TStyle::csSimple);
  EXPECT_EQ(box->width(), narrow);
  EXPECT_EQ(w.scope->MyVertLabel->text(), "ampl. ");
  // The channel label does not widen its combo box.
  EXPECT_EQ(w.scope->MyTrigChnlLabel->OnMouseEnter, nullptr);
}

TEST(DisplayWindowsTest, PausedPanelRepaintsItsStoredTracesOnce) {
  Windows w;
  COscilloscope& g = *w.scope->Scope();
  g.RequestSampleRate(44100);
  int t = 0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    FeedSine(g, *w.spec->Spec(), 44100, 9000, 1000.0, 0.5, t);
    w.Cycle();
  }
  w.scope->OscPauseCheckBox->click();
  EXPECT_TRUE(g.Paused());
  int paints = 0;
  w.scope->OscDrawingPanel->OnPaint = [&] {
    ++paints;
    w.scope->DrawingPanelPaint();
  };
  w.scope->OscDrawingPanel->update();
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_GE(paints, 1);
  EXPECT_LE(paints, 2);  // the redrawn frame does not ask for yet another paint
  // The stored traces are on the panel.
  const QImage frame = w.scope->OscDrawingPanel->Frame();
  const TPoint p = g.Points(0)[g.ShownCount() / 3];
  EXPECT_EQ(frame.pixel(p.x, p.y) & 0xffffff, 0xff0000u);
}

TEST(DisplayWindowsTest, CursorWindowsWriteIntoTheirGraphs) {
  Windows w;
  CSpec& g = *w.spec->Spec();
  g.RequestSampleRate(32000);
  w.Cycle();
  w.spec->CursorButton->click();
  TCursorForm* form = w.spec->CursorForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), " Cursor for spectrum analyser");
  EXPECT_FALSE(w.spec->CursorButton->isEnabled()) << "the opener waits for the window";
  EXPECT_TRUE(form->TotalYCheckBox->isVisibleTo(form));
  EXPECT_TRUE(form->X_CoordCheckBox->isChecked());
  EXPECT_TRUE(form->MaxRadioButton->isChecked());
  EXPECT_FALSE(form->LargeStepUpDown->isEnabled());
  EXPECT_FALSE(form->ModX_Button->isEnabled());
  EXPECT_EQ(form->XcoordUnitsLabel->text(), "Hz");
  form->SetValueRadioBtn->click();
  EXPECT_EQ(g.CursorMode(), 2);
  EXPECT_TRUE(form->ModX_Button->isEnabled());

  // Typed values: only plain decimals move the cursor.
  struct Typed {
    const char* text;
    float x;
  } typed[] = {{"2000", 2000.0f}, {"2 kHz", 2000.0f}, {"3e3", 2000.0f}, {"3000.", 2000.0f},
               {"-", 2000.0f},    {"", 2000.0f},      {"30.0.0", 2000.0f}, {"000000000000000003000", 2000.0f},
               {"3000.0", 3000.0f}};
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.text);
    form->ModX_Button->click();  // shows the box with the cursor's value
    ASSERT_TRUE(form->Edit1->isVisibleTo(form));
    form->Edit1->setText(t.text);
    QTest::keyClick(form->Edit1, Qt::Key_Return);
    EXPECT_FALSE(form->Edit1->isVisibleTo(form));
    EXPECT_FLOAT_EQ(g.CursorX(0), t.x);  // bins of 62.5 Hz at 32000 Hz
  }
  EXPECT_EQ(TCursorForm::ParseValue("12345678901234567.5"), 12345678901234567.5f);
  EXPECT_EQ(TCursorForm::ParseValue("123456789012345678.5"), TCursorForm::kNotANumber);
  EXPECT_EQ(TCursorForm::ParseValue("-0.25"), -0.25f);
  EXPECT_EQ(TCursorForm::ParseValue("-.5"), -0.5f);
  EXPECT_EQ(TCursorForm::ParseValue("1.5-"), TCursorForm::kNotANumber);
  EXPECT_EQ(TCursorForm::ParseValue(QString(5000, '9')), TCursorForm::kNotANumber);

  form->LargeStepUpDown->Press(TEnterLeaveUpDown::TUDBtnType::btNext);
  EXPECT_FLOAT_EQ(g.CursorX(0), 4000.0f);
  // The small step moves one point, and never past the first or the last visible point.
  const std::int32_t at = g.CursorIndex(0);
  form->SmallStepUpDown->Press(TEnterLeaveUpDown::TUDBtnType::btNext);
  EXPECT_EQ(g.CursorIndex(0), at + 1);
  EXPECT_FLOAT_EQ(g.CursorX(0), 4062.5f);
  form->ModX_Button->click();
  form->Edit1->setText("0");
  form->ModX_Button->click();  // hides the box and applies it
  form->SmallStepUpDown->Press(TEnterLeaveUpDown::TUDBtnType::btPrev);
  EXPECT_FLOAT_EQ(g.CursorX(0), 0.0f);
  const std::int32_t first = g.CursorIndex(0);
  form->Edit1->setText("1000000");
  QTest::keyClick(form->Edit1, Qt::Key_Return);
  const std::int32_t last = g.CursorIndex(0);
  form->SmallStepUpDown->Press(TEnterLeaveUpDown::TUDBtnType::btNext);
  EXPECT_EQ(g.CursorIndex(0), last);
  EXPECT_GT(last, first);
  EXPECT_FLOAT_EQ(g.CursorX(0), 16000.0f) << "the highest frequency shown";

  form->TotalYCheckBox->click();
  EXPECT_FALSE(g.ShowTotal());
  form->ComboBox1->setCurrentIndex(1);
  emit form->ComboBox1->activated(1);
  EXPECT_EQ(g.CursorChannel(), 1);
  form->MaxRadioButton->click();
  EXPECT_EQ(g.CursorMode(), 1);
  EXPECT_FALSE(form->SmallStepUpDown->isEnabled());
  // Closing it gives the opener back.
  form->close();
  QApplication::processEvents();
  EXPECT_TRUE(w.spec->CursorButton->isEnabled());
  EXPECT_EQ(w.spec->CursorForm(), nullptr);
  // Hiding the spectrum closes its cursor window.
  w.spec->CursorButton->click();
  w.spec->SetVisible(false);
  QApplication::processEvents();
  EXPECT_EQ(w.spec->CursorForm(), nullptr);
  // The oscilloscope's cursor window has no total line.
  w.scope->CursorButton->click();
  ASSERT_NE(w.scope->CursorForm(), nullptr);
  EXPECT_FALSE(w.scope->CursorForm()->TotalYCheckBox->isVisibleTo(w.scope->CursorForm()));
  EXPECT_EQ(w.scope->CursorForm()->XcoordUnitsLabel->text(), "mS");
  EXPECT_EQ(w.scope->CursorForm()->XcoordDescrLabel->text(), "(time)");
}

// The oscilloscope's cursor window opens at the right of the main window, 80 pixels in from its
// edge, and the spectrum's at the left, 100 pixels in; both 30 pixels below its top.
TEST(DisplayWindowsTest, CursorWindowsOpenOnTheirOwnSides) {
  Windows w;
  struct Row {
    TGraphForm* window;
    QPushButton* button;
    bool left;
  } rows[] = {{w.scope, w.scope->CursorButton, false}, {w.spec, w.spec->CursorButton, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.window->metaObject()->className());
    r.button->click();
    TCursorForm* form = r.window->CursorForm();
    ASSERT_NE(form, nullptr);
    const int left = r.left ? 100 : w.host.width() - form->width() - 80;
    EXPECT_EQ(form->pos(), w.host.mapToGlobal(QPoint(left, 30)));
    form->close();
    QApplication::processEvents();
  }
}

// A middle level label of the spectrum that cannot be drawn shows an empty message box, once the
// drawing is over, and the labels after it are drawn all the same.
TEST(DisplayWindowsTest, AFailedLevelLabelShowsAMessageAndTheOthersAreDrawn) {
  Windows w;
  CSpec& g = *w.spec->Spec();
  g.RequestSampleRate(44100);
  w.Cycle();
  ASSERT_GT(g.HorzDivisions(), 3);
  std::vector<std::string> boxes;
  SetMessageBoxHook([&](const std::string& text, const std::string& caption, std::uint32_t) {
    boxes.push_back(caption + "|" + text);
    return IDOK;
  });
  std::vector<std::string> drawn;
  std::size_t failed = 0;
  w.spec->Spec_Y_Bevel->Canvas().SetTextObserver([&](int, int, const std::string& text) {
    if (text == "-40") {
      ++failed;
      throw EDDError("text failed");
    }
    drawn.push_back(text);
  });
  g.SyncPaint();
  w.spec->Spec_Y_Bevel->Canvas().SetTextObserver(nullptr);
  EXPECT_TRUE(boxes.empty()) << "not while the graph draws";
  QApplication::processEvents();
  SetMessageBoxHook(nullptr);
  // One empty box for each time the label failed (the paint draws the labels as the graph does).
  ASSERT_GE(failed, 1u);
  EXPECT_EQ(boxes, std::vector<std::string>(failed, "|"));
  ASSERT_GE(drawn.size(), 3u);
  EXPECT_EQ(drawn[0], "0dB");
  EXPECT_EQ(drawn[1], "-20");
  EXPECT_EQ(drawn[2], "-60");
  EXPECT_EQ(drawn.back(), "-120");
}

// Both windows showing a 1 kHz sine: traces, grid, labels and cursor as a person sees them.
TEST(DisplayWindowsTest, OneKilohertzSineOnBothWindows) {
  Windows w;
  COscilloscope& scope = *w.scope->Scope();
  CSpec& spec = *w.spec->Spec();
  for (CGraph* g : {static_cast<CGraph*>(&scope), static_cast<CGraph*>(&spec)}) g->RequestSampleRate(44100);
  int t = 0;
  for (int cycle = 0; cycle < 12; ++cycle) {
    FeedSine(scope, spec, 44100, 4410, 1000.0, 0.8, t);
    w.Cycle();
  }
  // On a real X server (this test's Xvfb run) the pictures are read back from the server, as a
  // person would see the windows; offscreen they are the windows' own renderings.
  const bool onX = QGuiApplication::platformName() == "xcb";
  if (onX) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.host));
  }
  QTest::qWait(onX ? 200 : 50);
  const auto shoot = [&](QWidget* window) {
    if (!onX) return window->grab().toImage();
    const QPoint at = window->mapTo(&w.host, QPoint(0, 0));
    return w.host.screen()->grabWindow(w.host.winId(), at.x(), at.y(), window->width(), window->height()).toImage();
  };
  const QImage scopeShot = shoot(w.scope);
  const QImage specShot = shoot(w.spec);
  ASSERT_EQ(scopeShot.size(), w.scope->size());
  ASSERT_EQ(specShot.size(), w.spec->size());
  ASSERT_TRUE(scopeShot.save(QString::fromStdString(ArtefactPath(onX ? "oscilloscope-1kHz-xvfb.png" : "oscilloscope-1kHz.png"))));
  ASSERT_TRUE(specShot.save(QString::fromStdString(ArtefactPath(onX ? "spectrum-1kHz-xvfb.png" : "spectrum-1kHz.png"))));

  // The spectrum's peak is at the bin of 1 kHz, with the level of an amplitude of 0.8.
  EXPECT_NEAR(spec.CursorX(0), 1000.0f, 44100.0f / 512);
  EXPECT_NEAR(10 * std::log10(spec.CursorY(0)), 20 * std::log10(0.8), 1.5);
  // Red and blue traces and the green grid on both panels.
  auto count = [](const QImage& img, QRgb colour) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
  };
  for (const QImage* img : {&scopeShot, &specShot}) {
    EXPECT_GT(count(*img, qRgb(255, 0, 0)), 50);
    EXPECT_GT(count(*img, qRgb(0, 0, 255)), 50);
    EXPECT_GT(count(*img, qRgb(0, 255, 2)), 100);
  }
  // The oscilloscope shows about five periods of 1 kHz over its 5 ms: the red trace crosses
  // the middle row about ten times.
  const QImage frame = w.scope->OscDrawingPanel->Frame();
  const int n = scope.ShownCount();
  int crossings = 0;
  for (int i = 1; i < n; ++i)
    crossings += (scope.Points(0)[i - 1].y < frame.height() / 2) != (scope.Points(0)[i].y < frame.height() / 2);
  EXPECT_NEAR(crossings, 10, 1);
}

// A display thread that shutdown could not end is let go with the windows it draws into: they
// outlive their panels and the displays object, hidden, until the process ends.
TEST(DisplayWindowsTest, LeftBehindWindowsOutliveTheirPanels) {
  App();
  auto panels = std::make_unique<QWidget>();
  auto* scopePanel = new QWidget(panels.get());
  auto* specPanel = new QWidget(panels.get());
  new QVBoxLayout(scopePanel);
  new QVBoxLayout(specPanel);
  auto displays = std::make_unique<CMainDisplays>();
  displays->CreateThread();
  displays->CreateWindows(scopePanel, specPanel);
  displays->HandOverGraphs();
  std::unique_ptr<TDisplayThread> thread(displays->DisplayThread());
  QPointer<TScopeForm> scope = displays->m_pScopeForm;
  QPointer<TSpecForm> spec = displays->m_pSpecForm;
  displays->LeaveBehind();
  EXPECT_EQ(displays->Thread(), nullptr);
  displays.reset();
  panels.reset();
  ASSERT_FALSE(scope.isNull());
  ASSERT_FALSE(spec.isNull());
  EXPECT_FALSE(scope->isVisible());
  EXPECT_EQ(scope->parent(), nullptr);
  thread.reset();  // the test ends what the program would leave running
  delete scope.data();
  delete spec.data();
}

// The display thread's synchronised call runs on the GUI thread while the window it holds the
// link of shows that graph; for another graph, or once the window is gone (the thread may be left
// behind), it gives up at once without touching the window.
TEST(DisplayWindowsTest, SynchronisedCallsReachOnlyALiveWindowOfTheirGraph) {
  auto w = std::make_unique<Windows>();
  const std::shared_ptr<CGraphFormLink> link = w->scope->Link();
  CGraph* const scopeGraph = w->scope->Graph();
  CGraph* const specGraph = w->spec->Graph();
  struct Row {
    const char* what;
    CGraph* graph;
    bool windowsGone;
    bool reached;
  };
  const Row rows[] = {
      {"the window's own graph", scopeGraph, false, true},
      {"another window's graph", specGraph, false, false},
      {"the window deleted", scopeGraph, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.windowsGone) w.reset();
    std::atomic<bool> ran{false};
    std::atomic<bool> done{false};
    bool result = false;
    std::jthread display([&] {
      result = TGraphForm::Synchronize(*link, row.graph, [&ran] { ran = true; }, [] { return false; });
      done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
    display.join();
    EXPECT_EQ(result, row.reached);
    EXPECT_EQ(ran.load(), row.reached);
  }
}

// The main window shown and started; its own timer is not run: the test drives the ticks.
struct StartedMainForm {
  struct AppFirst {
    AppFirst() { App(); }
  } appFirst;
  TMainForm form;
  StartedMainForm() {
    form.resize(1000, 560);
    form.show();
    form.StartUp();
  }
};

// An engine's stand-in while it lives: feeds both displays a 1 kHz sine at 44.1 kHz, 441 frames
// every 10 ms.
class SineEngine {
 public:
  SineEngine()
      : m_Thread([this] {
          EngineState().m_pScopeFeed.load()->RequestSampleRate(44100);
          EngineState().m_pSpecFeed.load()->RequestSampleRate(44100);
          int t = 0;
          while (!m_bStop) {
            FeedSine(*EngineState().m_pScopeFeed.load(), *EngineState().m_pSpecFeed.load(), 44100, 441, 1000.0, 0.5, t);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~SineEngine() {
    m_bStop = true;
    m_Thread.join();
  }

 private:
  std::atomic<bool> m_bStop{false};
  std::thread m_Thread;
};

// The whole road: the main window starts the display thread and both windows, an engine thread
// feeds a 1 kHz sine, and the windows show it; closing stops the thread before the windows go.
TEST(DisplayWindowsTest, MainWindowRunsTheDisplayThread) {
  StartedMainForm started;
  TMainForm& form = started.form;
  ASSERT_NE(form.ScopeForm()->Graph(), nullptr);
  ASSERT_NE(form.SpecForm()->Graph(), nullptr);
  std::optional<SineEngine> engine(std::in_place);
  // At least a second and five display cycles, at most 30 s on a slow machine.
  const auto start = std::chrono::steady_clock::now();
  for (auto elapsed = start - start; elapsed < std::chrono::seconds(30) &&
                                     (elapsed < std::chrono::seconds(1) || form.DisplayThread()->Cycles() < 5);
       elapsed = std::chrono::steady_clock::now() - start) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    form.Timer1Timer();
  }
  EXPECT_GE(form.DisplayThread()->Cycles(), 5u);
  const QImage shot = form.grab().toImage();
  shot.save(QString::fromStdString(ArtefactPath("main-window-displays.png")));
  engine.reset();
  form.Spectrum1->setChecked(false);
  form.Spectrum1Click();
  EXPECT_FALSE(form.Spec_Panel->isVisible());
  EXPECT_FALSE(form.StopDisplayThread());
  EXPECT_EQ(form.DisplayThread(), nullptr);
}

// Left alone with no chart, the main window's timer stills (no tick for as long as a timer can
// wait) once its ticks find nothing to do and the display thread has parked, since nothing can
// change without input; a key brings the ordinary interval back at once, and a signal for the
// displays keeps it there while it flows.
TEST(DisplayWindowsTest, IdleMainWindowStillsItsTimerUntilAKeyOrASignal) {
  StartedMainForm started;
  TMainForm& form = started.form;
  form.Timer1->start(TMainForm::kTimerIntervalMs);  // as after the first tick
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Timer1->interval() == CTimerPace::kStillIntervalMs; }, 30000));
  EXPECT_TRUE(form.DisplayThread()->Suspended());
  QTest::keyClick(&form, Qt::Key_Shift);
  EXPECT_EQ(form.Timer1->interval(), TMainForm::kTimerIntervalMs);

  std::optional<SineEngine> engine(std::in_place);
  int ticks = 0;
  bool slowed = false;
  const QMetaObject::Connection counting = QObject::connect(form.Timer1, &QTimer::timeout, [&] {
    ++ticks;
    slowed = slowed || form.Timer1->interval() == CTimerPace::kQuietIntervalMs ||
             form.Timer1->interval() == CTimerPace::kStillIntervalMs;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2 * CTimerPace::kQuietTicks; }, 30000));
  QObject::disconnect(counting);
  engine.reset();
  EXPECT_FALSE(slowed) << "the timer slowed down while the displays had a signal";
  EXPECT_FALSE(form.StopDisplayThread());
}

// File > Close takes the last trace off both windows: a closed chart has no signal to show, and
// leaves empty displays with their horizontal grid whole and the spectrum's level labels drawn.
TEST(DisplayWindowsTest, ClosingTheChartClearsBothWindows) {
  StartedMainForm started;
  TMainForm& form = started.form;
  const auto traced = [&](TDrawingPanel* panel) {
    const QImage img = panel->Frame();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QRgb c = img.pixel(x, y) & 0xffffff;
        n += c == (qRgb(255, 0, 0) & 0xffffff) || c == (qRgb(0, 0, 255) & 0xffffff);
      }
    return n;
  };
  TDrawingPanel* panels[] = {form.ScopeForm()->OscDrawingPanel, form.SpecForm()->SpecDrawingPanel};
  const auto runUntil = [&](const std::function<bool()>& done) {
    const std::uint64_t from = form.DisplayThread()->Cycles();
    return QTest::qWaitFor(
        [&] {
          form.Timer1Timer();
          return form.DisplayThread()->Cycles() >= from + 3 && done();
        },
        30000);
  };
  // The analysed connection's sine, fed as the engine feeds it, until both windows show it.
  EngineState().m_pScopeFeed.load()->RequestSampleRate(44100);
  EngineState().m_pSpecFeed.load()->RequestSampleRate(44100);
  int t = 0;
  ASSERT_TRUE(runUntil([&] {
    FeedSine(*EngineState().m_pScopeFeed.load(), *EngineState().m_pSpecFeed.load(), 44100, 2205, 1000.0, 0.5, t);
    return traced(panels[0]) > 50 && traced(panels[1]) > 50;
  }));
  // The rows of the horizontal grid lines: mostly grid, the traces crossing them.
  const QRgb grid = qRgb(0, 255, 2) & 0xffffff;
  std::vector<int> gridRows[2];
  for (int i = 0; i < 2; ++i) {
    const QImage img = panels[i]->Frame();
    for (int y = 0; y < img.height(); ++y) {
      int n = 0;
      for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xffffff) == grid;
      if (n > img.width() / 2) gridRows[i].push_back(y);
    }
  }
  // The level labels beside the spectrum: the pixels of their text (any but the bevel's face).
  const auto labelled = [&] {
    const QImage img = form.SpecForm()->Spec_Y_Bevel->Snapshot();
    const QRgb face = img.pixel(0, 0) & 0xffffff;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xffffff) != face;
    return n;
  };
  const int labels = labelled();
  ASSERT_GT(labels, 100) << "no level labels beside the spectrum";
  form.Close1Click();
  EXPECT_TRUE(runUntil([&] { return traced(panels[0]) == 0 && traced(panels[1]) == 0; }))
      << "traces left: oscilloscope " << traced(panels[0]) << " spectrum " << traced(panels[1]) << " pixels";
  // The empty displays keep their horizontal grid lines whole, where the erased traces and time
  // grid crossed them (pictures: artefacts/oscilloscope-closed.png, spectrum-closed.png).
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "oscilloscope" : "spectrum");
    const QImage closed = panels[i]->Frame();
    closed.save(QString::fromStdString(ArtefactPath(i == 0 ? "oscilloscope-closed.png" : "spectrum-closed.png")));
    EXPECT_GE(gridRows[i].size(), 3u);
    for (int y : gridRows[i]) {
      int cut = 0;
      for (int x = 0; x < closed.width(); ++x) cut += (closed.pixel(x, y) & 0xffffff) != grid;
      EXPECT_LE(cut, 20) << "row " << y << " cut at " << cut << " pixels";
    }
  }
  // The level labels stay as they were, and come back whole when the bevel is repainted.
  EXPECT_EQ(labelled(), labels);
  form.SpecForm()->Spec_Y_Bevel->Repaint();
  QCoreApplication::processEvents();
  EXPECT_EQ(labelled(), labels);
  form.SpecForm()->Spec_Y_Bevel->Snapshot().save(QString::fromStdString(ArtefactPath("spectrum-labels-closed.png")));
  EXPECT_FALSE(form.StopDisplayThread());
}

}  // namespace
}  // namespace tarvex
