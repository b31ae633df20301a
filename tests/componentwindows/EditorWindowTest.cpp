// The editor-window mechanism driven offscreen with real mouse, key and wheel events: the
// MIDI-aware slider, recording (merge windows, MIDI runs), numeric entry, the level page's scale
// switch and its undo, and the window's close, failure panel and MIDI links.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QCheckBox>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/GuiTestApp.h"
#include "support/SliderParts.h"
#include "mainwindow/CRateRules.h"
#include "mainwindow/TMainForm.h"
#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "chart/CVolSettings.h"
#include "componentwindows/CEditBoxThing.h"
#include "componentwindows/ComponentFormFactory.h"
#include "componentwindows/TComponentForm.h"
#include "componentwindows/TMyTrackBar.h"
#include "componentwindows/TSampleRateForm.h"
#include "componentwindows/TVolumeForm.h"
#include "componentwindows/TVolume_Form.h"
#include "componentwindows/TWaitForMidiCC_Form.h"
#include "devices/CMidiIn.h"
#include "platform/kernel/Kernel.h"
#include "platform/gui/TMessageBox.h"

namespace tarvex {
namespace {

void ResetHistory() {
  ClearHistory();
  HistoryState().m_bMergeWindow = false;
  TComponentForm::LastRecorded().m_bPrevChangeMidi = false;
}

// A slider in a shown window of its own, with its change events counted.
struct SliderRig {
  struct TApp {
    TApp() { test::GuiTestApp(); }
  } app;
  QWidget window;
  TMyTrackBar* slider;
  std::vector<int> changes;
  int keyUps = 0;
  int mouseUps = 0;
  SliderRig(int min, int max, int length, bool vertical) {
    test::GuiTestApp();
    slider = new TMyTrackBar(vertical ? Qt::Vertical : Qt::Horizontal, &window);
    slider->setRange(min, max);
    slider->SetPageSize(10);
    slider->SetLineSize(1);
    slider->setGeometry(10, 10, vertical ? 30 : length, vertical ? length : 30);
    window.resize(length + 40, length + 40);
    slider->OnChange = [this](TMyTrackBar* s) { changes.push_back(s->GetPosition()); };
    slider->OnKeyUp = [this](TMyTrackBar*) { ++keyUps; };
    slider->OnMouseUp = [this](TMyTrackBar*) { ++mouseUps; };
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    slider->setFocus();
  }
};

// ---- The slider ----

struct KeyCase {
  const char* name;
  bool vertical;
  int min, max, start;
  Qt::Key key;
  int expected;
};

TEST(MyTrackBar, StepKeysOverRangesAndOrientations) {
  const KeyCase cases[] = {
      {"horizontal PageUp raises", false, 0, 200, 50, Qt::Key_PageUp, 60},
      {"horizontal PageDown lowers", false, 0, 200, 50, Qt::Key_PageDown, 40},
      {"horizontal Up raises", false, 0, 200, 50, Qt::Key_Up, 51},
      {"horizontal Down lowers", false, 0, 200, 50, Qt::Key_Down, 49},
      {"vertical PageUp lowers (toward the top)", true, 0, 100, 50, Qt::Key_PageUp, 40},
      {"vertical PageDown raises", true, 0, 100, 50, Qt::Key_PageDown, 60},
      {"vertical Up lowers", true, 0, 100, 50, Qt::Key_Up, 49},
      {"vertical Down raises", true, 0, 100, 50, Qt::Key_Down, 51},
      {"negative range", false, -66, -6, -30, Qt::Key_PageUp, -20},
      {"mixed range across zero", false, -10, 10, -5, Qt::Key_PageUp, 5},
      {"page at Max stays at Max", false, 0, 200, 195, Qt::Key_PageUp, 200},
      {"page at Min stays at Min", false, -66, 6, -60, Qt::Key_PageDown, -66},
      {"horizontal Right raises", false, 0, 200, 50, Qt::Key_Right, 51},
      {"horizontal Left lowers", false, 0, 200, 50, Qt::Key_Left, 49},
      {"vertical Right raises", true, 0, 100, 50, Qt::Key_Right, 51},
      {"End goes to Max", false, 0, 200, 50, Qt::Key_End, 200},
      {"Home goes to Min", false, -66, 6, -30, Qt::Key_Home, -66},
      {"vertical Home goes to Min (the top)", true, 0, 100, 50, Qt::Key_Home, 0},
      {"Home at Min stays", false, 0, 200, 0, Qt::Key_Home, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SliderRig rig(c.min, c.max, 200, c.vertical);
    rig.slider->SetPosition(c.start);
    QTest::keyClick(rig.slider, c.key);
    EXPECT_EQ(rig.slider->GetPosition(), c.expected);
    const bool moved = c.expected != c.start;
    EXPECT_EQ(rig.changes.size(), moved ? 1u : 0u);
    // The key-up event (which ends a merge window) follows only a move.
    EXPECT_EQ(rig.keyUps, moved ? 1 : 0);
  }
}

struct WheelCase {
  const char* name;
  bool vertical;
  int min, max, start, delta, expected;
};

TEST(MyTrackBar, OneLinePerWheelNotch) {
  const WheelCase cases[] = {
      {"horizontal notch up", false, 0, 200, 50, 120, 51},
      {"a large delta is still one notch", false, 0, 200, 50, 480, 51},
      {"horizontal notch down", false, 0, 200, 50, -120, 49},
      {"vertical notch up moves toward the top", true, 0, 100, 50, 120, 49},
      {"at Max", false, 0, 200, 200, 120, 200},
      {"negative range at Min", false, -66, 6, -66, -120, -66},
  };
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.name);
    SliderRig rig(c.min, c.max, 200, c.vertical);
    rig.slider->SetPosition(c.start);
    const QPoint at = rig.slider->rect().center();
    QWheelEvent wheel(at, rig.slider->mapToGlobal(at), QPoint(), QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(rig.slider, &wheel);
    EXPECT_EQ(rig.slider->GetPosition(), c.expected);
    EXPECT_TRUE(rig.slider->m_bWheel);
    EXPECT_EQ(rig.changes.size(), 1u);  // a notch always reports, even at an end
  }
}

// Drags land on multiples of the step that suits the slider's pixel length and range; the ends
// stay exact.
struct DragCase {
  const char* name;
  int min, max, length, start;
  int positiveStep, negativeStep;
};

TEST(MyTrackBar, DragQuantisation) {
  const DragCase cases[] = {
      {"100 pixels over -200..200", -200, 200, 100, 0, 10, 6},
      {"100 pixels over 0..200", 0, 200, 100, 100, 5, 1},
      {"100 pixels over -66..6", -66, 6, 100, -30, 1, 3},
      {"300 pixels over 0..100000", 0, 100000, 300, 50000, 100, 1},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    SliderRig rig(c.min, c.max, c.length, false);
    rig.slider->SetPosition(c.start);
    QPoint at = test::Thumb(rig.slider);
    QTest::mousePress(rig.slider, Qt::LeftButton, Qt::NoModifier, at);
    for (int dx : {7, 13, -29, -17, 3, 11, 23}) {
      at.rx() = std::clamp(at.x() + dx, 2, c.length - 2);
      QMouseEvent move(QEvent::MouseMove, at, rig.slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(rig.slider, &move);
    }
    QTest::mouseRelease(rig.slider, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_FALSE(rig.changes.empty());
    for (int p : rig.changes) {
      if (p == c.min || p == c.max) continue;
      const int q = p > 0 ? c.positiveStep : c.negativeStep;
      EXPECT_EQ(p % q, 0) << "position " << p;
    }
    EXPECT_EQ(rig.mouseUps, 1);
  }
}

TEST(MyTrackBar, ProgrammaticPositionMovesTheNotifiedPosition) {
  SliderRig rig(0, 200, 200, false);
  rig.slider->SetPosition(50);
  QTest::keyClick(rig.slider, Qt::Key_PageUp);
  rig.slider->SetPosition(50);  // a refresh after undo
  EXPECT_EQ(rig.slider->m_NotifiedPos, 50);
  QTest::keyClick(rig.slider, Qt::Key_PageUp);
  EXPECT_EQ(rig.changes, (std::vector<int>{60, 60}));
}

// ---- MIDI mapping ----

struct MidiCase {
  const char* name;
  bool vertical;
  int sliderMin, sliderMax, midiMin, midiMax;
  std::uint8_t value;
  int expected;
};

TEST(MyTrackBar, MidiMappingAndQuantisation) {
  const MidiCase cases[] = {
      {"0..100000 value 64", false, 0, 100000, 0, 100000, 64, 50400},
      {"0..100000 value 0", false, 0, 100000, 0, 100000, 0, 0},
      {"0..100000 value 127", false, 0, 100000, 0, 100000, 127, 100000},
      {"vertical 0..100 value 127 is the top", true, 0, 100, 0, 100, 127, 0},
      {"vertical 0..100 value 0 is the bottom", true, 0, 100, 0, 100, 0, 100},
      {"0..200 value 1 step under 2", false, 0, 200, 0, 200, 1, 2},
      {"negative range rounds toward minus", false, -66, 6, -66, 6, 30, -49},
      {"reversed range", false, 0, 200, 200, 0, 127, 0},
      {"range wider than the slider is clamped where used", false, -66, 6, 0, 200, 127, 6},
  };
  test::GuiTestApp();
  for (const MidiCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMyTrackBar slider(c.vertical ? Qt::Vertical : Qt::Horizontal);
    slider.setRange(c.sliderMin, c.sliderMax);
    slider.SetPosition(c.sliderMin == 0 && c.value == 0 && !c.vertical ? 1 : c.sliderMin);
    slider.m_MidiMin.store(c.midiMin);
    slider.m_MidiMax.store(c.midiMax);
    int reported = -1;
    bool midi = false;
    slider.OnChange = [&](TMyTrackBar* s) {
      reported = s->GetPosition();
      midi = s->m_bMidiMod;
    };
    slider.RespondToMidiCC(c.value);
    slider.SetToNextPosition();
    EXPECT_EQ(slider.GetPosition(), c.expected);
    if (reported != -1) {
      EXPECT_TRUE(midi);
    }
    EXPECT_FALSE(slider.m_bMidiMod);
  }
}

TEST(MyTrackBar, MidiRangeFromText) {
  test::GuiTestApp();
  TMyTrackBar slider;
  slider.setRange(-66, 6);
  EXPECT_EQ(slider.SetMidiMin("-100"), -66);
  EXPECT_EQ(slider.SetMidiMin("x1"), -66);  // no integer: kept
  EXPECT_EQ(slider.SetMidiMin("-10"), -10);
  EXPECT_EQ(slider.SetMidiMax("60"), 6);
  EXPECT_EQ(slider.SelStart(), -10);
  EXPECT_EQ(slider.SelEnd(), 6);
  TMyTrackBar empty;
  empty.setRange(0, 0);
  EXPECT_EQ(empty.SetMidiMin("-5"), -5);  // a slider without a range takes any value
}

// ---- The amplify window ----

// An amplify window attached to an icon's settings copy, as the main window attaches it.
struct AmplifyWindow : ::testing::Test {
  CLocation location{0, 0, 0, 0};
  std::unique_ptr<CSettings> settings;
  QPointer<QWidget> iconField;
  TVolumeForm* form = nullptr;
  TVolume_Form* page = nullptr;
  CVolSettings* vol = nullptr;

  void SetUp() override {
    test::GuiTestApp();
    ResetHistory();
    SetCurrentCompType(19);
    settings = std::make_unique<CVolSettings>();
    vol = static_cast<CVolSettings*>(settings.get());
    vol->m_Level = 10.0f;
    form = static_cast<TVolumeForm*>(CreateComponentForm(nullptr, 19));
    ASSERT_NE(form, nullptr);
    form->AttachToIcon(&iconField, settings.get(), &location, nullptr, nullptr, 6, -1, -1);
    page = form->LevelPage();
    ASSERT_NE(page, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  }
  void TearDown() override {
    if (form != nullptr) {
      form->m_bHideOnClose = false;
      delete form;
    }
    ResetHistory();
  }

  std::vector<CModifyComp*> SettingChanges() const {
    std::vector<CModifyComp*> out;
    for (CChange* c : HistoryState().m_ChangeList)
      if (auto* m = dynamic_cast<CModifyComp*>(c)) out.push_back(m);
    return out;
  }
  // What the main window does when the engine has undone the change: the copy takes the old
  // values and the window shows them.
  void ReflectUndo(CChange* change) {
    if (auto* m = dynamic_cast<CModifyComp*>(change)) {
      m->m_pChange->CopyRangeTo(settings->GetInfoAt(m->m_pChange->m_Index), true);
      CBaseSettingInfo* record = m->m_pChange.get();
      form->ShowChange(record);
    } else if (auto* midi = dynamic_cast<CModMidi*>(change)) {
      form->ApplyMidiAssignment(&midi->m_OldInfo, midi->m_InfoIndex, midi->m_Element, midi->m_Flags);
    }
  }
  void ReflectDo(CChange* change) {
    if (auto* m = dynamic_cast<CModifyComp*>(change)) {
      m->m_pChange->CopyRangeTo(settings->GetInfoAt(m->m_pChange->m_Index), false);
      form->ShowChange(m->m_pChange.get());
    } else if (auto* midi = dynamic_cast<CModMidi*>(change)) {
      form->ApplyMidiAssignment(&midi->m_NewInfo, midi->m_InfoIndex, midi->m_Element, midi->m_Flags);
    }
  }
  void AssignController(std::uint8_t status, std::uint8_t controller) {
    CMidiControlInfo info;
    info.m_Status = status;
    info.m_Controller = controller;
    form->ApplyMidiAssignment(&info, page->LevelMyTBar->m_InfoIndex, 0, CModMidi::kController);
  }
};

TEST_F(AmplifyWindow, ShowsTheSettingsWithoutRecording) {
  EXPECT_EQ(page->LevelMyTBar->GetPosition(), 10);
  EXPECT_EQ(page->LevelNumLabel->text(), "10");
  EXPECT_EQ(page->UnitsLabel->text(), "%");
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);
  EXPECT_EQ(form->windowTitle(), "Volume");
  EXPECT_FALSE(form->IsUpdating());
  EXPECT_EQ(iconField.data(), form);
}

// The amplify window's design has no page control: a change record's page byte (from a chart file
// written by a window with pages) is ignored, and the change is shown all the same.
TEST_F(AmplifyWindow, APageByteWithoutPagesIsIgnored) {
  ASSERT_TRUE(form->findChildren<QTabWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
  for (const std::uint8_t pageByte : {0, 1, 3, 255}) {
    SCOPED_TRACE(int(pageByte));
    auto record = settings->FindInfo("Level")->CreateChange(40.0f + pageByte % 50, 0);
    record->m_PageIndex = pageByte;
    record->CopyRangeTo(settings->FindInfo("Level"), false);
    form->ShowChange(record.get());
    EXPECT_EQ(page->LevelMyTBar->GetPosition(), 40 + pageByte % 50);
    EXPECT_EQ(form->m_SavedPage, 0);
  }
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);
}

TEST_F(AmplifyWindow, OneDragIsOneModificationWithFirstAndLastValue) {
  TMyTrackBar* s = page->LevelMyTBar;
  QPoint at = test::Thumb(s);
  QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, at);
  for (int i = 0; i < 20; ++i) {
    at.rx() += 3;
    QMouseEvent move(QEvent::MouseMove, at, s->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &move);
  }
  QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, at);
  const auto changes = SettingChanges();
  ASSERT_EQ(changes.size(), 1u);
  const CBaseSettingInfo* record = changes[0]->m_pChange.get();
  EXPECT_EQ(record->GetValue(0), s->GetPosition());
  EXPECT_EQ(record->GetPrevValue(0), 10.0);
  EXPECT_GT(s->GetPosition(), 10);
  EXPECT_FALSE(HistoryState().m_bMergeWindow);  // the release closed it
  // Undo restores the first value and moves the slider back.
  ReflectUndo(changes[0]);
  EXPECT_EQ(vol->m_Level, 10.0f);
  EXPECT_EQ(s->GetPosition(), 10);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 1);  // the refresh recorded nothing
}

TEST_F(AmplifyWindow, WheelNotchesAreSeparateModifications) {
  TMyTrackBar* s = page->LevelMyTBar;
  for (int i = 0; i < 3; ++i) {
    const QPoint at = s->rect().center();
    QWheelEvent wheel(at, s->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(s, &wheel);
  }
  EXPECT_EQ(SettingChanges().size(), 3u);
  EXPECT_EQ(vol->m_Level, 13.0f);
}

TEST_F(AmplifyWindow, MidiMovesApartByMoreThanASecondAreTwoModifications) {
  AssignController(0xB0, 7);
  TMyTrackBar* s = page->LevelMyTBar;
  ASSERT_TRUE(s->HasController());
  struct Case {
    const char* name;
    std::uint32_t gapMs;
    std::size_t modifications;
  };
  for (const Case& c : {Case{"1.5 s apart", 1500, 2}, Case{"100 ms apart", 100, 1}}) {
    SCOPED_TRACE(c.name);
    ResetHistory();
    s->m_LongestCCGap.store(0);
    s->m_LastCCTick.store(GetTickCount());
    s->RespondToMidiCC(20);
    CMidiIn::SetSlidersToNextPositions();
    // The next message comes gapMs later.
    s->m_LastCCTick.store(GetTickCount() - c.gapMs);
    s->RespondToMidiCC(90);
    CMidiIn::SetSlidersToNextPositions();
    EXPECT_EQ(SettingChanges().size(), c.modifications);
    EXPECT_EQ(SettingChanges().back()->m_pChange->GetValue(0), s->GetPosition());
  }
  // A check-box change after a MIDI run ends it: its own modification follows.
  const std::size_t before = SettingChanges().size();
  QTest::mouseClick(page->LogChBox, Qt::LeftButton);
  EXPECT_GT(SettingChanges().size(), before);
  EXPECT_FALSE(TComponentForm::LastRecorded().m_bPrevChangeMidi);
}

struct EntryCase {
  const char* text;
  bool records;
  double value;
};

TEST_F(AmplifyWindow, NumericEntryOverTheLevelLabel) {
  const EntryCase cases[] = {
      {"12.5", true, 12.5}, {"250", true, 200.0}, {"-5", true, 0.0}, {"007", true, 7.0},
      {".5", false, 0},     {"5.", false, 0},     {"1e3", false, 0}, {"+2", false, 0},
      {"1,5", false, 0},    {"--2", false, 0},    {"-", false, 0},   {"", false, 0},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.text);
    ResetHistory();
    vol->m_Level = 10.0f;
    form->UpdateControls(nullptr);
    QTest::mouseClick(page->LevelNumLabel, Qt::LeftButton);
    ASSERT_NE(page->EditBox(), nullptr);
    ASSERT_TRUE(page->Edit1->isVisible());
    EXPECT_EQ(page->Edit1->text(), "10");
    page->Edit1->clear();
    QTest::keyClicks(page->Edit1, c.text);
    QTest::keyClick(page->Edit1, Qt::Key_Return);
    EXPECT_FALSE(page->Edit1->isVisible());
    const auto changes = SettingChanges();
    ASSERT_EQ(changes.size(), c.records ? 1u : 0u);
    if (c.records) {
      EXPECT_DOUBLE_EQ(changes[0]->m_pChange->GetValue(0), c.value);
      EXPECT_DOUBLE_EQ(changes[0]->m_pChange->GetPrevValue(0), 10.0);
      EXPECT_TRUE(TComponentForm::LastRecorded().m_bGradualPossible);
    }
    // Enter closes the box: the label shows the recorded value, or the old one after a text
    // that is no number.
    EXPECT_EQ(page->EditBox(), nullptr);
    EXPECT_TRUE(page->LevelNumLabel->isVisible());
    EXPECT_EQ(page->LevelNumLabel->text(), QString::number(c.records ? c.value : 10.0));
  }
  // Escape, a click on the window's free area, a click on the slider or another window taking
  // the focus: nothing recorded, the old value shown.
  QWidget other;
  other.resize(100, 100);
  other.move(form->x() + form->width() + 20, form->y());
  const struct {
    const char* how;
    std::function<void()> leave;
  } leaves[] = {
      {"Escape", [&] { QTest::keyClick(page->Edit1, Qt::Key_Escape); }},
      {"free area", [&] {
         QTest::mouseClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(form->width() - 3, 3));
       }},
      {"slider", [&] { QTest::mouseClick(page->LevelMyTBar, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2)); }},
      {"other window", [&] {
         other.show();
         other.activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
       }},
  };
  for (const auto& l : leaves) {
    SCOPED_TRACE(l.how);
    ResetHistory();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QTest::mouseClick(page->LevelNumLabel, Qt::LeftButton);
    ASSERT_TRUE(page->Edit1->isVisible());
    QTest::keyClicks(page->Edit1, "55");
    l.leave();
    EXPECT_FALSE(page->Edit1->isVisible());
    EXPECT_TRUE(page->LevelNumLabel->isVisible());
    EXPECT_EQ(page->LevelNumLabel->text(), "10");
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);
    EXPECT_EQ(vol->m_Level, 10.0f);
  }
}

TEST_F(AmplifyWindow, LogModeAcceptsLevelsDownTo300dBBelow) {
  vol->m_bLogScale = true;
  vol->m_Level = -20.0f;
  form->UpdateControls(nullptr);
  QTest::mouseClick(page->LevelNumLabel, Qt::LeftButton);
  page->Edit1->clear();
  QTest::keyClicks(page->Edit1, "-500");
  QTest::keyClick(page->Edit1, Qt::Key_Return);
  ASSERT_EQ(SettingChanges().size(), 1u);
  EXPECT_DOUBLE_EQ(SettingChanges()[0]->m_pChange->GetValue(0), -300.0);
}

struct SwitchCase {
  const char* name;
  float level;
  short logMin;
  int linMin;
  bool toLog;
  double newLevel;
  short newLogMin;
};

TEST_F(AmplifyWindow, ScaleSwitchKeepsTheGainAsOneUndoStep) {
  const SwitchCase cases[] = {
      {"50 % to log", 50.0f, -66, 0, true, -6.0206, -66},
      {"0.1 % to log keeps -66", 0.1f, -66, 0, true, -60.0, -66},
      {"0.01 % to log lowers the minimum", 0.01f, -66, 0, true, -80.0, -90},
      {"0 % to log", 0.0f, -66, 0, true, -120.0, -66},
      {"-6.0206 dB to linear", -6.0206f, -66, 0, false, 50.0, -66},
      {"-60 dB to linear raised to the minimum", -60.0f, -66, 1, false, 1.0, -66},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetHistory();
    vol->m_bLogScale = !c.toLog;
    vol->m_Level = c.level;
    vol->m_LogMin = c.logMin;
    page->m_LinMin = c.linMin;
    form->UpdateControls(nullptr);
    QTest::mouseClick(page->LogChBox, Qt::LeftButton);
    EXPECT_EQ(vol->m_bLogScale, c.toLog);
    EXPECT_NEAR(vol->m_Level, c.newLevel, 1e-3);
    EXPECT_EQ(vol->m_LogMin, c.newLogMin);
    EXPECT_EQ(page->UnitsLabel->text(), c.toLog ? "dB" : "%");
    // All but the last change are continued: one undo step.
    ASSERT_GE(HistoryState().m_ChangeList.Count(), 2);
    for (int i = 0; i + 1 < HistoryState().m_ChangeList.Count(); ++i) EXPECT_EQ(HistoryState().m_ChangeList.Get(i)->m_Kind, 1);
    EXPECT_EQ(HistoryState().m_ChangeList.Last()->m_Kind, 0);
    EXPECT_TRUE(CanUndo());
  }
  page->m_LinMin = 0;
}

// An executed MIDI range is kept within the slider's range (0 to 200 here): a minimum below it
// gives the slider's minimum, a maximum above it the slider's maximum; a range inside is kept.
TEST_F(AmplifyWindow, AnAppliedMidiRangeStaysWithinTheSlidersRange) {
  AssignController(0xB0, 7);
  TMyTrackBar* s = page->LevelMyTBar;
  ASSERT_EQ(s->Min(), 0);
  ASSERT_EQ(s->Max(), 200);
  const struct {
    float min, max;
    std::uint8_t flags;
    int midiMin, midiMax;
  } rows[] = {
      {-20.0f, 250.0f, CModMidi::kMin | CModMidi::kMax, 0, 200},
      {30.0f, 150.0f, CModMidi::kMin | CModMidi::kMax, 30, 150},
      {-5.0f, 0.0f, CModMidi::kMin, 0, 150},
      {0.0f, 999.0f, CModMidi::kMax, 0, 200},
      {180.0f, 20.0f, CModMidi::kMin | CModMidi::kMax, 180, 20},  // a falling range is kept
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.min << " to " << r.max);
    CMidiControlInfo info;
    info.m_Min = r.min;
    info.m_Max = r.max;
    form->ApplyMidiAssignment(&info, s->m_InfoIndex, 0, r.flags);
    EXPECT_EQ(s->MidiMin(), r.midiMin);
    EXPECT_EQ(s->MidiMax(), r.midiMax);
    EXPECT_EQ(s->SelStart(), std::min(r.midiMin, r.midiMax));
    EXPECT_EQ(s->SelEnd(), std::max(r.midiMin, r.midiMax));
  }
}

TEST_F(AmplifyWindow, UndoOfTheScaleSwitchRestoresTheMidiRange) {
  AssignController(0xB0, 7);
  TMyTrackBar* s = page->LevelMyTBar;
  ASSERT_EQ(s->MidiMin(), 0);
  ASSERT_EQ(s->MidiMax(), 200);
  vol->m_Level = 50.0f;
  form->UpdateControls(nullptr);
  QTest::mouseClick(page->LogChBox, Qt::LeftButton);
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 3);  // scale, MIDI range, level
  // The engine applies them; the window follows.
  for (CChange* c : HistoryState().m_ChangeList) ReflectDo(c);
  EXPECT_EQ(s->MidiMin(), -66);
  EXPECT_EQ(s->MidiMax(), 6);
  EXPECT_EQ(s->Min(), -66);
  // Undone in reverse order: the MIDI range comes back while the slider is still in log mode.
  for (int i = HistoryState().m_ChangeList.Count() - 1; i >= 0; --i) ReflectUndo(HistoryState().m_ChangeList.Get(i));
  EXPECT_FALSE(vol->m_bLogScale);
  EXPECT_EQ(vol->m_Level, 50.0f);
  EXPECT_EQ(s->Max(), 200);
  EXPECT_EQ(s->MidiMin(), 0);
  EXPECT_EQ(s->MidiMax(), 200);
  // Controller value 127 reaches the top of the linear range again.
  s->RespondToMidiCC(127);
  CMidiIn::SetSlidersToNextPositions();
  EXPECT_EQ(s->GetPosition(), 200);
}

// Back to linear scale, the recorded MIDI range is the whole linear range (up to 200) whatever
// the host narrowed the slider to (a noise mute's threshold stops at 50); the slider keeps the
// applied range within its own.
TEST_F(AmplifyWindow, TheLinearMidiRangeIsRecordedWholeAndNarrowedByTheSlider) {
  page->m_LinMin = 1;
  page->m_LinMax = 50;
  page->m_LogMax = -6;
  vol->m_bLogScale = true;
  vol->m_Level = -20.0f;
  form->UpdateControls(nullptr);
  AssignController(0xB0, 7);
  QTest::mouseClick(page->LogChBox, Qt::LeftButton);
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 3);  // scale, MIDI range, level
  const auto* midi = dynamic_cast<const CModMidi*>(HistoryState().m_ChangeList.Get(1));
  ASSERT_NE(midi, nullptr);
  EXPECT_EQ(midi->m_NewInfo.m_Min, 1.0f);
  EXPECT_EQ(midi->m_NewInfo.m_Max, 200.0f);
  for (CChange* c : HistoryState().m_ChangeList) ReflectDo(c);
  TMyTrackBar* s = page->LevelMyTBar;
  EXPECT_EQ(s->Max(), 50);
  EXPECT_EQ(s->MidiMin(), 1);
  EXPECT_EQ(s->MidiMax(), 50);
}

TEST_F(AmplifyWindow, UpDownOffersMinimaBelowTheLevel) {
  struct Case {
    float level;
    int max;
  };
  vol->m_bLogScale = true;
  for (const Case c : {Case{-30.0f, -36}, Case{0.0f, -24}, Case{-100.0f, -108}}) {
    vol->m_Level = c.level;
    form->UpdateControls(nullptr);
    EXPECT_EQ(page->LogMinUpDown->Max, c.max) << c.level;
  }
}

TEST_F(AmplifyWindow, CloseHidesWhileTheIconExists) {
  AssignController(0xB0, 7);
  form->move(123, 77);
  const QPoint place = form->pos();
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(iconField.data(), form);
  form->show();
  EXPECT_EQ(form->pos(), place);
  EXPECT_TRUE(page->LevelMyTBar->HasController());
  ASSERT_NE(Devices().CurrentMidiIn.load(), nullptr);
  EXPECT_TRUE(Devices().CurrentMidiIn.load()->HasSlider(page->LevelMyTBar));
  // The icon goes: the window really closes, leaves the MIDI input (deleted with its last
  // slider) and the icon's field.
  form->m_bHideOnClose = false;
  form->close();
  EXPECT_EQ(Devices().CurrentMidiIn.load(), nullptr);
  EXPECT_EQ(iconField.data(), nullptr);
  QPointer<QWidget> gone(form);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  form = nullptr;
  EXPECT_EQ(settings->GetInfoAt(0)->m_pSliders, nullptr);
}

// The panel shows the reason after the heading's blank line; a text with nothing after its blank
// line (the low-latency driver's refused rate, a heading without a reason) shows whole, never "".
TEST_F(AmplifyWindow, FailurePanelShowsTheReason) {
  const struct {
    const char* text;
    const char* shown;
  } kCases[] = {
      {"Cannot open the device.\n\nThe card is in use.", "\"The card is in use.\""},
      {"Sample rate of 44100 not supported.\nDefault sample rate of this JACK driver= 48000\n\n",
       "\"Sample rate of 44100 not supported.\nDefault sample rate of this JACK driver= 48000\""},
      {" JACK error: Cannot start.\n\n", "\"JACK error: Cannot start.\""},
      {"The file cannot be read.", "\"The file cannot be read.\""},
  };
  const int height = form->height();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    settings->m_ErrorText = c.text;
    form->UpdateControls(nullptr);
    EXPECT_EQ(form->TitleLabel->text(), "Error Message:");
    EXPECT_EQ(form->MessageLabel->text(), c.shown);
    EXPECT_EQ(form->ErrorPanel->height(), 100);
    EXPECT_EQ(form->height(), height + 100);
    EXPECT_FALSE(page->LevelMyTBar->isEnabled());
    EXPECT_TRUE(form->ErrorPanel->isEnabled());
    settings->m_ErrorText.clear();
    form->UpdateControls(nullptr);
    EXPECT_EQ(form->ErrorPanel->height(), 0);
    EXPECT_EQ(form->height(), height);
    EXPECT_TRUE(page->LevelMyTBar->isEnabled());
  }
}

TEST_F(AmplifyWindow, MidiMaxChangeIsContinued) {
  AssignController(0xB1, 9);
  form->RecordMidiMaxChange(150, page->LevelMyTBar);
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 1);
  auto* midi = dynamic_cast<CModMidi*>(HistoryState().m_ChangeList.Last());
  ASSERT_NE(midi, nullptr);
  EXPECT_EQ(midi->m_Kind, 1);
  EXPECT_EQ(midi->m_Flags, CModMidi::kMax);
  EXPECT_EQ(midi->m_OldInfo.m_Max, 200.0f);
  EXPECT_EQ(midi->m_NewInfo.m_Max, 150.0f);
  form->RecordMidiMaxChange(250, page->LevelMyTBar);  // not lower: nothing
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 1);
  ResetHistory();
}

// The learn dialog over the level slider, driven with real keys and clicks: what it leaves for
// the window to record, what it shows and when it closes.
TEST_F(AmplifyWindow, MidiLearnDialogCases) {
  std::vector<std::string> messages;
  test::NoteMessagesAndForgetSettings(messages);
  using TDialog = TWaitForMidiCC_Form;
  auto typeInto = [](QLineEdit* box, const char* text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
  };
  struct TCase {
    const char* name;
    bool hadController;  // status 0xB2, controller 5, range 0..200
    std::function<void(TDialog*)> act;
    bool closed;
    std::uint8_t flags;
    std::uint8_t status, controller;
    float min, max;
    const char* shown;
    const char* message;
  };
  const TCase cases[] = {
      {"None removes the controller and its range", true,
       [&](TDialog* d) {
         typeInto(d->MinEditBox, "20");
         QTest::keyClick(d->MinEditBox, Qt::Key_Return);
         QTest::mouseClick(d->NoneButton, Qt::LeftButton);
         EXPECT_FALSE(d->NoneButton->isEnabled());
         QTest::mouseClick(d->OKButton, Qt::LeftButton);
       },
       true, CModMidi::kController | CModMidi::kMin | CModMidi::kMax, 0, 0, 0.0f, 0.0f, "None", nullptr},
      {"None with the minimum at 0 clears only the maximum", true,
       [](TDialog* d) {
         QTest::mouseClick(d->NoneButton, Qt::LeftButton);
         QTest::mouseClick(d->OKButton, Qt::LeftButton);
       },
       true, CModMidi::kController | CModMidi::kMax, 0, 0, 0.0f, 0.0f, "None", nullptr},
      {"a range without a controller warns and records nothing", false,
       [&](TDialog* d) {
         typeInto(d->MinEditBox, "20");
         QTest::keyClick(d->MinEditBox, Qt::Key_Return);
         QTest::mouseClick(d->OKButton, Qt::LeftButton);
       },
       true, 0, 0, 0, 20.0f, 200.0f, "None",
       " Warning: Cannot set Minimum or Maximum without a MIDI message from a MIDI controller."},
      {"Ctrl alone in the minimum box closes as OK", true,
       [](TDialog* d) { QTest::keyClick(d->MinEditBox, Qt::Key_Control); }, true, 0, 0xB2, 5, 0.0f, 200.0f, "3 / 5",
       nullptr},
      {"Ctrl alone on the check box closes as OK", true,
       [](TDialog* d) {
         d->CloseSoonChkBox->setFocus();
         QTest::keyClick(d->CloseSoonChkBox, Qt::Key_Control);
       },
       true, 0, 0xB2, 5, 0.0f, 200.0f, "3 / 5", nullptr},
      {"channel 10 controller 7 is shown, kept and recorded", false,
       [](TDialog* d) {
         d->CloseSoonChkBox->setChecked(false);
         Devices().CurrentMidiIn.load()->OnData(0xB9 | (7 << 8) | (30 << 16), 0);
         d->Timer1Timer();
         EXPECT_FALSE(d->WaitSpeedButton->isChecked());
         EXPECT_TRUE(d->NoneButton->isEnabled());
         EXPECT_TRUE(d->isVisible());
         EXPECT_EQ(d->CurrentCCValueLabel->text(), "10 / 7");
         QTest::mouseClick(d->OKButton, Qt::LeftButton);
       },
       true, CModMidi::kController, 0xB9, 7, 0.0f, 200.0f, "10 / 7", nullptr},
      {"Enter takes both boxes and moves on, Esc shows the slider's range again", true,
       [&](TDialog* d) {
         typeInto(d->MinEditBox, "30");
         EXPECT_TRUE(d->Label3->isVisible());
         QTest::keyClick(d->MinEditBox, Qt::Key_Enter);
         EXPECT_FALSE(d->Label3->isVisible());
         EXPECT_TRUE(d->MaxEditBox->hasFocus());
         EXPECT_EQ(d->MinEditBox->text(), "30");
         typeInto(d->MaxEditBox, "150");
         QTest::keyClick(d->MaxEditBox, Qt::Key_Escape);
         EXPECT_TRUE(d->isVisible()) << "Esc in a box leaves the dialog open";
         EXPECT_FALSE(d->Label3->isVisible());
         EXPECT_EQ(d->MinEditBox->text(), "30");
         EXPECT_EQ(d->MaxEditBox->text(), "200");
         EXPECT_TRUE(d->CloseSoonChkBox->hasFocus());
         typeInto(d->MaxEditBox, "250");  // above the slider's Max: clamped
         QTest::keyClick(d->MaxEditBox, Qt::Key_Return);
         EXPECT_EQ(d->MaxEditBox->text(), "200");
         EXPECT_TRUE(d->MinEditBox->hasFocus());
         QTest::mouseClick(d->OKButton, Qt::LeftButton);
       },
       true, CModMidi::kMin, 0xB2, 5, 30.0f, 200.0f, "3 / 5", nullptr},
  };
  TMyTrackBar* slider = page->LevelMyTBar;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    if (Devices().CurrentMidiIn.load() == nullptr) new CMidiIn(-1);
    if (c.hadController) AssignController(0xB2, 5);
    // Shown modally as a right press on the slider shows it.
    bool closed = false;
    QString shown;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
      EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->MinEditBox->hasFocus(); }, 1000)) << "the first focus";
      c.act(dialog);
      shown = dialog->CurrentCCValueLabel->text();
      closed = !dialog->isVisible();
      if (!closed) dialog->reject();
    });
    EXPECT_EQ(RunMidiLearnDialog(form, slider), c.flags != 0);
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(form->m_MidiLearn.MidiLearnFlags, c.flags);
    EXPECT_EQ(form->m_MidiLearn.MidiLearnNew.m_Status, c.status);
    EXPECT_EQ(form->m_MidiLearn.MidiLearnNew.m_Controller, c.controller);
    EXPECT_EQ(form->m_MidiLearn.MidiLearnNew.m_Min, c.min);
    EXPECT_EQ(form->m_MidiLearn.MidiLearnNew.m_Max, c.max);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    if (!c.hadController && c.flags == 0) {
      EXPECT_EQ(slider->MidiMax(), 0) << "no controller keeps no range";
    }
    AssignController(0, 0);
  }
  // The dialog records no assignment itself; only the level the slider took when it followed
  // the controller captured with "Close after ..." unticked.
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), static_cast<int>(SettingChanges().size()));
  EXPECT_EQ(SettingChanges().size(), 1u);
  delete Devices().CurrentMidiIn.load();
  SetMessageBoxHook(nullptr);
}

// With "Close after receiving next valid message" unticked the slider follows the captured
// controller while the dialog is open: the captured message moves it, and the controller's next
// messages move it through the MIDI input. After OK the slider waits, on no controller, for the
// recorded assignment to execute.
TEST_F(AmplifyWindow, MidiLearnSliderFollowsTheCapturedControllerBeforeOk) {
  std::vector<std::string> messages;
  test::NoteMessagesAndForgetSettings(messages);
  if (Devices().CurrentMidiIn.load() == nullptr) new CMidiIn(-1);
  TMyTrackBar* slider = page->LevelMyTBar;
  const int top = slider->m_bVertical.load() ? slider->Min() : slider->Max();
  const int bottom = slider->m_bVertical.load() ? slider->Max() : slider->Min();
  ASSERT_NE(slider->GetPosition(), top);
  std::vector<int> seen;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<TWaitForMidiCC_Form*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->CloseSoonChkBox, Qt::LeftButton);
    ASSERT_FALSE(dialog->CloseSoonChkBox->isChecked());
    CMidiIn* input = Devices().CurrentMidiIn.load();
    input->OnData(0xB9 | (7 << 8) | (127 << 16), 0);
    dialog->Timer1Timer();
    seen.push_back(slider->GetPosition());
    input->OnData(0xB9 | (7 << 8) | (0 << 16), 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->GetPosition() == bottom; }, 2000));
    seen.push_back(slider->GetPosition());
    input->OnData(0xB2 | (7 << 8) | (127 << 16), 10);  // another controller: not followed
    QTest::qWait(50);
    seen.push_back(slider->GetPosition());
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
  });
  EXPECT_TRUE(RunMidiLearnDialog(form, slider));
  EXPECT_EQ(seen, (std::vector<int>{top, bottom, bottom}));
  EXPECT_EQ(form->m_MidiLearn.MidiLearnFlags, CModMidi::kController);
  EXPECT_EQ(form->m_MidiLearn.MidiLearnNew.m_Status, 0xB9);
  EXPECT_EQ(form->m_MidiLearn.MidiLearnNew.m_Controller, 7);
  EXPECT_FALSE(slider->HasController());
  EXPECT_FALSE(Devices().CurrentMidiIn.load()->HasSlider(slider));
  EXPECT_EQ(SettingChanges().size(), 1u) << "the tries are one controller run of the level";
  EXPECT_TRUE(messages.empty());
  delete Devices().CurrentMidiIn.load();
  SetMessageBoxHook(nullptr);
}

// ---- A window declared as a binding table ----

class TableSettings : public CTemplateSettings<TableSettings> {
 public:
  TableSettings() {
    Register<float>("Release", &m_Release, 0.1f);
    Register<float>("Bands", m_Bands, 50.0f, 3);
    Register<bool>("Sharp", &m_bSharp, false);
    Register<int>("Shape", &m_Shape, 0);
  }
  float m_Release = 0.1f;
  float m_Bands[3] = {50.0f, 50.0f, 50.0f};
  bool m_bSharp = false;
  int m_Shape = 0;
};

// A window with a slider in ms over a value in s, a bank of reversed sliders, a check box and a
// radio group, all in one table.
class TTableForm : public TComponentForm {
 public:
  explicit TTableForm(QWidget* owner) : TComponentForm(owner) {
    resize(300, 200);
    ReleaseTBar = new TMyTrackBar(Qt::Horizontal, this);
    ReleaseTBar->setGeometry(10, 10, 200, 30);
    ReleaseTBar->setRange(10, 2000);
    ReleaseLabel = new TValueLabel(this);
    ReleaseLabel->move(220, 14);
    UnitsLabel = new QLabel(this);
    UnitsLabel->move(270, 14);
    auto* tabs = new QTabWidget(this);
    tabs->setGeometry(0, 50, 300, 100);
    tabs->addTab(new QWidget, "first");
    auto* bandPage = new QWidget;
    tabs->addTab(bandPage, "bands");
    for (int k = 0; k < 3; ++k) {
      Band[k] = new TMyTrackBar(Qt::Vertical, bandPage);
      Band[k]->setRange(0, 100);
      Band[k]->setGeometry(10 + 30 * k, 0, 24, 60);
    }
    SharpBox = new QCheckBox("Sharp roll-off", this);
    SharpBox->move(10, 160);
    Low = new QRadioButton("Low", this);
    Low->move(150, 160);
    High = new QRadioButton("High", this);
    High->move(200, 160);
    AddBindings({
        {.setting = "Release", .kind = TControlKind::Slider, .control = ReleaseTBar, .valueLabel = ReleaseLabel,
         .unitsLabel = UnitsLabel, .units = "ms", .map = CValueMap::Linear(0.001, 0.0), .format = {4},
         .scale = 1000.0f},
        {.setting = "Bands", .element = 0, .kind = TControlKind::Slider, .control = Band[0],
         .map = CValueMap::Linear(-1.0, 100.0)},
        {.setting = "Bands", .element = 1, .kind = TControlKind::Slider, .control = Band[1],
         .map = CValueMap::Linear(-1.0, 100.0)},
        {.setting = "Bands", .element = 2, .kind = TControlKind::Slider, .control = Band[2],
         .map = CValueMap::Linear(-1.0, 100.0)},
        {.setting = "Sharp", .kind = TControlKind::CheckBox, .control = SharpBox},
        {.setting = "Shape", .kind = TControlKind::RadioGroup, .radios = {Low, High}},
    });
  }
  TMyTrackBar* ReleaseTBar;
  TValueLabel* ReleaseLabel;
  QLabel* UnitsLabel;
  TMyTrackBar* Band[3];
  QCheckBox* SharpBox;
  QRadioButton* Low;
  QRadioButton* High;
};

struct TableWindow : ::testing::Test {
  CLocation location{0, 0, 0, 2};
  std::unique_ptr<TableSettings> settings;
  TTableForm* form = nullptr;
  void SetUp() override {
    test::GuiTestApp();
    ResetHistory();
    SetCurrentCompType(25);
    settings = std::make_unique<TableSettings>();
    settings->m_Bands[1] = 30.0f;
    form = new TTableForm(nullptr);
    form->AttachToIcon(nullptr, settings.get(), &location, nullptr, nullptr, 12, -1, -1);
    form->show();
  }
  void TearDown() override {
    form->m_bHideOnClose = false;
    delete form;
    ResetHistory();
  }
};

TEST_F(TableWindow, RowsBindShowAndRecord) {
  // Bound: descriptors point at the controls; sliders carry element and setting index.
  EXPECT_EQ(form->BoundSlider(settings->FindInfo("Bands"), 2), form->Band[2]);
  EXPECT_EQ(form->Band[2]->Tag, 2);
  EXPECT_EQ(form->Band[2]->m_InfoIndex, 1);
  EXPECT_EQ(form->FindInfoByLabel(form->ReleaseLabel), settings->FindInfo("Release"));
  // Shown: 100 - value on the bank, milliseconds on the label.
  EXPECT_EQ(form->Band[1]->GetPosition(), 70);
  EXPECT_EQ(form->ReleaseLabel->text(), "100");
  EXPECT_EQ(form->UnitsLabel->text(), "ms");
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);

  // A bank slider records its element on its tab page.
  form->Band[1]->setFocus();
  QTest::keyClick(form->Band[1], Qt::Key_Up);  // vertical: toward the top, the minimum
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 1);
  auto* change = dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Last());
  EXPECT_EQ(change->m_pChange->m_SubIndex, 1);
  EXPECT_DOUBLE_EQ(change->m_pChange->GetValue(1), 31.0);
  EXPECT_DOUBLE_EQ(change->m_pChange->GetPrevValue(0), 30.0);  // the old values of the changed range
  EXPECT_EQ(change->m_pChange->m_PageIndex, 1);
  EXPECT_EQ(settings->m_Bands[1], 31.0f);

  // A check box and a radio button record on page 0.
  QTest::mouseClick(form->SharpBox, Qt::LeftButton);
  QTest::mouseClick(form->High, Qt::LeftButton);
  EXPECT_TRUE(settings->m_bSharp);
  EXPECT_EQ(settings->m_Shape, 1);
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 3);
  EXPECT_EQ(dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Last())->m_pChange->m_PageIndex, 0);

  // The refresh of an executed change shows the record's value and records nothing; as the main
  // window does, the settings copy takes the record's values first.
  auto record = settings->FindInfo("Sharp")->CreateChange(0.0f, 0);
  record->CopyRangeTo(settings->FindInfo("Sharp"), false);
  form->ShowChange(record.get());
  EXPECT_FALSE(form->SharpBox->isChecked());
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 3);
}

TEST_F(TableWindow, TypedMillisecondsAreStoredAsSeconds) {
  QTest::mouseClick(form->ReleaseLabel, Qt::LeftButton);
  ASSERT_NE(form->EditBox(), nullptr);
  form->Edit1->clear();
  QTest::keyClicks(form->Edit1, "150");
  QTest::keyClick(form->Edit1, Qt::Key_Return);
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 1);
  EXPECT_NEAR(dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Last())->m_pChange->GetValue(0), 0.15, 1e-6);
  EXPECT_NEAR(settings->m_Release, 0.15f, 1e-6);
}

// ---- The sample-rate page ----

struct RatePage : ::testing::Test {
  CLocation location{0, 0, 0, 0};
  TRateTable rates{};
  std::atomic<std::int32_t> rate{44100};
  std::unique_ptr<TComponentForm> host;
  TSampleRateForm* page = nullptr;
  std::vector<int> chosen;

  void SetUp() override {
    test::GuiTestApp();
    ResetHistory();
    host = std::make_unique<TComponentForm>(nullptr);
    host->m_bHideOnClose = false;
    host->SetRateSources(&rates, &rate);
    host->SetComponent(&location);
  }
  void Attach(std::initializer_list<std::uint32_t> supported) {
    std::copy(supported.begin(), supported.end(), rates.begin());
    host->AttachSampleRatePage(host.get(), 0, 0, 0, 0);
    page = host->m_pRatePage;
    ASSERT_NE(page, nullptr);
    host->show();
  }
  // The main timer's answer to the page's request.
  void AnswerCheck(bool accept) {
    QTimer::singleShot(20, [this, accept] {
      ASSERT_TRUE(page->m_RateCheck.m_bPending);
      page->m_RateCheck.m_bAccepted = accept;
      page->m_RateCheck.m_bPending = false;
    });
  }
};

TEST_F(RatePage, OtherRatesInTableOrderPreferring48000) {
  Attach({11025, 22050, 44100, 8000, 16000, 48000});
  ASSERT_EQ(page->SRateCBox->count(), 3);
  EXPECT_EQ(page->SRateCBox->itemText(0), "8000");
  EXPECT_EQ(page->SRateCBox->itemText(2), "48000");
  EXPECT_EQ(page->SRateCBox->currentText(), "48000");
  EXPECT_TRUE(page->RButton44100->isChecked());
  EXPECT_TRUE(page->NonStdRButton->isEnabled());
}

TEST_F(RatePage, OnlyTheSupportedStandardRate) {
  Attach({44100});
  EXPECT_FALSE(page->RButton11025->isEnabled());
  EXPECT_FALSE(page->RButton22050->isEnabled());
  EXPECT_TRUE(page->RButton44100->isEnabled());
  EXPECT_EQ(page->SRateCBox->count(), 0);
  EXPECT_FALSE(page->SRateCBox->isEnabled());
  EXPECT_FALSE(page->NonStdRButton->isEnabled());
}

TEST_F(RatePage, RefusedRateShowsTheOldOneAndRecordsNothing) {
  Attach({11025, 22050, 44100});
  AnswerCheck(false);
  QTest::mouseClick(page->RButton22050, Qt::LeftButton);
  EXPECT_EQ(page->m_RateCheck.m_Rate, 22050u);
  EXPECT_TRUE(page->RButton44100->isChecked());
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);

  AnswerCheck(true);
  QTest::mouseClick(page->RButton22050, Qt::LeftButton);
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 1);
  auto* change = dynamic_cast<CModifySRate*>(HistoryState().m_ChangeList.Last());
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->m_OldRate, 44100);
  EXPECT_EQ(change->m_NewRate, 22050);
  ResetHistory();
}

TEST_F(RatePage, ListChoiceWithoutOtherButtonIsOnlyRemembered) {
  Attach({11025, 22050, 44100, 8000, 16000, 48000});
  page->SRateCBox->setCurrentIndex(1);
  emit page->SRateCBox->activated(1);
  EXPECT_EQ(page->m_NonStdRate, 16000u);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);
  page->FillRates();
  EXPECT_EQ(page->SRateCBox->currentText(), "16000");
}

TEST(ComponentFormTable, TypesWithoutWindowGiveNone) {
  test::GuiTestApp();
  for (int type : {23, 24, 31, 35, 39, 41, 0, 200}) EXPECT_EQ(CreateComponentForm(nullptr, static_cast<std::uint8_t>(type)), nullptr);
  std::unique_ptr<TComponentForm> volume(CreateComponentForm(nullptr, 19));
  EXPECT_NE(dynamic_cast<TVolumeForm*>(volume.get()), nullptr);
  volume->m_bHideOnClose = false;
}

}  // namespace
}  // namespace tarvex
