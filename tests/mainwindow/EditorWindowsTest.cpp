// The editor windows of the drawn chart's icons in the running workbench: an amplify edited in
// its window reaches the engine, Undo moves the slider back, double click and "Show/hide dialog"
// toggle the icon's one window, and a saved chart reopens with its windows where they were and
// its sliders on their controllers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <QAbstractSlider>
#include <QApplication>
#include <QChildEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/ArtefactPath.h"
#include "support/ChartWindowTest.h"
#include "support/TempFolder.h"
#include "support/vst/SavedPlugIns.h"
#include "support/vst/TestPlugInAccess.h"
#include "support/ReflectionStandIn.h"
#include "chart/CChange.h"
#include "chart/CComponent.h"
#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/TProcessingThrd.h"
#include "chart/CModifySRate.h"
#include "chart/CVolSettings.h"
#include "chart/CreateSettings.h"
#include "chart/EngineState.h"
#include "mainwindow/CChartReflector.h"
#include "mainwindow/CIconForms.h"
#include "componentwindows/TComponentForm.h"
#include "componentwindows/TFilterForms.h"
#include "componentwindows/TSampleRateForm.h"
#include "componentwindows/TSigGenForm.h"
#include "componentwindows/TVolumeForm.h"
#include "componentwindows/TVolume_Form.h"
#include "componentwindows/TVstForm.h"
#include "devices/CVst.h"
#include "devices/CVstSettings.h"
#include "devices/CMidiIn.h"
#include "dsp/CFilterSettings.h"
#include "mainwindow/CRateRules.h"
#include "mainwindow/CRecoveryFile.h"
#include "mainwindow/THelpWindow.h"
#include "mainwindow/TMainForm.h"
#include "platform/gui/TMessageBox.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

// The window starts in each test.
class EditorWindowsTest : public test::ChartWindowTest {
 protected:
  void SetUp() override {
    StartServices();
  }
  void TearDown() override {
    ChartWindowTest::TearDown();
    delete Devices().CurrentMidiIn.load();
  }
  // Generator -> plug-in (the library at path) at 44.1 kHz, recorded as the chart editor would.
  void RecordGeneratorIntoPlugIn(const char* path) {
    SetCurrentCompType(kSigGen);
    Record(std::make_unique<CInsOrDel>(kSigGen, CreateSettings(kSigGen), CLocation(0, 0, 0, 0), false, 0, 1, false, 0));
    const CLocation gen(0, 0, 0, 0);
    Record(std::make_unique<CModifySRate>(&gen, 0, 44100, 0, 0));
    SetCurrentCompType(kVst);
    std::unique_ptr<CSettings> settings = CreateSettings(kVst);
    std::strcpy(static_cast<CVstSettings*>(settings.get())->m_VstFileName, path);
    Record(std::make_unique<CInsOrDel>(kVst, std::move(settings), CLocation(0, 0, 0, 1), false, 0, 2, false, 0));
  }
  // Generator -> amplify at 44.1 kHz.
  void BuildChart() {
    const CLocation at(0, 0, 0, 0);
    Insert(kSigGen, at, 1);
    Record(std::make_unique<CModifySRate>(&at, 0, 44100, 0, 0));
    Insert(kAmplify, CLocation(0, 0, 0, 1), 2);
    Settle();
  }
  // A generator at 44.1 kHz followed by the chain, in one series.
  void BuildSeries(std::initializer_list<CompType> chain) {
    const CLocation at(0, 0, 0, 0);
    Insert(kSigGen, at, 1);
    Record(std::make_unique<CModifySRate>(&at, 0, 44100, 0, 0));
    std::uint16_t i = 1;
    for (CompType type : chain) Insert(type, CLocation(0, 0, 0, i++), 1);
    Settle();
  }
  TImage* AmplifyIcon() const {
    const CLocation at(0, 0, 0, 1);
    return m_pForm->ImageChart()->GetImage(&at);
  }
  TVolumeForm* AmplifyForm() const { return qobject_cast<TVolumeForm*>(IconForm(TMainForm::GetImageInfo(AmplifyIcon()))); }
  const CVolSettings* LiveSettings() const {
    const CImageInfo* info = TMainForm::GetImageInfo(AmplifyIcon());
    CComponent* live = info != nullptr && info->m_pSettings ? info->m_pSettings->m_pComponent : nullptr;
    return live != nullptr ? dynamic_cast<const CVolSettings*>(live->GetSettings()) : nullptr;
  }
  // The amplify window's level slider once the engine has made the component and the slider is
  // enabled; null otherwise.
  TMyTrackBar* LiveLevelSlider() const {
    TVolumeForm* window = AmplifyForm();
    if (window == nullptr || !QTest::qWaitFor([&] { return LiveSettings() != nullptr; })) return nullptr;
    TMyTrackBar* slider = window->LevelPage()->LevelMyTBar;
    return QTest::qWaitFor([&] { return slider->isEnabled(); }) ? slider : nullptr;
  }
  // The chart built and its level moved a page up, then Pause on and a step back: the engine stays
  // beyond the target. The level slider once the window enables it again; null otherwise.
  TMyTrackBar* PausedBeyondTheTarget(TMainForm& form) {
    BuildChart();
    TMyTrackBar* slider = LiveLevelSlider();
    if (slider == nullptr) return nullptr;
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageUp);
    Settle();
    form.PauseMenuItem->trigger();
    form.BackMenuItemClick();
    if (!QTest::qWaitFor([&] { return form.DrawnState().m_WindowPosition == HistoryState().m_TargetIndex.load(); }, 3000))
      return nullptr;
    return QTest::qWaitFor([&] { return slider->isEnabled(); }) ? slider : nullptr;
  }
  std::string Path(const std::string& name) const { return (m_Folder / name).string(); }
  // Each amplifier icon's copied level against its component's, in chart order ("copied 25 35
  // held 25 35 ").
  std::string Levels() const {
    std::string copied, held;
    if (!HoldEngineChanges()) {
      ReleaseEngineChanges();
      return "engine not held";
    }
    for (CChartIterator<CImageChart> it(*m_pForm->ImageChart()); !it.Done();) {
      const CImageInfo* info = TMainForm::GetImageInfo(it.Next());
      if (dynamic_cast<const CVolSettings*>(info->m_pSettings.get()) == nullptr) continue;
      CComponent* live = m_pForm->ComponentChart()->GetComponent(ConnectorLocation(info->m_pConnector));
      copied += std::to_string(static_cast<int>(static_cast<const CVolSettings*>(info->m_pSettings.get())->m_Level)) + " ";
      held += live != nullptr ? std::to_string(static_cast<int>(static_cast<const CVolSettings*>(live->GetSettings())->m_Level)) + " "
                              : std::string("none ");
    }
    ReleaseEngineChanges();
    return "copied " + copied + "held " + held;
  }
  // The level slider of the amplifier drawn at, once enabled; null otherwise.
  TMyTrackBar* LevelSliderAt(const CLocation& at) const {
    auto* window = qobject_cast<TVolumeForm*>(IconForm(TMainForm::GetImageInfo(m_pForm->ImageChart()->GetImage(&at))));
    if (window == nullptr) return nullptr;
    TMyTrackBar* slider = window->LevelPage()->LevelMyTBar;
    return QTest::qWaitFor([&] { return slider->isEnabled(); }) ? slider : nullptr;
  }
  // A controller bound to the slider over its whole range moves it to value (0 to 127), as the
  // MIDI input and the idle work do.
  static void ControllerMoves(TMyTrackBar* slider, std::uint8_t value) {
    const std::uint8_t identity[2] = {0xB0, 7};
    if (!slider->HasController()) slider->ResetWithNewCC(identity);
    slider->RespondToMidiCC(value);
    slider->SetToNextPosition();
  }
  // The slider is on the controller with the range, and registered with the MIDI input.
  static void ExpectBound(TMyTrackBar* slider, int status, int controller, int min, int max) {
    EXPECT_TRUE(slider->HasController());
    EXPECT_EQ(slider->m_Identity[0].load(), status);
    EXPECT_EQ(slider->m_Identity[1].load(), controller);
    EXPECT_EQ(slider->MidiMin(), min);
    EXPECT_EQ(slider->MidiMax(), max);
    ASSERT_NE(Devices().CurrentMidiIn.load(), nullptr);
    EXPECT_TRUE(Devices().CurrentMidiIn.load()->HasSlider(slider));
  }

  test::TempFolder m_Temp{"tarvex-editor-windows-"};
  const fs::path m_Folder = m_Temp.path;
};

TEST_F(EditorWindowsTest, SliderMoveReachesTheEngineAndUndoMovesItBack) {
  TMainForm& form = StartForm();
  BuildChart();
  TVolumeForm* window = AmplifyForm();
  ASSERT_NE(window, nullptr) << "the insertion shows the icon's window";
  EXPECT_TRUE(window->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return LiveSettings() != nullptr; })) << "the engine makes the component";
  TMyTrackBar* slider = window->LevelPage()->LevelMyTBar;
  EXPECT_EQ(slider->GetPosition(), 25);
  ASSERT_TRUE(QTest::qWaitFor([&] { return slider->isEnabled(); }));

  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_PageUp);
  EXPECT_EQ(slider->GetPosition(), 35);
  Settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return LiveSettings()->m_Level == 35.0f; })) << LiveSettings()->m_Level;
  EXPECT_NEAR(static_cast<double>(LiveSettings()->GetGain()), 0.35, 1e-6);

  form.Undo1Click();
  Settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return LiveSettings()->m_Level == 25.0f; })) << LiveSettings()->m_Level;
  EXPECT_EQ(slider->GetPosition(), 25);
  EXPECT_EQ(window->LevelPage()->LevelNumLabel->text(), "25");
}

// Undo waits for the engine with the window's events running: a slider moved meanwhile records
// its change behind the Undo, so that the undone modification leaves the history (no Redo brings
// it back) and the new one follows it, the slider, the engine and the history agreeing; undoing
// the new one returns to where the Undo left the chart.
TEST_F(EditorWindowsTest, ASliderMovedWhileUndoWaitsRecordsBehindIt) {
  TMainForm& form = StartForm();
  BuildChart();
  TMyTrackBar* slider = LiveLevelSlider();
  ASSERT_NE(slider, nullptr);
  bool moved = false;
  const auto pageUp = [slider, &moved] {
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageUp);
    moved = true;
  };
  pageUp();
  Settle();
  const int recorded = HistoryState().m_ChangeList.Count();
  moved = false;
  // Runs in the first pump of Undo's wait for the engine.
  QTimer::singleShot(0, slider, pageUp);
  form.Undo1Click();
  ASSERT_TRUE(moved) << "Undo did not wait";
  Settle();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), recorded);
  EXPECT_FALSE(CanRedo());
  EXPECT_TRUE(QTest::qWaitFor([&] { return LiveSettings()->m_Level == static_cast<float>(slider->GetPosition()); }))
      << LiveSettings()->m_Level << " against " << slider->GetPosition();
  EXPECT_GT(slider->GetPosition(), 25);
  EXPECT_NE(dynamic_cast<const CModifyComp*>(HistoryState().m_ChangeList.Last()), nullptr);
  // Undone in turn, the level goes back to where the first Undo left it.
  form.Undo1Click();
  Settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return LiveSettings()->m_Level == 25.0f; })) << LiveSettings()->m_Level;
  EXPECT_EQ(slider->GetPosition(), 25);
}

// Every key that moves the level slider records the value and shows it, as a drag does; the
// keys follow one another from 25 % on the 0 to 200 % slider (line 1, page 10).
TEST_F(EditorWindowsTest, EverySliderKeyRecordsAndShowsTheValue) {
  StartForm();
  BuildChart();
  TMyTrackBar* slider = LiveLevelSlider();
  ASSERT_NE(slider, nullptr);
  QLabel* label = AmplifyForm()->LevelPage()->LevelNumLabel;
  struct Row {
    Qt::Key key;
    int value;
  };
  const Row rows[] = {{Qt::Key_Right, 26}, {Qt::Key_Left, 25},     {Qt::Key_Up, 26},   {Qt::Key_Down, 25},
                      {Qt::Key_PageUp, 35}, {Qt::Key_PageDown, 25}, {Qt::Key_End, 200}, {Qt::Key_Home, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(QKeySequence(row.key).toString().toStdString());
    const int recorded = HistoryState().m_ChangeList.Count();
    slider->setFocus();
    QTest::keyClick(slider, row.key);
    EXPECT_EQ(slider->GetPosition(), row.value);
    EXPECT_EQ(label->text(), QString::number(row.value));
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), recorded + 1) << "one modification per key";
    Settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return LiveSettings()->m_Level == static_cast<float>(row.value); }))
        << LiveSettings()->m_Level;
  }
}

// A value typed into the level's label: Enter records it, the label shows it again at once and
// the slider follows; a text that is no number records nothing and gives the old value back.
TEST_F(EditorWindowsTest, TypedValueIsRecordedAndShownInTheLabel) {
  StartForm();
  BuildChart();
  TMyTrackBar* slider = LiveLevelSlider();
  ASSERT_NE(slider, nullptr);
  TVolume_Form* page = AmplifyForm()->LevelPage();
  struct Row {
    const char* typed;
    const char* shown;
    int recordedChanges;
  };
  for (const Row& row : {Row{"150", "150", 1}, Row{"250", "200", 1}, Row{"1e3", "200", 0}}) {
    SCOPED_TRACE(row.typed);
    const int recorded = HistoryState().m_ChangeList.Count();
    QTest::mouseClick(page->LevelNumLabel, Qt::LeftButton);
    ASSERT_TRUE(page->Edit1->isVisible()) << "the click opens the edit box";
    page->Edit1->clear();
    QTest::keyClicks(page->Edit1, row.typed);
    QTest::keyClick(page->Edit1, Qt::Key_Return);
    EXPECT_FALSE(page->Edit1->isVisible());
    EXPECT_TRUE(page->LevelNumLabel->isVisible());
    EXPECT_EQ(page->LevelNumLabel->text(), row.shown);
    EXPECT_EQ(slider->GetPosition(), QString(row.shown).toInt());
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), recorded + row.recordedChanges);
    Settle();
    const float expected = QString(row.shown).toFloat();
    EXPECT_TRUE(QTest::qWaitFor([&] { return LiveSettings()->m_Level == expected; })) << LiveSettings()->m_Level;
  }
}

// Paused after a step back, the engine still holds the step: a slider move that would cut it is
// refused, and the icon's settings copy and the slider keep what the history holds instead of a
// value no modification carries (which a saved and reopened chart would lose).
TEST_F(EditorWindowsTest, SliderMoveRefusedWhilePausedBeyondTheTargetLeavesTheSettingsCopy) {
  TMainForm& form = StartForm();
  BuildChart();
  TMyTrackBar* slider = LiveLevelSlider();
  ASSERT_NE(slider, nullptr);
  TVolumeForm* window = AmplifyForm();
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_PageUp);
  Settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return LiveSettings()->m_Level == 35.0f; }));
  const int recorded = HistoryState().m_ChangeList.Count();

  form.PauseMenuItem->trigger();
  form.BackMenuItemClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.DrawnState().m_WindowPosition == HistoryState().m_TargetIndex.load(); }, 3000));
  const auto* copy = dynamic_cast<const CVolSettings*>(TMainForm::GetImageInfo(AmplifyIcon())->m_pSettings.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_Level, 25.0f) << "the drawn chart shows the step back";
  ASSERT_TRUE(QTest::qWaitFor([&] { return slider->isEnabled(); }));
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_PageUp);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), recorded) << "nothing recorded while the engine is beyond the target";
  EXPECT_EQ(copy->m_Level, 25.0f);
  EXPECT_EQ(slider->GetPosition(), 25);
  EXPECT_EQ(window->LevelPage()->LevelNumLabel->text(), "25");

  form.PauseMenuItem->trigger();
  Settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return LiveSettings()->m_Level == 25.0f; })) << LiveSettings()->m_Level;
  EXPECT_EQ(copy->m_Level, LiveSettings()->m_Level);
}

// The slider a refused move put back on the engine's value takes that value again as a new move:
// once the history takes changes, the same key records it and the engine gets it.
TEST_F(EditorWindowsTest, ASliderMovedAgainToTheValueTheHistoryRefusedReachesTheEngine) {
  TMainForm& form = StartForm();
  TMyTrackBar* slider = PausedBeyondTheTarget(form);
  ASSERT_NE(slider, nullptr);
  const int target = HistoryState().m_TargetIndex.load();
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_PageUp);
  ASSERT_EQ(slider->GetPosition(), 25) << "refused while paused beyond the target";
  form.PauseMenuItem->trigger();
  Settle();
  ASSERT_EQ(LiveSettings()->m_Level, 25.0f);

  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_PageUp);
  EXPECT_EQ(slider->GetPosition(), 35);
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), target + 1) << "the move is recorded";
  Settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return LiveSettings()->m_Level == 35.0f; })) << LiveSettings()->m_Level;
  EXPECT_EQ(AmplifyForm()->LevelPage()->LevelNumLabel->text(), "35");
}

// A timed step forward keeps the editor windows disabled while it is replayed; Undo does not wait
// for it: the step ends at once and the window shows the value the engine holds again.
TEST_F(EditorWindowsTest, UndoOfATimedStepForwardEndsItAtOnce) {
  TMainForm& form = StartForm();
  BuildChart();
  TMyTrackBar* slider = LiveLevelSlider();
  ASSERT_NE(slider, nullptr);
  TVolume_Form* page = AmplifyForm()->LevelPage();
  const auto* copy = dynamic_cast<const CVolSettings*>(TMainForm::GetImageInfo(AmplifyIcon())->m_pSettings.get());
  ASSERT_NE(copy, nullptr);
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_End);
  Settle();
  {
    // Replayed, the move applies two seconds after the engine reaches it.
    const auto lock = LockHistory();
    HistoryState().m_ChangeList.Last()->m_Duration = 2000;
  }
  form.BackMenuItemClick();
  Settle();
  ASSERT_EQ(slider->GetPosition(), 25);
  form.ForwardMenuItemClick();
  EXPECT_FALSE(slider->isEnabled()) << "the window waits for the step";
  const int action = HistoryState().m_CurrentAction;
  QElapsedTimer undo;
  undo.start();
  form.Undo1Click();
  EXPECT_LT(undo.elapsed(), 1000) << "Undo waited for the step";
  EXPECT_EQ(HistoryState().m_CurrentAction, action - 1);
  Settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return slider->isEnabled(); }));
  EXPECT_EQ(LiveSettings()->m_Level, 25.0f);
  EXPECT_EQ(slider->GetPosition(), 25);
  EXPECT_EQ(page->LevelNumLabel->text(), "25");
  EXPECT_EQ(copy->m_Level, 25.0f);
  QTest::qWait(2500);
  EXPECT_EQ(LiveSettings()->m_Level, 25.0f) << "the step was not replayed after all";
}

// A slider move followed at once by Back or Undo, before the drawn chart has reached the recorded
// change on a timer tick: the settings copy gives the value back with the chart, paused or not.
// A move that continues a drawn modification has the engine apply it again and mark it; Back
// before a tick draws the mark takes that value out too.
TEST_F(EditorWindowsTest, BackOrUndoRightAfterASliderMoveTakesTheValueOutOfTheSettingsCopy) {
  struct TCase {
    const char* name;
    bool paused;
    bool undo;
    bool continued;
  };
  for (const TCase& c : {TCase{"back", false, false, false}, TCase{"back while paused", true, false, false},
                         TCase{"undo", false, true, false}, TCase{"back over a continued move", false, false, true}}) {
    SCOPED_TRACE(c.name);
    TMainForm& form = StartForm();
    BuildChart();
    TMyTrackBar* slider = LiveLevelSlider();
    ASSERT_NE(slider, nullptr);
    const auto* copy = dynamic_cast<const CVolSettings*>(TMainForm::GetImageInfo(AmplifyIcon())->m_pSettings.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->m_Level, 25.0f);
    if (c.paused) form.PauseMenuItem->trigger();
    const int recorded = HistoryState().m_ChangeList.Count();
    slider->setFocus();
    // A held key: each repeat continues the modification the first press recorded.
    if (c.continued) {
      QTest::keyPress(slider, Qt::Key_PageUp);
      Settle();
    }
    // No event is handled between the key and the command: no timer tick draws the change.
    if (c.continued) QTest::keyPress(slider, Qt::Key_PageUp, Qt::NoModifier);
    else QTest::keyClick(slider, Qt::Key_PageUp);
    ASSERT_EQ(HistoryState().m_ChangeList.Count(), recorded + 1);
    ASSERT_EQ(copy->m_Level, c.continued ? 45.0f : 35.0f);
    // The engine applies the continued value again, still without a tick.
    while (c.continued && HistoryState().m_bReExecutePending.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (c.undo) form.Undo1Click();
    else form.BackMenuItemClick();
    if (c.continued) QTest::keyRelease(slider, Qt::Key_PageUp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.DrawnState().m_WindowPosition == HistoryState().m_TargetIndex.load(); }, 3000));
    QTest::qWait(400);  // a few timer ticks
    EXPECT_EQ(copy->m_Level, 25.0f) << "the copy holds the value at the target";
    EXPECT_EQ(slider->GetPosition(), 25);
    if (c.paused) form.PauseMenuItem->trigger();
    Settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return LiveSettings()->m_Level == 25.0f; })) << LiveSettings()->m_Level;
    EXPECT_EQ(copy->m_Level, LiveSettings()->m_Level);
    ChartWindowTest::TearDown();
    StartServices();
  }
}

// The rate page's choice refused the same way: the page shows the rate the chart keeps.
TEST_F(EditorWindowsTest, RateChoiceRefusedWhilePausedBeyondTheTargetShowsTheChartsRate) {
  TMainForm& form = StartForm();
  ASSERT_NE(PausedBeyondTheTarget(form), nullptr);
  const int recorded = HistoryState().m_ChangeList.Count();
  const CLocation at(0, 0, 0, 0);
  TComponentForm* generator = IconForm(TMainForm::GetImageInfo(form.ImageChart()->GetImage(&at)));
  ASSERT_NE(generator, nullptr);
  generator->show();
  generator->ShowSampleRatePage();
  TSampleRateForm* page = generator->m_pRatePage;
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->RButton44100->isChecked());
  QTest::mouseClick(page->RButton22050, Qt::LeftButton);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), recorded) << "nothing recorded while the engine is beyond the target";
  EXPECT_TRUE(page->RButton44100->isChecked()) << "the page shows the chart's rate";
  EXPECT_FALSE(page->RButton22050->isChecked());

  form.PauseMenuItem->trigger();
  Settle();
  EXPECT_TRUE(page->RButton44100->isChecked());
}

// A sound card that runs fewer rates joins a generator's sub-group: the generator's open rate
// page offers only the rates both run, and a rate the page offered before is refused by the
// timer's check (nothing recorded) instead of reaching the card.
TEST_F(EditorWindowsTest, ARatePageFollowsTheRatesItsSubGroupSupports) {
  TMainForm& form = StartForm();
  form.RateRules().m_DeviceRateTest = [](bool, Driver, int, std::uint32_t rate) { return rate == 44100 || rate == 48000; };
  const CLocation at(0, 0, 0, 0);
  Insert(kSigGen, at, 1);
  Record(std::make_unique<CModifySRate>(&at, 0, 44100, 0, 0));
  Settle();
  auto* generator = qobject_cast<TSigGenForm*>(IconForm(TMainForm::GetImageInfo(form.ImageChart()->GetImage(&at))));
  ASSERT_NE(generator, nullptr);
  TSampleRateForm* page = generator->m_pRatePage;
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->RButton11025->isEnabled());
  EXPECT_EQ(page->SRateCBox->count(), 100);

  Insert(kCardOut, CLocation(0, 0, 0, 1), 1);
  Settle();
  EXPECT_FALSE(page->RButton11025->isEnabled());
  EXPECT_FALSE(page->RButton22050->isEnabled());
  EXPECT_TRUE(page->RButton44100->isEnabled());
  ASSERT_EQ(page->SRateCBox->count(), 1);
  EXPECT_EQ(page->SRateCBox->itemText(0), "48000");
  EXPECT_TRUE(page->RButton44100->isChecked());

  const int recorded = HistoryState().m_ChangeList.Count();
  page->m_RateCheck.m_Rate = 11025;
  EXPECT_FALSE(page->AwaitRateCheck()) << "a rate the card does not run";
  page->m_RateCheck.m_Rate = 48000;
  EXPECT_TRUE(page->AwaitRateCheck());
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), recorded);
  // Taking the card out again offers every rate once more.
  Delete(kCardOut, CLocation(0, 0, 0, 1), 1);
  Settle();
  EXPECT_TRUE(page->RButton11025->isEnabled());
  EXPECT_EQ(page->SRateCBox->count(), 100);
}

// Back and Forward over a rate change: the windows wait disabled while the drawn chart steps, and
// at each target they come back enabled with the bands and the frequency range of that target's
// rate, the refresh recording nothing.
TEST_F(EditorWindowsTest, WindowsComeBackAtTheTargetWithItsRate) {
  TMainForm& form = StartForm();
  BuildSeries({kFilter});
  const CLocation at(0, 0, 0, 0), filterAt(0, 0, 0, 1);
  Record(std::make_unique<CModifySRate>(&at, 44100, 22050, 0, 0));
  Settle();
  auto* filter = qobject_cast<TFilter_Form*>(IconForm(TMainForm::GetImageInfo(form.ImageChart()->GetImage(&filterAt))));
  auto* generator = qobject_cast<TSigGenForm*>(IconForm(TMainForm::GetImageInfo(form.ImageChart()->GetImage(&at))));
  ASSERT_NE(filter, nullptr);
  ASSERT_NE(generator, nullptr);
  const int changes = HistoryState().m_ChangeList.Count();
  struct Step {
    const char* what;
    QToolButton* TMainForm::*button;
    const char* band1;
    int frequencyMax;
  };
  const Step steps[] = {{"back", &TMainForm::BackToolButton, "2756", 22050},
                        {"forward", &TMainForm::FrwdToolButton, "1378", 11025}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    form.Timer1Timer();
    QTest::mouseClick(form.*step.button, Qt::LeftButton);
    EXPECT_FALSE(filter->m_pSliders[1]->isEnabled()) << "the window waits for the drawn chart";
    Settle();
    EXPECT_TRUE(filter->m_pSliders[1]->isEnabled());
    EXPECT_EQ(filter->m_pFreqLabels[1]->text().toStdString(), step.band1);
    EXPECT_EQ(generator->FreqMyTBar->Max(), step.frequencyMax);
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), changes) << "the refresh recorded something";
  }
}

// A rate change the generator caused, reflected after a step through the history, brings up the
// generator's rate page, whichever page it showed.
TEST_F(EditorWindowsTest, AReflectedRateChangeShowsTheRatePageOfItsComponent) {
  TMainForm& form = StartForm();
  BuildChart();
  const CLocation at(0, 0, 0, 0);
  auto* generator = qobject_cast<TSigGenForm*>(IconForm(TMainForm::GetImageInfo(form.ImageChart()->GetImage(&at))));
  ASSERT_NE(generator, nullptr);
  ASSERT_TRUE(generator->isVisible());
  Record(std::make_unique<CModifySRate>(&at, 44100, 22050, 0, 0));
  Settle();
  EXPECT_EQ(generator->PageControl1->currentWidget(), generator->RateTabSheet);
  for (auto step : {&TMainForm::BackMenuItemClick, &TMainForm::ForwardMenuItemClick}) {
    generator->PageControl1->setCurrentWidget(generator->FreqTabSheet);
    (form.*step)();
    Settle();
    EXPECT_EQ(generator->PageControl1->currentWidget(), generator->RateTabSheet);
    EXPECT_TRUE(generator->m_pRatePage->RButton11025->isEnabled()) << "enabled again at the target";
  }
  EXPECT_TRUE(generator->m_pRatePage->RButton22050->isChecked());
}

// A rate chosen on the generator's rate page resets the filter's bands as one change of all nine
// "Band Levels", in the same undo step as the rate; the saved chart keeps that change.
TEST_F(EditorWindowsTest, ARateChoiceResetsTheFilterBandsAsOneChangeKeptInTheSavedChart) {
  TMainForm& form = StartForm();
  const CLocation at(0, 0, 0, 0);
  Insert(kSigGen, at, 1);
  Record(std::make_unique<CModifySRate>(&at, 0, 44100, 0, 0));
  Insert(kFilter, CLocation(0, 0, 0, 1), 1);
  Settle();
  const CLocation filterAt(0, 0, 0, 1);
  auto* filter = qobject_cast<TFilter_Form*>(IconForm(TMainForm::GetImageInfo(form.ImageChart()->GetImage(&filterAt))));
  ASSERT_NE(filter, nullptr);
  TMyTrackBar* band = filter->m_pSliders[3];
  ASSERT_TRUE(QTest::qWaitFor([&] { return band->isEnabled(); }));
  band->setFocus();
  QTest::keyClick(band, Qt::Key_PageDown);
  Settle();
  auto* generator = qobject_cast<TSigGenForm*>(IconForm(TMainForm::GetImageInfo(form.ImageChart()->GetImage(&at))));
  ASSERT_NE(generator, nullptr);
  generator->show();
  generator->ShowSampleRatePage();
  m_Messages.clear();
  QTest::mouseClick(generator->m_pRatePage->RButton22050, Qt::LeftButton);
  Settle();
  EXPECT_EQ(m_Messages, (std::vector<std::string>{std::string(CRateRules::kFilterResetCaption) + ": " +
                                                  CRateRules::kFilterResetText}));
  EXPECT_EQ(band->GetPosition(), 0);
  ASSERT_GE(HistoryState().m_ChangeList.Count(), 2);
  EXPECT_EQ(HistoryState().m_ChangeList.Get(HistoryState().m_ChangeList.Count() - 2)->m_Kind, 1) << "one undo step with the rate change";
  const auto liveBand = [&] {
    const CImageInfo* info = TMainForm::GetImageInfo(form.ImageChart()->GetImage(&filterAt));
    CComponent* live = info != nullptr && info->m_pSettings ? info->m_pSettings->m_pComponent : nullptr;
    return live != nullptr ? static_cast<const CFilterSettings*>(live->GetSettings())->m_BandLevels[3] : -1;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return liveBand() == 100; })) << liveBand();
  // One Undo gives back the rate and the band's level, in the engine and in the window.
  form.Undo1Click();
  Settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return liveBand() == 90; })) << liveBand();
  EXPECT_EQ(band->GetPosition(), 10);
  EXPECT_TRUE(generator->m_pRatePage->RButton44100->isChecked());
  EXPECT_EQ(filter->m_pFreqLabels[1]->text(), "2756");
  form.Redo1Click();
  Settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return liveBand() == 100; })) << liveBand();
  EXPECT_EQ(filter->m_pFreqLabels[1]->text(), "1378");
  ASSERT_TRUE(form.WriteChartFile(Path("filter.trx")));

  ASSERT_EQ(form.CloseChart(true), 7);
  ASSERT_TRUE(form.OpenChartFile(Path("filter.trx"), false));
  Settle();
  ASSERT_GE(HistoryState().m_ChangeList.Count(), 2);
  const int last = HistoryState().m_ChangeList.Count() - 1;
  auto* rate = dynamic_cast<const CModifySRate*>(HistoryState().m_ChangeList.Get(last));
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->m_NewRate, 22050u);
  auto* reset = dynamic_cast<const CModifyComp*>(HistoryState().m_ChangeList.Get(last - 1));
  ASSERT_NE(reset, nullptr);
  EXPECT_STREQ(reset->m_pChange->Name(), "Band Levels");
  EXPECT_EQ(reset->m_pChange->m_SubIndex, 0);
  EXPECT_EQ(reset->m_pChange->m_SubCount, 9);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(reset->m_pChange->GetValue(k), 100.0) << k;
  const CImageInfo* info = TMainForm::GetImageInfo(form.ImageChart()->GetImage(&filterAt));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(static_cast<const CFilterSettings*>(info->m_pSettings.get())->m_BandLevels[3], 100);
}

// A picture of a chart of five components with the windows the insertions opened beside their
// icons: artefacts/chart-with-windows-xvfb.png on a real X server (the whole screen), the main
// window alone offscreen.
TEST_F(EditorWindowsTest, PictureOfAChartOfFiveComponentsWithTheirWindows) {
  TMainForm& form = StartForm();
  const bool onX = QGuiApplication::platformName() == "xcb";
  form.resize(900, 560);
  form.move(0, 0);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const CLocation at(0, 0, 0, 0);
  Insert(kSigGen, at, 1);
  Record(std::make_unique<CModifySRate>(&at, 0, 44100, 0, 0));
  const CompType chain[] = {kAmplify, kFilter, kCompressor, kEcho};
  for (std::uint16_t i = 0; i < 4; ++i) Insert(chain[i], CLocation(0, 0, 0, static_cast<std::uint16_t>(i + 1)), 1);
  Settle();
  ASSERT_EQ(form.EditorForms().Count(), 5);
  for (QWidget* window : form.EditorForms()) {
    ASSERT_TRUE(window->isVisible());
    if (onX) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
  }
  // Every control of every window paints: the level pages inside the amplify and compressor
  // windows among them, which a refresh while their window's painting was held left held.
  for (QWidget* window : form.EditorForms())
    for (const QWidget* control : window->findChildren<QWidget*>()) {
      if (control->isVisible()) {
        EXPECT_TRUE(control->updatesEnabled()) << window->metaObject()->className() << " "
                                               << control->metaObject()->className();
      }
    }
  QTest::qWait(onX ? 500 : 20);
  const QImage shot = onX ? form.screen()->grabWindow(0).toImage() : form.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(test::PicturePath("chart-with-windows"))));
}

// The available area of the main window's screen, and whether a window's frame lies wholly in it.
QRect Available(const QWidget& main) { return main.screen()->availableGeometry(); }
::testing::AssertionResult FrameOnScreen(const QWidget& main, const QWidget& window) {
  const QRect frame = window.frameGeometry();
  if (Available(main).contains(frame)) return ::testing::AssertionSuccess();
  const QRect a = Available(main);
  return ::testing::AssertionFailure() << window.metaObject()->className() << " frame (" << frame.x() << "," << frame.y()
                                       << " " << frame.width() << "x" << frame.height() << ") outside the screen's ("
                                       << a.x() << "," << a.y() << " " << a.width() << "x" << a.height() << ")";
}

// The window of the series' icon at `index`, closed by Show/hide and opened again by a double
// click on the icon; null when it had no window, did not close or did not come back.
TComponentForm* ClosedAndOpenedAgain(TMainForm& form, std::uint16_t index) {
  const CLocation at(0, 0, 0, index);
  TImage* icon = form.ImageChart()->GetImage(&at);
  QPointer<QWidget> closing = icon != nullptr ? IconForm(TMainForm::GetImageInfo(icon)) : nullptr;
  if (!closing) return nullptr;
  ShowHideComponentForm(form, icon);
  if (!QTest::qWaitFor([&] { return closing.isNull(); })) return nullptr;
  QTest::mouseDClick(icon, Qt::LeftButton);
  return IconForm(TMainForm::GetImageInfo(icon));
}

// A long series on a main window that fills the screen: the windows its insertions open beside
// icons near the right edge (a sound card's the last) stand wholly on the screen, frame included,
// and so does a window closed and opened again by a double click.
// A picture of them all: artefacts/windows-at-the-screen-edge-xvfb.png on a real X server, the
// main window alone offscreen.
TEST_F(EditorWindowsTest, WindowsOpenedBesideIconsNearTheEdgesStandWhollyOnTheScreen) {
  TMainForm& form = StartForm();
  const bool onX = QGuiApplication::platformName() == "xcb";
  form.setGeometry(Available(form));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const std::initializer_list<CompType> chain = {kAmplify,  kFilter,  kCompressor, kEcho,      kLimiter, kExpander,
                                                 kDelay,    kBalance, kLFFilter,   kCompressor, kAmplify, kCardOut};
  BuildSeries(chain);
  ASSERT_EQ(form.EditorForms().Count(), static_cast<int>(std::size(chain)) + 1);
  const CLocation last(0, 0, 0, static_cast<std::uint16_t>(std::size(chain)));
  TImage* lastIcon = form.ImageChart()->GetImage(&last);
  ASSERT_NE(lastIcon, nullptr);
  ASSERT_GT(lastIcon->mapToGlobal(QPoint(0, 0)).x() + 300 + 320, Available(form).right())
      << "the last icons' windows would stand past the right edge beside them";
  for (QWidget* window : form.EditorForms()) {
    ASSERT_TRUE(window->isVisible());
    if (onX) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
  }
  QTest::qWait(onX ? 500 : 20);
  for (QWidget* window : form.EditorForms()) EXPECT_TRUE(FrameOnScreen(form, *window));
  const QImage shot = onX ? form.screen()->grabWindow(0).toImage() : form.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(test::PicturePath("windows-at-the-screen-edge"))));

  // Closed by Show/hide and opened again by a double click, where it stood: still on the screen.
  TComponentForm* reopened = ClosedAndOpenedAgain(form, 10);
  ASSERT_NE(reopened, nullptr);
  EXPECT_TRUE(reopened->isVisible());
  EXPECT_TRUE(FrameOnScreen(form, *reopened));
}

// The bars of the main window, on the screen.
std::vector<QRect> Bars(const TMainForm& form) {
  std::vector<QRect> bars;
  for (const QToolBar* bar : {form.MenuToolBar, form.ButtonToolBar, form.PaletteToolBar})
    if (bar != nullptr && bar->isVisible()) bars.emplace_back(bar->mapToGlobal(QPoint(0, 0)), bar->size());
  return bars;
}
// The icon's place on the screen.
QPoint OnScreen(const TImage* icon) { return icon->mapToGlobal(QPoint(0, 0)); }

// The window's place beside the icon, kept on the screen.
QPoint Beside(const TMainForm& form, const TImage* icon, const QWidget& window) {
  const QRect screen = Available(form);
  const QPoint at = OnScreen(icon) + QPoint(300, 50);
  return {std::min(at.x(), screen.right() + 1 - window.frameGeometry().width()),
          std::min(at.y(), screen.bottom() + 1 - window.frameGeometry().height())};
}

// The window stands beside its icon where that place is clear of the other shown editor windows,
// and elsewhere clear of them where it is not.
::testing::AssertionResult BesideOrClear(TMainForm& form, const TImage* icon, const QWidget& window) {
  const QPoint beside = Beside(form, icon, window);
  std::vector<QRect> others;
  for (const QWidget* w : form.EditorForms())
    if (w != &window && w->isVisible()) others.push_back(w->frameGeometry());
  const auto clear = [&](const QRect& frame) {
    return std::none_of(others.begin(), others.end(), [&](const QRect& o) { return o.intersects(frame); });
  };
  const QPoint at = window.pos();
  if (clear(QRect(beside, window.frameGeometry().size()))) {
    if (at == beside) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << at.x() << "," << at.y() << ", not beside its icon at " << beside.x()
                                         << "," << beside.y();
  }
  if (clear(window.frameGeometry())) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at " << at.x() << "," << at.y() << ", on another window";
}

// The shown editor windows stand neither on one another (their frames share no pixel) nor over
// the main window's bars or its chart's comment, and stand wholly on the screen.
::testing::AssertionResult WindowsApart(const TMainForm& form) {
  std::vector<const QWidget*> shown;
  for (const QWidget* w : const_cast<TMainForm&>(form).EditorForms())
    if (w->isVisible()) shown.push_back(w);
  const auto name = [](const QWidget* w) {
    const QRect f = w->frameGeometry();
    return std::string(w->metaObject()->className()) + " (" + std::to_string(f.x()) + "," + std::to_string(f.y()) + " " +
           std::to_string(f.width()) + "x" + std::to_string(f.height()) + ")";
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const QRect frame = shown[i]->frameGeometry();
    for (std::size_t j = i + 1; j < shown.size(); ++j)
      if (shown[j]->frameGeometry().intersects(frame))
        return ::testing::AssertionFailure() << name(shown[j]) << " stands on " << name(shown[i]);
    for (const QRect& bar : Bars(form))
      if (frame.intersects(bar)) return ::testing::AssertionFailure() << name(shown[i]) << " over a bar";
    if (form.CommentLabel->isVisible() &&
        frame.intersects(QRect(form.CommentLabel->mapToGlobal(QPoint(0, 0)), form.CommentLabel->size())))
      return ::testing::AssertionFailure() << name(shown[i]) << " over the comment";
    if (!FrameOnScreen(form, *shown[i])) return FrameOnScreen(form, *shown[i]);
  }
  return ::testing::AssertionSuccess();
}

// Once every shown window is up, the picture of the whole screen on a real X server, of the main
// window alone offscreen: artefacts/<name>-xvfb.png or <name>.png.
void KeepPicture(TMainForm& form, const char* name) {
  const bool onX = QGuiApplication::platformName() == "xcb";
  for (QWidget* window : form.EditorForms())
    if (onX && window->isVisible()) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
  QTest::qWait(onX ? 500 : 20);
  const QImage shot = onX ? form.screen()->grabWindow(0).toImage() : form.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(test::PicturePath(name))));
}

// Windows beside their icons (or clear of the others where those stand there) follow them as the
// chart grows, until a person moves one away; a saved chart keeps the place of the moved window
// only. Reopened with the main window moved meanwhile, the other windows stand beside their icons
// again and the moved one, saved over the menu bar, stands below the bars.
TEST_F(EditorWindowsTest, WindowsFollowTheirIconsUntilMovedAndAReopenedChartKeepsOnlyTheMovedPlace) {
  TMainForm& form = StartForm();
  form.resize(760, 500);
  form.move(0, 0);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  BuildChart();
  const auto icon = [&](std::uint16_t index) {
    const CLocation at(0, 0, 0, index);
    return form.ImageChart()->GetImage(&at);
  };
  const auto window = [&](std::uint16_t index) { return IconForm(TMainForm::GetImageInfo(icon(index))); };
  ASSERT_NE(window(0), nullptr);
  ASSERT_NE(window(1), nullptr);
  // A person moves the generator's window over the menu bar.
  const QPoint moved = form.MenuToolBar->mapToGlobal(QPoint(4, 0));
  window(0)->move(moved);
  const QPoint amplifyWindow = window(1)->pos();
  const QPoint amplifyIcon = OnScreen(icon(1));

  // A compressor goes in front of the amplify: the amplify's icon moves a column, its window too.
  Insert(kCompressor, CLocation(0, 0, 0, 1), 2);
  Settle();
  ASSERT_EQ(TMainForm::GetImageInfo(icon(2))->m_Type, kAmplify);
  ASSERT_NE(OnScreen(icon(2)), amplifyIcon);
  EXPECT_NE(window(2)->pos(), amplifyWindow) << "the window stayed behind its icon";
  EXPECT_TRUE(BesideOrClear(form, icon(2), *window(2)));
  EXPECT_EQ(window(0)->pos(), moved);
  ASSERT_TRUE(form.WriteChartFile(Path("placed.trx")));

  ASSERT_EQ(form.CloseChart(true), 7);
  form.move(40, 30);
  ASSERT_TRUE(form.OpenChartFile(Path("placed.trx"), false));
  Settle();
  for (std::uint16_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(window(i), nullptr);
    EXPECT_EQ(TMainForm::GetImageInfo(icon(i))->m_EditorTop, -1) << "the chart kept a place for a window beside its icon";
    EXPECT_TRUE(BesideOrClear(form, icon(i), *window(i)));
  }
  ASSERT_NE(window(0), nullptr);
  EXPECT_EQ(TMainForm::GetImageInfo(icon(0))->m_EditorTop, moved.y()) << "the moved window's place is kept";
  EXPECT_EQ(window(0)->x(), moved.x());
  for (const QRect& bar : Bars(form)) EXPECT_FALSE(window(0)->frameGeometry().intersects(bar));
  EXPECT_TRUE(FrameOnScreen(form, *window(0)));
}

// The tutorial just opened, its comment visible: its windows stand beside their icons, on none of
// the others, off the comment and the bars, on the screen. A picture: artefacts/tutorial-with-windows-xvfb.png
// on a real X server (the whole screen), the main window alone offscreen.
TEST_F(EditorWindowsTest, PictureOfTheTutorialJustOpenedWithItsCommentAndWindows) {
  TMainForm& form = StartForm();
  form.resize(1000, 600);
  form.move(Available(form).topLeft());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(form.OpenChartFile(TARVEX_TUTORIAL_CHART, true));
  Settle();
  ASSERT_TRUE(form.CommentLabel->isVisible());
  ASSERT_GT(form.EditorForms().Count(), 0);
  KeepPicture(form, "tutorial-with-windows");
  EXPECT_TRUE(WindowsApart(form));
}

// A chart of six icons in one series, every window open, on a main window that fills the screen:
// the windows beside icons a column apart, and those pushed back at the screen's right edge, stand
// on none of the others, off the bars, on the screen. Closed and opened again by a double click,
// a window comes back clear of the others too. A picture: artefacts/six-windows-xvfb.png on a
// real X server (the whole screen), the main window alone offscreen.
TEST_F(EditorWindowsTest, SixWindowsOpenOnNoneOfTheOthers) {
  TMainForm& form = StartForm();
  form.setGeometry(Available(form));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  BuildSeries({kAmplify, kFilter, kAmplify, kEcho, kCompressor});
  ASSERT_EQ(form.EditorForms().Count(), 6);
  KeepPicture(form, "six-windows");
  EXPECT_TRUE(WindowsApart(form));

  // The second amplify's window, closed and opened again.
  ASSERT_NE(ClosedAndOpenedAgain(form, 3), nullptr);
  EXPECT_TRUE(WindowsApart(form));
}

// The same tests with a window manager framing the windows on a real X server (openbox, started
// for the suite; offscreen there is none and the windows have no frames).
class EditorWindowsFramedTest : public EditorWindowsTest {
 protected:
  static void SetUpTestSuite() {
    EditorWindowsTest::SetUpTestSuite();
    if (QGuiApplication::platformName() == "xcb" && !QStandardPaths::findExecutable("openbox").isEmpty()) {
      s_pWindowManager = new QProcess;
      s_pWindowManager->start("openbox", {});
      s_pWindowManager->waitForStarted(3000);
      QTest::qWait(1000);
    }
  }
  static void TearDownTestSuite() {
    if (s_pWindowManager == nullptr) return;
    s_pWindowManager->terminate();
    s_pWindowManager->waitForFinished(3000);
    delete s_pWindowManager;
    s_pWindowManager = nullptr;
  }
  void SetUp() override {
    if (QGuiApplication::platformName() == "xcb" && s_pWindowManager == nullptr)
      GTEST_SKIP() << "no window manager (openbox) to frame the windows";
    EditorWindowsTest::SetUp();
  }
  // The main window shown at the screen's top-left, framed.
  TMainForm& ShowMain(QSize size) {
    TMainForm& form = StartForm();
    form.resize(size);
    form.move(Available(form).topLeft());
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    if (s_pWindowManager != nullptr) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return form.frameGeometry() != form.geometry(); }, 3000)) << "no frame";
    }
    return form;
  }
  // Waits until the window manager has framed every shown editor window and the moves it answered
  // with are done, the editor windows refreshed at the target.
  void SettleFramed() {
    Settle();
    if (s_pWindowManager == nullptr) return;
    for (QWidget* w : m_pForm->EditorForms())
      if (w->isVisible()) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->frameGeometry() != w->geometry(); }, 3000))
            << w->metaObject()->className() << " has no frame";
      }
    QTest::qWait(400);
    Settle();
  }
  static inline QProcess* s_pWindowManager = nullptr;
};

// The tutorial opened three times: its windows take the same places every time, framed, apart,
// off the bars and the comment, on the screen. Pictures: artefacts/tutorial-opened-<n>-xvfb.png.
TEST_F(EditorWindowsFramedTest, TheTutorialOpensWithItsWindowsInTheSamePlacesEveryTime) {
  TMainForm& form = ShowMain(QSize(1000, 600));
  std::vector<std::vector<QRect>> runs;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(form.OpenChartFile(TARVEX_TUTORIAL_CHART, true));
    SettleFramed();
    ASSERT_GT(form.EditorForms().Count(), 1);
    std::vector<QRect> frames;
    for (CChartIterator<CImageChart> it(*form.ImageChart()); !it.Done();)
      if (const QWidget* w = IconForm(TMainForm::GetImageInfo(it.Next()))) frames.push_back(w->frameGeometry());
    KeepPicture(form, ("tutorial-opened-" + std::to_string(run)).c_str());
    EXPECT_TRUE(WindowsApart(form));
    runs.push_back(frames);
    if (run > 1) {
      EXPECT_EQ(runs[run - 1], runs[0]) << "the windows stand elsewhere than at the first opening";
    }
    ASSERT_EQ(form.CloseChart(true), 7);
  }
}

// A chart of eight components, every window open, on a main window filling the screen: framed,
// the windows stand apart, off the bars and wholly on the screen, the write-file's too. A
// picture: artefacts/eight-windows-framed-xvfb.png.
TEST_F(EditorWindowsFramedTest, EightWindowsOfAChartStandApartOnTheScreen) {
  TMainForm& form = ShowMain(QSize(1000, 600));
  form.setGeometry(Available(form));
  BuildSeries({kAmplify, kFilter, kCompressor, kEcho, kDelay, kBalance, kWriteFile});
  SettleFramed();
  ASSERT_EQ(form.EditorForms().Count(), 8);
  KeepPicture(form, "eight-windows-framed");
  EXPECT_TRUE(WindowsApart(form));
}

// A window that grows once shown (a failing component's window shows its failure panel), standing
// at the screen's bottom with another window just above it. One still where it was placed moves to
// stay wholly on the screen and clear of the others; one a person moved there stays where they put
// it, kept on the screen only, and the chart keeps that place for it (or the person's own).
TEST_F(EditorWindowsFramedTest, AGrownWindowGivesWayOnlyWhereItWasPlacedAndStaysOnTheScreen) {
  TMainForm& form = ShowMain(QSize(700, 400));
  for (const bool placed : {true, false}) {
    SCOPED_TRACE(placed ? "placed there" : "moved there by a person");
    BuildSeries({kAmplify, kCompressor});
    SettleFramed();
    const auto window = [&](std::uint16_t index) {
      const CLocation at(0, 0, 0, index);
      return IconForm(TMainForm::GetImageInfo(form.ImageChart()->GetImage(&at)));
    };
    TComponentForm* growing = window(1);
    TComponentForm* above = window(2);
    ASSERT_NE(growing, nullptr);
    ASSERT_NE(above, nullptr);
    const QRect screen = Available(form);
    const QSize frame = growing->frameGeometry().size();
    const QPoint low(screen.right() + 1 - frame.width(), screen.bottom() + 1 - frame.height());
    growing->move(low);
    above->move(screen.right() + 1 - above->frameGeometry().width(), low.y() - above->frameGeometry().height() - 2);
    window(0)->move(screen.topLeft() + QPoint(0, 200));
    SettleFramed();
    ASSERT_TRUE(WindowsApart(form));
    ASSERT_EQ(growing->pos(), low);
    if (placed) growing->m_PlacedAt = growing->pos();
    const int height = growing->height();
    const CLocation at(0, 0, 0, 1);
    CComponent* component = form.ComponentChart()->GetComponent(&at);
    ASSERT_NE(component, nullptr);
    component->SetErrorText("Cannot open the device\n\nit is in use");
    ASSERT_TRUE(QTest::qWaitFor([&] { return growing->height() > height; }, 3000)) << "no failure panel";
    SettleFramed();
    KeepPicture(form, placed ? "grown-window-framed" : "grown-moved-window-framed");
    EXPECT_TRUE(FrameOnScreen(form, *growing));
    const int grown = growing->height() - height;
    if (placed) {
      EXPECT_TRUE(WindowsApart(form));
    } else {
      // Up by what it grew, no further: over the window above it, as the person left them.
      EXPECT_EQ(growing->pos(), low - QPoint(0, grown));
      form.Reflector().StoreFormPositions();
      const CImageInfo* info = TMainForm::GetImageInfo(form.ImageChart()->GetImage(&at));
      const QPoint kept(info->m_EditorLeft, info->m_EditorTop);
      EXPECT_TRUE(kept == low || kept == growing->pos())
          << "the chart keeps " << kept.x() << "," << kept.y() << ", neither the person's place nor where it stands";
    }
    ASSERT_GT(form.CloseChart(true), 0);
  }
}

// A window opened at its icon's remembered place: a place where it fits is kept as stored; one
// past an edge moves left or up just enough, one past the top-left corner onto it; a window that
// grows past the edges moves likewise, and one larger than the screen stands at its top-left.
// (The main window stays hidden: no bar of it is in the way of the places.)
TEST_F(EditorWindowsTest, ARememberedPlaceIsKeptWhereTheWindowFitsAndMovedOntoTheScreenOtherwise) {
  TMainForm& form = StartForm();
  BuildChart();
  TImage* icon = AmplifyIcon();
  ASSERT_NE(AmplifyForm(), nullptr);
  const QRect screen = Available(form);
  const QSize frame = AmplifyForm()->frameGeometry().size();
  const int right = screen.right() + 1 - frame.width();   // the last left where the frame fits
  const int bottom = screen.bottom() + 1 - frame.height();  // the last top where it fits
  struct Case {
    const char* what;
    QPoint stored;
    QPoint expected;
  };
  const Case cases[] = {
      {"fits", screen.topLeft() + QPoint(40, 60), screen.topLeft() + QPoint(40, 60)},
      {"fits at the bottom-right corner", QPoint(right, bottom), QPoint(right, bottom)},
      {"past the right edge", QPoint(screen.right() - 100, screen.top() + 50), QPoint(right, screen.top() + 50)},
      {"past the bottom edge", QPoint(screen.left() + 30, screen.bottom() - 20), QPoint(screen.left() + 30, bottom)},
      {"past both", QPoint(screen.right() + 400, screen.bottom() + 300), QPoint(right, bottom)},
      {"before the top-left corner", screen.topLeft() - QPoint(50, 30), screen.topLeft()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QPointer<QWidget> open = AmplifyForm();
    if (open) {
      ShowHideComponentForm(form, icon);
      ASSERT_TRUE(QTest::qWaitFor([&] { return open.isNull(); }));
    }
    CImageInfo* info = TMainForm::GetImageInfo(icon);
    info->m_EditorTop = c.stored.y();
    info->m_EditorLeft = c.stored.x();
    ShowComponentForm(form, icon);
    TVolumeForm* window = AmplifyForm();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), c.expected);
    EXPECT_TRUE(FrameOnScreen(form, *window));
  }
  // Grown past the right and bottom edges while shown: moved back, the same size.
  TVolumeForm* window = AmplifyForm();
  window->move(right, bottom);
  window->resize(window->width() + 120, window->height() + 90);
  EXPECT_TRUE(FrameOnScreen(form, *window));
  EXPECT_EQ(window->frameGeometry().bottomRight(), screen.bottomRight());
  // Larger than the screen: its frame starts at the screen's top-left corner.
  window->resize(screen.size() + QSize(200, 150));
  EXPECT_EQ(window->frameGeometry().topLeft(), screen.topLeft());
}

// The edits are the main window's: its shortcuts typed into an editor window undo, redo and step
// the history as they do in the main window, and the Edit menu shows Undo's and Redo's keys
// whatever caption the history gives them.
TEST_F(EditorWindowsTest, ShortCutsTypedInAnEditorWindowAreTheMainWindows) {
  TMainForm& form = StartForm();
  BuildChart();
  TMyTrackBar* slider = LiveLevelSlider();
  ASSERT_NE(slider, nullptr);
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_PageUp);
  Settle();
  const std::int32_t edited = HistoryState().m_TargetIndex.load();
  struct Case {
    Qt::Key key;
    std::int32_t target;
  };
  const Case cases[] = {{Qt::Key_Z, edited - 1}, {Qt::Key_Y, edited}, {Qt::Key_B, edited - 1}, {Qt::Key_F, edited}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    QTest::qWait(TMainForm::kShortCutGapMs + 20);  // apart, as a person types them
    QTest::keyClick(slider, c.key, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return HistoryState().m_TargetIndex.load() == c.target; }, 3000))
        << "target " << HistoryState().m_TargetIndex.load();
    Settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->isEnabled(); }));
  }
  EXPECT_NE(form.Undo1->text(), "Undo") << "the caption names the step";
  EXPECT_EQ(form.Undo1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_EQ(form.Redo1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
  EXPECT_TRUE(form.Undo1->isShortcutVisibleInContextMenu());
}

TEST_F(EditorWindowsTest, F1OpensTheHelpOfTheActiveWindow) {
  TMainForm& form = StartForm();
  form.SetHelpFolder(TARVEX_HELP_SOURCE);
  form.show();
  BuildChart();
  TVolumeForm* window = AmplifyForm();
  ASSERT_NE(window, nullptr);
  auto helpPage = [&] {
    auto* help = form.findChild<THelpWindow*>();
    return help != nullptr && help->isVisible() ? help->source().fileName() : QString();
  };
  // Typed as a person types: the press reaches the active window's QWindow, then its focus widget.
  auto typeF1 = [](QWidget* into) {
    into->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(into));
    QTest::qWait(TMainForm::kShortCutGapMs + 20);
    QTest::keyClick(into->windowHandle(), Qt::Key_F1);
  };
  // F1 in the editor window shows its component type's page, never the contents.
  window->LevelPage()->LevelMyTBar->setFocus();
  typeF1(window);
  EXPECT_EQ(helpPage(), QString("context%1.html").arg(kAmplify - 13));
  EXPECT_TRUE(m_Messages.empty());
  // F1 in the main window shows the contents.
  typeF1(&form);
  EXPECT_EQ(helpPage(), "contents.html");
  // Back in the editor window the type's page again, with the focus on the window itself.
  window->setFocus();
  typeF1(window);
  EXPECT_EQ(helpPage(), QString("context%1.html").arg(kAmplify - 13));
}

TEST_F(EditorWindowsTest, ARunningRampMovesTheSliderAsTheEngineStepsIt) {
  StartForm();
  BuildChart();
  TVolumeForm* window = AmplifyForm();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return LiveSettings() != nullptr; }));
  TMyTrackBar* slider = window->LevelPage()->LevelMyTBar;
  ASSERT_EQ(slider->GetPosition(), 25);
  const CLocation at(0, 0, 0, 1);
  Record(std::make_unique<CModifyComp>(&at, 0, 3000, 8, false, CVolSettings().FindInfo("Level")->CreateChange(75.0f, 0)));
  // Part way through the ramp the window shows the value the engine has reached.
  ASSERT_TRUE(QTest::qWaitFor([&] { return slider->GetPosition() > 25 && slider->GetPosition() < 75; }, 2500))
      << slider->GetPosition();
  const double shown = window->LevelPage()->LevelNumLabel->text().toDouble();
  EXPECT_GT(shown, 25.0);
  EXPECT_LT(shown, 75.0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return slider->GetPosition() == 75; }, 6000)) << slider->GetPosition();
  EXPECT_TRUE(QTest::qWaitFor([&] { return LiveSettings()->m_Level == 75.0f; }));
}

TEST_F(EditorWindowsTest, DoubleClickShowsAndShowHideClosesTheOneWindow) {
  TMainForm& form = StartForm();
  BuildChart();
  TImage* icon = AmplifyIcon();
  QPointer<TVolumeForm> window = AmplifyForm();
  ASSERT_TRUE(window);
  window->move(140, 60);
  auto listed = [&form](const QWidget* w) {
    int n = 0;
    for (QWidget* f : form.EditorForms()) n += f == w ? 1 : 0;
    return n;
  };
  auto showHide = [&] {
    form.IconPopup(icon, QPoint(2, 2));
    ASSERT_TRUE(form.ShowHideForm1->isEnabled());
    form.ShowHideForm1->trigger();
    form.PopupMenu1->hide();
  };
  // A double click on an icon whose window is open keeps it open, in front.
  QTest::mouseDClick(icon, Qt::LeftButton);
  EXPECT_TRUE(window->isVisible());
  // The popup command closes it: the icon and the main window's list let it go.
  showHide();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); })) << "the closed window is freed";
  EXPECT_EQ(AmplifyForm(), nullptr);
  EXPECT_EQ(form.EditorForms().Count(), 1) << "only the generator's window is listed";
  // A double click makes a new window where the closed one stood, showing the settings.
  QTest::mouseDClick(icon, Qt::LeftButton);
  QPointer<TVolumeForm> again = AmplifyForm();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isVisible());
  EXPECT_EQ(again->pos(), QPoint(140, 60));
  EXPECT_EQ(listed(again), 1);
  EXPECT_EQ(again->LevelPage()->LevelMyTBar->GetPosition(), 25);
  // Show/hide closes that one too, and a second Show/hide opens a new one.
  showHide();
  EXPECT_TRUE(QTest::qWaitFor([&] { return again.isNull(); }));
  showHide();
  ASSERT_NE(AmplifyForm(), nullptr);
  EXPECT_TRUE(AmplifyForm()->isVisible());
  EXPECT_EQ(listed(AmplifyForm()), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return AmplifyForm()->LevelPage()->LevelMyTBar->isEnabled(); }))
      << "enabled by the refresh at the target";
}

// The close box only hides a window: opened again by a double click on its icon it stands where
// it stood, a person's move kept, and a window left beside its icon comes back beside it.
TEST_F(EditorWindowsTest, AWindowClosedByItsCloseBoxComesBackWhereItStood) {
  TMainForm& form = StartForm();
  BuildChart();
  const QPointer<TVolumeForm> window = AmplifyForm();
  ASSERT_TRUE(window && window->isVisible());
  TImage* icon = AmplifyIcon();
  const QPoint beside = window->pos();
  struct Case {
    const char* what;
    QPoint movedTo;  // where a person moves the window first; (-1,-1) none
  };
  const Case cases[] = {{"left beside its icon", QPoint(-1, -1)}, {"moved by a person", beside + QPoint(-90, 70)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.movedTo != QPoint(-1, -1)) window->move(c.movedTo);
    const QPoint stood = window->pos();
    window->close();  // the close box
    ASSERT_TRUE(window) << "the close box freed the window";
    EXPECT_FALSE(window->isVisible());
    QTest::mouseDClick(icon, Qt::LeftButton);
    ASSERT_EQ(AmplifyForm(), window.data()) << "a new window instead of the hidden one";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), stood);
  }
  // A chart saved now keeps the moved place.
  ASSERT_TRUE(form.WriteChartFile(Path("moved.trx")));
  EXPECT_EQ(TMainForm::GetImageInfo(icon)->m_EditorTop, cases[1].movedTo.y());
  EXPECT_EQ(TMainForm::GetImageInfo(icon)->m_EditorLeft, cases[1].movedTo.x());
}

// A value box of an editor window keeps the editing keys it uses: Ctrl+A typed at the window
// selects the box's text and opens no "Add comment"; keys the focused control does not use stay
// the main window's.
TEST_F(EditorWindowsTest, AValueBoxKeepsItsOwnKeysAndOtherControlsPassThemOn) {
  TMainForm& form = StartForm();
  BuildChart();
  TMyTrackBar* slider = LiveLevelSlider();
  ASSERT_NE(slider, nullptr);
  TVolumeForm* window = AmplifyForm();
  TVolume_Form* page = window->LevelPage();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  // The comment window waits modally: noted and closed as soon as it shows.
  bool commentOpened = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Add comment") {
        commentOpened = true;
        w->close();
      }
  });
  watch.start(20);
  const auto commentOpen = [&] { return commentOpened; };
  QTest::mouseClick(page->LevelNumLabel, Qt::LeftButton);
  ASSERT_TRUE(page->Edit1->isVisible()) << "the click opens the edit box";
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->Edit1->hasFocus(); }));
  page->Edit1->deselect();
  QTest::qWait(TMainForm::kShortCutGapMs + 20);
  QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
  QTest::qWait(50);
  EXPECT_FALSE(commentOpen()) << "Ctrl+A in the value box opened the comment window";
  EXPECT_EQ(page->Edit1->selectedText(), page->Edit1->text()) << "the box did not select its text";
  QTest::keyClick(page->Edit1, Qt::Key_Escape);

  // The slider uses no Ctrl+Z: typed at the window with the slider focused it undoes.
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_PageUp);
  Settle();
  const std::int32_t edited = HistoryState().m_TargetIndex.load();
  QTest::qWait(TMainForm::kShortCutGapMs + 20);
  QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return HistoryState().m_TargetIndex.load() == edited - 1; }, 3000))
      << "target " << HistoryState().m_TargetIndex.load();
  Settle();
  EXPECT_FALSE(commentOpen());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(form.EditorForms().Count(), 2);
}

TEST_F(EditorWindowsTest, AClickOnAnIconFocusesItsVisibleWindowOnly) {
  TMainForm& form = StartForm();
  BuildChart();
  TImage* icon = AmplifyIcon();
  QPointer<TVolumeForm> window = AmplifyForm();
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->isVisible());
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }));
  QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window.data(); }))
      << "the click brings the icon's window to the keyboard";

  window->hide();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }));
  QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(4, 4));
  QTest::qWait(50);
  EXPECT_FALSE(window->isVisible()) << "a hidden window stays hidden";
  EXPECT_EQ(QApplication::activeWindow(), &form);
}

TEST_F(EditorWindowsTest, DeletingAnIconRemovesItsMidiLinksInTheSameStepAndUndoBringsThemBack) {
  TMainForm& form = StartForm();
  BuildChart();
  TVolumeForm* window = AmplifyForm();
  ASSERT_NE(window, nullptr);
  QPointer<TMyTrackBar> slider = window->LevelPage()->LevelMyTBar;
  CMidiControlInfo cc;
  cc.m_Status = 0xB2;
  cc.m_Controller = 7;
  cc.m_Min = 5;
  cc.m_Max = 90;
  const CLocation at(0, 0, 0, 1);
  Record(std::make_unique<CModMidi>(&at, CMidiControlInfo{}, cc, slider->m_InfoIndex, 0,
                                    CModMidi::kController | CModMidi::kMin | CModMidi::kMax, 0, 0));
  Settle();
  ASSERT_TRUE(slider->HasController());
  const int before = HistoryState().m_ChangeList.Count();

  form.IconPopup(AmplifyIcon(), QPoint(2, 2));
  form.Delete1->trigger();
  form.PopupMenu1->hide();
  Settle();
  EXPECT_EQ(AmplifyIcon(), nullptr);
  EXPECT_FALSE(slider) << "the window went with its icon";
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), before + 2);
  const auto* removal = dynamic_cast<const CModMidi*>(HistoryState().m_ChangeList.Get(before));
  ASSERT_NE(removal, nullptr);
  EXPECT_EQ(removal->m_Kind, 1) << "one undo step with the deletion";
  EXPECT_EQ(removal->m_Flags, CModMidi::kController | CModMidi::kMin | CModMidi::kMax);
  EXPECT_EQ(removal->m_OldInfo.m_Status, 0xB2);
  EXPECT_EQ(removal->m_OldInfo.m_Controller, 7);
  EXPECT_EQ(removal->m_OldInfo.m_Min, 5.0f);
  EXPECT_EQ(removal->m_OldInfo.m_Max, 90.0f);
  EXPECT_EQ(removal->m_NewInfo.m_Status, 0);
  EXPECT_EQ(removal->m_NewInfo.m_Controller, 0);
  EXPECT_NE(dynamic_cast<const CInsOrDel*>(HistoryState().m_ChangeList.Get(before + 1)), nullptr);

  form.Undo1Click();
  Settle();
  TVolumeForm* again = AmplifyForm();
  ASSERT_NE(again, nullptr) << "one Undo brings the icon and its window back";
  TMyTrackBar* restored = again->LevelPage()->LevelMyTBar;
  ExpectBound(restored, 0xB2, 7, 5, 90);
  EXPECT_TRUE(m_Messages.empty());
}

TEST_F(EditorWindowsTest, ReopenedChartKeepsWindowPlaceAndMidiLink) {
  TMainForm& form = StartForm();
  BuildChart();
  TVolumeForm* window = AmplifyForm();
  ASSERT_NE(window, nullptr);
  window->move(210, 130);
  TMyTrackBar* slider = window->LevelPage()->LevelMyTBar;
  CMidiControlInfo none;
  CMidiControlInfo cc;
  cc.m_Status = 0xB3;
  cc.m_Controller = 21;
  cc.m_Min = 10;
  cc.m_Max = 150;
  const CLocation at(0, 0, 0, 1);
  Record(std::make_unique<CModMidi>(&at, none, cc, slider->m_InfoIndex, 0,
                                    CModMidi::kController | CModMidi::kMin | CModMidi::kMax, 0, 0));
  Settle();
  ASSERT_TRUE(slider->HasController());
  EXPECT_EQ(slider->MidiMin(), 10);
  EXPECT_EQ(slider->MidiMax(), 150);
  ASSERT_TRUE(form.WriteChartFile(Path("amp.trx")));

  ASSERT_EQ(form.CloseChart(true), 7);
  EXPECT_EQ(AmplifyIcon(), nullptr);
  EXPECT_EQ(Devices().CurrentMidiIn.load(), nullptr) << "the window went with its icon and its slider with it";
  ASSERT_TRUE(form.OpenChartFile(Path("amp.trx"), false));
  Settle();
  TVolumeForm* reopened = AmplifyForm();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->pos(), QPoint(210, 130));
  TMyTrackBar* again = reopened->LevelPage()->LevelMyTBar;
  ExpectBound(again, 0xB3, 21, 10, 150);
  EXPECT_TRUE(m_Messages.empty());
}

// A window closed by "Show/hide dialog" leaves its sliders' controller links with the icon: a
// chart saved meanwhile keeps them, an assignment undone meanwhile takes its link away, and the
// next window's sliders are on the controllers again.
TEST_F(EditorWindowsTest, ShowHideKeepsTheControllerLinksForTheNextWindow) {
  TMainForm& form = StartForm();
  BuildChart();
  TMyTrackBar* slider = LiveLevelSlider();
  ASSERT_NE(slider, nullptr);
  const CLocation at(0, 0, 0, 1);
  auto assign = [&](std::uint8_t controller, std::int32_t infoIndex) {
    CMidiControlInfo cc;
    cc.m_Status = 0xB3;
    cc.m_Controller = controller;
    cc.m_Min = 10;
    cc.m_Max = 150;
    Record(std::make_unique<CModMidi>(&at, CMidiControlInfo{}, cc, infoIndex, 0,
                                      CModMidi::kController | CModMidi::kMin | CModMidi::kMax, 0, 0));
  };
  const std::int32_t level = slider->m_InfoIndex;
  assign(21, level);
  Settle();
  ASSERT_TRUE(slider->HasController());
  auto showHide = [&] {
    form.IconPopup(AmplifyIcon(), QPoint(2, 2));
    form.ShowHideForm1->trigger();
    form.PopupMenu1->hide();
  };
  showHide();
  ASSERT_EQ(AmplifyForm(), nullptr);
  ASSERT_TRUE(form.WriteChartFile(Path("closed.trx")));
  showHide();
  ASSERT_NE(AmplifyForm(), nullptr);
  ExpectBound(AmplifyForm()->LevelPage()->LevelMyTBar, 0xB3, 21, 10, 150);

  // Undone while the window is closed: the next window's slider is on no controller.
  showHide();
  form.Undo1Click();
  Settle();
  showHide();
  ASSERT_NE(AmplifyForm(), nullptr);
  EXPECT_FALSE(AmplifyForm()->LevelPage()->LevelMyTBar->HasController());

  ASSERT_EQ(form.CloseChart(true), 7);
  ASSERT_TRUE(form.OpenChartFile(Path("closed.trx"), false));
  Settle();
  ASSERT_NE(AmplifyForm(), nullptr);
  ExpectBound(AmplifyForm()->LevelPage()->LevelMyTBar, 0xB3, 21, 10, 150);
  EXPECT_TRUE(m_Messages.empty());
}

// A controller learned onto a parameter of a plug-in drives a slider the window never shows; the
// assignment survives undo and redo, and a saved chart reopens with it (the hidden slider is made
// wherever the assignment executes, not only when it is learned in the window).
TEST_F(EditorWindowsTest, PlugInParameterControllerSurvivesRedoAndReopen) {
  TMainForm& form = StartForm();
  RecordGeneratorIntoPlugIn(TEST_PLUGIN_default);
  Settle();
  const auto window = [&] { return qobject_cast<TVstForm*>(IconForm(TMainForm::GetImageInfo(AmplifyIcon()))); };
  ASSERT_NE(window(), nullptr);
  const int mod = window()->GetInfoIndex("Mod params");
  CMidiControlInfo cc;
  cc.m_Status = 0xB2;
  cc.m_Controller = 11;
  cc.m_Min = 5;
  cc.m_Max = 90;
  const CLocation at(0, 0, 0, 1);
  Record(std::make_unique<CModMidi>(&at, CMidiControlInfo{}, cc, mod, 1,
                                    CModMidi::kController | CModMidi::kMin | CModMidi::kMax, 0, 0));
  Settle();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 4) << "the window records nothing of its own";
  const auto hidden = [&]() -> TMyTrackBar* { return window() != nullptr ? window()->m_ppHiddenSliders[1] : nullptr; };
  ASSERT_NE(hidden(), nullptr);
  EXPECT_TRUE(hidden()->HasController());
  EXPECT_FALSE(hidden()->isVisible());

  form.Undo1Click();
  Settle();
  EXPECT_EQ(hidden(), nullptr);
  form.Redo1Click();
  Settle();
  ASSERT_NE(hidden(), nullptr) << "a redo assigns the controller again";
  EXPECT_TRUE(hidden()->HasController());

  ASSERT_TRUE(form.WriteChartFile(Path("vst.trx")));
  ASSERT_EQ(form.CloseChart(true), 7);
  EXPECT_EQ(AmplifyIcon(), nullptr);
  ASSERT_TRUE(form.OpenChartFile(Path("vst.trx"), false));
  Settle();
  ASSERT_NE(window(), nullptr);
  TMyTrackBar* again = hidden();
  ASSERT_NE(again, nullptr) << "the chart file's assignment made the slider";
  EXPECT_EQ(again->m_Identity[0].load(), 0xB2);
  EXPECT_EQ(again->m_Identity[1].load(), 11);
  EXPECT_EQ(again->MidiMin(), 5);
  EXPECT_EQ(again->MidiMax(), 90);
  ASSERT_NE(Devices().CurrentMidiIn.load(), nullptr);
  EXPECT_TRUE(Devices().CurrentMidiIn.load()->HasSlider(again));
  EXPECT_TRUE(m_Messages.empty());
}

// A plug-in editor closed with its own close box before the chart was saved shows again when the
// chart is opened again, as every plug-in loaded does: the reopened plug-in window's "show editor"
// box is ticked, and unticking it hides the editor.
TEST_F(EditorWindowsTest, APlugInEditorClosedBeforeSavingShowsInTheReopenedChart) {
  TMainForm& form = StartForm();
  static CountedEditorWindow* s_Last = nullptr;
  Devices().PlugInEditorFactory = [] { return static_cast<CPlugInEditorWindow*>(s_Last = new CountedEditorWindow); };
  s_Last = nullptr;
  RecordGeneratorIntoPlugIn(TEST_PLUGIN_EDITOR);
  Settle();
  const auto window = [&] { return qobject_cast<TVstForm*>(IconForm(TMainForm::GetImageInfo(AmplifyIcon()))); };
  // The editor's idle calls come from the GUI's idle work, which the event loop runs when it would block.
  const auto editorShown = [&] {
    form.AppIdle();
    return s_Last != nullptr && s_Last->visible;
  };
  ASSERT_TRUE(QTest::qWaitFor(editorShown, 5000));
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window()->ShowEditorChkBox->isChecked(); }, 2000));
  s_Last->m_OnClose(s_Last);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window()->ShowEditorChkBox->isChecked(); }, 2000));

  ASSERT_TRUE(form.WriteChartFile(Path("editor.trx")));
  form.CloseChart(true);
  EXPECT_EQ(AmplifyIcon(), nullptr);
  s_Last = nullptr;
  ASSERT_TRUE(form.OpenChartFile(Path("editor.trx"), false));
  Settle();
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor(editorShown, 5000)) << "the reopened plug-in's editor is not shown";
  EXPECT_TRUE(QTest::qWaitFor([&] { return window()->ShowEditorChkBox->isChecked(); }, 2000));

  QCheckBox* box = window()->ShowEditorChkBox;
  window()->PageControl->setCurrentIndex(0);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !editorShown(); }, 2000)) << "unticked, it hides";
  form.CloseChart(true);
  Devices().PlugInEditorFactory = nullptr;
  Devices().PlugInEditorVisible = true;
  EXPECT_TRUE(m_Messages.empty());
}

class PlugInReopenTest : public EditorWindowsTest, public ::testing::WithParamInterface<test::SavedPlugIn> {
 protected:
  TVstForm* Window() const { return qobject_cast<TVstForm*>(IconForm(TMainForm::GetImageInfo(AmplifyIcon()))); }
  CPlugInHolder* LiveHolder() const {
    const CImageInfo* info = AmplifyIcon() != nullptr ? TMainForm::GetImageInfo(AmplifyIcon()) : nullptr;
    CComponent* live = info != nullptr && info->m_pSettings ? info->m_pSettings->m_pComponent : nullptr;
    auto* vst = dynamic_cast<CVst*>(live);
    return vst != nullptr ? vst->Holder() : nullptr;
  }
  // Every parameter as the holder set it and as the plug-in reports it; empty without a running
  // plug-in.
  std::vector<float> Values() const {
    CPlugInHolder* h = LiveHolder();
    if (h == nullptr || !h->MainsOn()) return {};
    std::vector<float> v;
    for (int i = 0; i < h->NumParams(); ++i) v.push_back(h->ParamValue(i));
    for (int i = 0; i < h->NumParams(); ++i) v.push_back(h->PlugIn().GetParameter(i));
    return v;
  }
  // Parameter values as Values gives them for a list of the holder's values.
  static std::vector<float> Twice(const std::vector<float>& values) {
    std::vector<float> v = values;
    v.insert(v.end(), values.begin(), values.end());
    return v;
  }
  // Saves the chart, closes it and opens the file again; the parameters once they settle.
  std::vector<float> ReopenedValues(TMainForm& form, const std::string& path, const std::vector<float>& expected) {
    form.CloseChart(true);
    EXPECT_EQ(AmplifyIcon(), nullptr);
    EXPECT_TRUE(form.OpenChartFile(path, false));
    Settle();
    if (!QTest::qWaitFor([&] { return Values() == expected; }, 5000)) return Values();
    return expected;
  }
};

// Whether a file holds the bytes of a float NaN or infinity as the program would write them.
bool HoldsNonFiniteFloat(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  for (const char* pattern : {"\x00\x00\xC0\x7F", "\x00\x00\xC0\xFF", "\x00\x00\x80\x7F", "\x00\x00\x80\xFF"})
    if (bytes.find(std::string(pattern, 4)) != std::string::npos) return true;
  return false;
}

// A chart saved with a plug-in whose parameters were left as the plug-in set them, but one, two
// or three set apart by separate edits (typed, a controller's move, one typed to exactly 0),
// reopens with every parameter where it was: the file holds those the person set, and every
// other takes the value of the plug-in's program, whether the chart comes back from its file
// (saved again from the reopened chart as well) or from the recovery file. No file holds NaN.
TEST_P(PlugInReopenTest, EveryParameterComesBackFromTheChartAndTheRecoveryFile) {
  const test::SavedPlugIn& plugIn = GetParam();
  if (!fs::exists(plugIn.path)) GTEST_SKIP() << plugIn.path << " is missing (Debian's VST plug-in packages)";
  test::KeepMapped(plugIn.path);
  TMainForm& form = StartForm();
  BuildSeries({kVst});
  ASSERT_NE(Window(), nullptr);
  TVstForm::Seams().s_ChooseFile = [&](const char*, const char*, const std::string&) { return std::string(plugIn.path); };
  Window()->PageControl->setCurrentWidget(Window()->PlugInTabSheet);
  QTest::mouseClick(Window()->OpenFileButton, Qt::LeftButton);
  TVstForm::Seams().s_ChooseFile = nullptr;
  Settle();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return !Values().empty() && Window() != nullptr && Window()->m_ParamCount == std::min<int>(LiveHolder()->NumParams(), 512);
  }, 10000));
  const std::vector<float> shown = Values();
  std::vector<float> set(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(shown.size() / 2));
  const int count = static_cast<int>(set.size());
  ASSERT_GE(count, 3);
  // The far end of a parameter's range from its program value: a value every plug-in keeps.
  const auto farEnd = [&](int k) { return set[static_cast<std::size_t>(k)] < 0.5f ? 1.0f : 0.0f; };
  enum class Edit { kTyped, kController, kTypedZero };
  struct Step {
    const char* what;
    int parameter;
    Edit edit;
  };
  // Each step adds an edit to those before it; the test plug-in has three parameters, so its third
  // is the one between the first two.
  const Step steps[] = {
      {"parameter 0 typed", 0, Edit::kTyped},
      {"parameter 2 moved by its controller: two set apart", 2, Edit::kController},
      {"a third set to exactly 0", count >= 5 ? 4 : 1, Edit::kTypedZero},
  };
  int saves = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int k = step.parameter;
    const float value = step.edit == Edit::kTypedZero ? 0.0f : farEnd(k);
    Window()->PageControl->setCurrentWidget(Window()->ParamsTabSheet);
    if (step.edit == Edit::kController) {
      CMidiControlInfo cc;
      cc.m_Status = 0xB0;
      cc.m_Controller = 7;
      cc.m_Max = 100;
      const CLocation at(0, 0, 0, 1);
      Record(std::make_unique<CModMidi>(&at, CMidiControlInfo{}, cc, Window()->GetInfoIndex("Mod params"), k,
                                        CModMidi::kController | CModMidi::kMin | CModMidi::kMax, 0, 0));
      Settle();
      TMyTrackBar* slider = Window()->m_ppHiddenSliders[k];
      ASSERT_NE(slider, nullptr);
      slider->SetPosition(static_cast<int>(value * 100.0f));
      Window()->ParamTrackBarChange(slider);
    } else {
      QTest::mouseClick(Window()->ValuesDrawingPanel, Qt::LeftButton, Qt::NoModifier, QPoint(10, 15 * k + 10));
      ASSERT_TRUE(Window()->Edit1->isVisible());
      Window()->Edit1->clear();
      QTest::keyClicks(Window()->Edit1, value == 0.0f ? "0" : "1");
      QTest::keyClick(Window()->Edit1, Qt::Key_Return);
    }
    Settle();
    set[static_cast<std::size_t>(k)] = value;
    const std::vector<float> expected = Twice(set);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Values() == expected; }, 5000));

    // The recovery file is written once the history has stood for a second.
    ASSERT_NE(form.Recovery(), nullptr);
    const std::string recovery = form.Recovery()->Path();
    const int changes = HistoryState().m_ChangeList.Count();
    ASSERT_TRUE(QTest::qWaitFor([&] {
      CChartFileReader reader{CTextCoding(form.ProgramFolder())};
      if (!fs::is_regular_file(recovery) || !reader.Open(recovery)) return false;
      try {
        return static_cast<int>(CChartFile::Read(reader)->m_LoadedChanges.size()) == changes;
      } catch (const EChartFileError&) {
        return false;
      }
    }, 5000));
    const std::string n = std::to_string(++saves);
    fs::copy_file(recovery, Path("recovered" + n + ".trx"));

    ASSERT_TRUE(form.WriteChartFile(Path("plugin" + n + ".trx")));
    EXPECT_EQ(ReopenedValues(form, Path("plugin" + n + ".trx"), expected), expected) << "reopened";
    ASSERT_TRUE(form.WriteChartFile(Path("again" + n + ".trx")));
    EXPECT_EQ(ReopenedValues(form, Path("again" + n + ".trx"), expected), expected) << "saved again from the reopened chart";
    EXPECT_EQ(ReopenedValues(form, Path("recovered" + n + ".trx"), expected), expected) << "from the recovery file";
    for (const char* file : {"plugin", "again", "recovered"})
      EXPECT_FALSE(HoldsNonFiniteFloat(Path(std::string(file) + n + ".trx"))) << file << n << ".trx holds NaN or an infinity";
    EXPECT_TRUE(m_Messages.empty()) << m_Messages.front();
    ASSERT_NE(Window(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(PlugIns, PlugInReopenTest, test::SavedPlugIns(TEST_PLUGIN_default), test::SavedPlugInName);

// Counts the paints that reach editor windows (the window or any control in it).
class EditorPaints : public QObject {
 public:
  EditorPaints() { qApp->installEventFilter(this); }
  ~EditorPaints() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      if (auto* widget = qobject_cast<QWidget*>(object); widget != nullptr && qobject_cast<TComponentForm*>(widget->window()))
        ++m_Count;
    return false;
  }
  int m_Count = 0;
};

// A run drawn over several ticks (a chart being opened): the windows its insertions make are
// shown but not painted tick after tick while the drawn chart catches up; once it is drawn every
// window paints and the last one made has the keyboard.
TEST_F(EditorWindowsTest, WindowsMadeWhileALongRunIsDrawnPaintOnceItIsDrawn) {
  TMainForm& form = StartForm();
  form.Timer1->stop();
  // Each reflection takes a few ms, so that a tick's budget runs out well before the last.
  test::ReflectionStandIn reflection(form, [&form](CChange* change, bool undo) {
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < 3) {
    }
    form.ReflectChange(change, undo);
  });
  constexpr int kIcons = 8;
  for (int i = 0; i < kIcons; ++i)
    Insert(i == 0 ? kSigGen : kAmplify, CLocation(0, 0, 0, static_cast<std::uint16_t>(i)), i == 0 ? 1 : 2);
  ASSERT_TRUE(QTest::qWaitFor([] { return EngineAtTarget(); })) << WhereTheEngineStands();
  const std::int32_t target = HistoryState().m_TargetIndex.load();
  EditorPaints paints;
  int ticks = 0;
  while (form.DrawnState().m_WindowPosition != target && ticks < 200) {
    form.Timer1Timer();
    ++ticks;
    QCoreApplication::processEvents();  // the window paints what the tick left
    if (form.DrawnState().m_WindowPosition != target) {
      EXPECT_GT(form.EditorForms().Count(), 0);
      EXPECT_EQ(paints.m_Count, 0) << "an editor window painted while the chart was drawn, tick " << ticks;
    }
  }
  ASSERT_EQ(form.DrawnState().m_WindowPosition, target);
  ASSERT_GT(ticks, 1) << "the run was drawn in one tick";
  QCoreApplication::processEvents();
  ASSERT_EQ(form.EditorForms().Count(), kIcons);
  for (QWidget* window : form.EditorForms()) {
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->updatesEnabled());
  }
  EXPECT_GE(paints.m_Count, kIcons) << "every window paints once the chart is drawn";
  const CLocation last(0, 0, 0, kIcons - 1);
  QWidget* lastWindow = IconForm(TMainForm::GetImageInfo(m_pForm->ImageChart()->GetImage(&last)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == lastWindow; }))
      << "the last window made has the keyboard";
  reflection.m_Reflect = nullptr;
}

// A Forward over a timed step: the window of an icon drawn while the engine waits out the delay
// paints from the moment the drawn chart shows what the engine has applied, its controls disabled
// until the target; not blank for as long as the delay lasts.
TEST_F(EditorWindowsTest, AWindowMadeDuringATimedReplayPaintsOnceTheChartShowsWhatTheEngineApplied) {
  TMainForm& form = StartForm();
  form.show();
  BuildChart();
  {
    // Replayed, the amplify goes in two seconds after the engine reaches it.
    const auto lock = LockHistory();
    HistoryState().m_ChangeList.Last()->m_Duration = 2000;
  }
  while (HistoryState().m_TargetIndex.load() >= 0) {
    form.BackMenuItemClick();
    Settle();
  }
  const CLocation first(0, 0, 0, 0);
  ASSERT_EQ(form.ImageChart()->GetImage(&first), nullptr);
  const std::int32_t last = HistoryState().m_ChangeList.Count() - 1;
  while (HistoryState().m_TargetIndex.load() < last) form.ForwardMenuItemClick();
  EditorPaints paints;
  const auto generatorWindow = [&]() -> TComponentForm* {
    TImage* icon = form.ImageChart()->GetImage(&first);
    return icon != nullptr ? IconForm(TMainForm::GetImageInfo(icon)) : nullptr;
  };
  QElapsedTimer waited;
  waited.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return generatorWindow() != nullptr && generatorWindow()->updatesEnabled(); }, 1500))
      << "the window is held blank while the engine waits out the delay";
  EXPECT_LT(waited.elapsed(), 1500);
  ASSERT_NE(form.DrawnState().m_WindowPosition, HistoryState().m_TargetIndex.load()) << "the delay was over already";
  TComponentForm* window = generatorWindow();
  EXPECT_TRUE(window->isVisible());
  QCoreApplication::processEvents();
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.m_Count > 0; }, 500)) << "nothing painted";
  for (const QAbstractSlider* control : window->findChildren<QAbstractSlider*>())
    EXPECT_FALSE(control->isEnabled()) << "a control works before the target";
  Settle();
  for (const QAbstractSlider* control : window->findChildren<QAbstractSlider*>())
    if (control->isVisible()) {
      EXPECT_TRUE(control->isEnabled());
    }
}

// Notes the editor windows the main window makes (its children that are editor windows) and
// whether each was shown.
class MadeWindows : public QObject {
 public:
  explicit MadeWindows(QObject* main) : m_pMain(main) { qApp->installEventFilter(this); }
  ~MadeWindows() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded && object == m_pMain)
      m_Made.push_back({static_cast<QChildEvent*>(event)->child(), false});
    if (event->type() == QEvent::Show)
      for (Made& made : m_Made)
        if (made.m_Object == object) made.m_bShown = true;
    return false;
  }
  // The editor windows made since the last call that were never shown; all of them are counted
  // in m_Windows.
  int TakeUnshown() {
    int unshown = 0;
    for (const Made& made : m_Made)
      if (qobject_cast<TComponentForm*>(made.m_Object.data()) != nullptr) {
        ++m_Windows;
        unshown += made.m_bShown ? 0 : 1;
      }
    m_Made.clear();
    return unshown;
  }
  int m_Windows = 0;

 private:
  struct Made {
    QPointer<QObject> m_Object;
    bool m_bShown;
  };
  QObject* m_pMain;
  std::vector<Made> m_Made;
};

// The editor windows standing (top-level, not closing) and whether each is shown.
std::vector<const QWidget*> StandingEditorWindows(bool shownOnly) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::vector<const QWidget*> windows;
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<const TComponentForm*>(w) != nullptr && (!shownOnly || w->isVisible())) windows.push_back(w);
  return windows;
}

// A history in which a compressor is dropped and deleted again thirty times, drawn, stepped back
// and replayed tick by tick: a window is made only for an icon whose window shows, never for a
// compressor taken away again before its tick's layout, and afterwards the windows standing are
// the shown ones of the generator and the amplify. The amplify's window closed, its level and a controller are
// recorded and stepped back and forward without a window; a double click then shows a window
// with that level and the slider on the controller.
TEST_F(EditorWindowsTest, AReplayMakesOnlyTheWindowsItShowsAndADoubleClickShowsWhatTheIconKept) {
  TMainForm& form = StartForm();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.Timer1->stop();  // each tick is driven and looked at here
  MadeWindows made(&form);
  int ticks = 0;
  const auto drive = [&](std::int32_t target) {
    QElapsedTimer spent;
    spent.start();
    while (!(EngineAtTarget() && form.DrawnState().m_WindowPosition == target) && spent.elapsed() < 20000) {
      form.Timer1Timer();
      ++ticks;
      EXPECT_EQ(made.TakeUnshown(), 0) << "a window was made and not shown, tick " << ticks;
      QTest::qWait(1);
    }
    ASSERT_EQ(form.DrawnState().m_WindowPosition, target) << WhereTheEngineStands();
  };
  const auto expectShownWindows = [&](std::size_t count) {
    EXPECT_EQ(StandingEditorWindows(false).size(), count);
    EXPECT_EQ(StandingEditorWindows(true).size(), count);
  };
  constexpr int kDrops = 30;
  form.CombineMenuItemClick(true);
  const CLocation at(0, 0, 0, 0);
  Insert(kSigGen, at, 1);
  Record(std::make_unique<CModifySRate>(&at, 0, 44100, 0, 0));
  Insert(kAmplify, CLocation(0, 0, 0, 1), 2);
  for (int i = 0; i < kDrops; ++i) {
    Insert(kCompressor, CLocation(0, 0, 0, 2), 2);
    Delete(kCompressor, CLocation(0, 0, 0, 2), 2);
  }
  form.CombineMenuItemClick(false);
  const std::int32_t last = HistoryState().m_ChangeList.Count() - 1;
  drive(last);
  expectShownWindows(2);
  // A drop and its deletion drawn before the layout that ends their tick: no window at all.
  made.m_Windows = 0;
  SetCurrentCompType(kCompressor);
  CInsOrDel drop(kCompressor, CreateSettings(kCompressor), CLocation(0, 0, 0, 2), false, 0, 2, false, 0);
  form.ReflectChange(&drop, false);
  form.ReflectChange(&drop, true);
  form.LayoutChart(false);
  EXPECT_EQ(made.TakeUnshown(), 0) << "a window was made for the compressor drawn and taken away";
  EXPECT_EQ(made.m_Windows, 0);
  expectShownWindows(2);
  form.BackMenuItemClick();
  drive(-1);
  expectShownWindows(0);
  made.m_Windows = 0;
  ticks = 0;
  form.ForwardMenuItemClick();
  drive(last);
  expectShownWindows(2);
  // A compressor's window is made only where a tick ended between its drop and its deletion.
  EXPECT_LE(made.m_Windows, 2 + ticks) << "windows made in " << ticks << " ticks";

  const std::int32_t level = AmplifyForm()->LevelPage()->LevelMyTBar->m_InfoIndex;
  ShowHideComponentForm(form, AmplifyIcon());
  expectShownWindows(1);
  const CLocation amplifyAt(0, 0, 0, 1);
  Record(std::make_unique<CModifyComp>(&amplifyAt, 0, 0, 0, false, CVolSettings().FindInfo("Level")->CreateChange(60.0f, 0)));
  CMidiControlInfo cc;
  cc.m_Status = 0xB3;
  cc.m_Controller = 21;
  cc.m_Min = 10;
  cc.m_Max = 150;
  Record(std::make_unique<CModMidi>(&amplifyAt, CMidiControlInfo{}, cc, level, 0,
                                    CModMidi::kController | CModMidi::kMin | CModMidi::kMax, 0, 0));
  const std::int32_t assigned = HistoryState().m_ChangeList.Count() - 1;
  drive(assigned);
  made.m_Windows = 0;
  for (int step = 0; step < 2; ++step) {
    form.BackMenuItemClick();
    drive(HistoryState().m_TargetIndex.load());
  }
  for (int step = 0; step < 2; ++step) {
    form.ForwardMenuItemClick();
    drive(HistoryState().m_TargetIndex.load());
  }
  ASSERT_EQ(form.DrawnState().m_WindowPosition, assigned);
  EXPECT_EQ(made.m_Windows, 0) << "the steps made a window for the closed one";
  EXPECT_EQ(AmplifyForm(), nullptr);
  expectShownWindows(1);

  QTest::mouseDClick(AmplifyIcon(), Qt::LeftButton);
  TVolumeForm* window = AmplifyForm();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  TMyTrackBar* slider = window->LevelPage()->LevelMyTBar;
  EXPECT_EQ(slider->GetPosition(), 60);
  ExpectBound(slider, 0xB3, 21, 10, 150);
  expectShownWindows(2);
  EXPECT_TRUE(m_Messages.empty());
}

// A ramp runs while the amplify's window is closed: the icon's settings copy follows it (a
// deletion recorded meanwhile keeps what the copy holds), and the next window shows where it
// ended.
TEST_F(EditorWindowsTest, AnIconWithoutAWindowFollowsARampAndItsNextWindowShowsWhereItEnded) {
  TMainForm& form = StartForm();
  BuildChart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return LiveSettings() != nullptr; }));
  ShowHideComponentForm(form, AmplifyIcon());
  ASSERT_EQ(AmplifyForm(), nullptr);
  const auto copied = [&] {
    return static_cast<const CVolSettings*>(TMainForm::GetImageInfo(AmplifyIcon())->m_pSettings.get())->m_Level;
  };
  const CLocation at(0, 0, 0, 1);
  Record(std::make_unique<CModifyComp>(&at, 0, 3000, 8, false, CVolSettings().FindInfo("Level")->CreateChange(75.0f, 0)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return copied() > 25.0f && copied() < 75.0f; }, 2500)) << copied();
  EXPECT_TRUE(QTest::qWaitFor([&] { return copied() == 75.0f; }, 6000)) << copied();
  QTest::mouseDClick(AmplifyIcon(), Qt::LeftButton);
  ASSERT_NE(AmplifyForm(), nullptr);
  EXPECT_EQ(AmplifyForm()->LevelPage()->LevelMyTBar->GetPosition(), 75);
}


// A structural change renumbers the groups after it, and the drawn chart takes it in a tick later:
// a slider moved in between records its change on its own component (the one its window shows),
// not on the one the target puts at the window's old place. Back and Forward over both keep every
// icon's settings copy on its component's values.
TEST_F(EditorWindowsTest, ASliderMovedBeforeARenumberingIsDrawnRecordsOnItsOwnComponent) {
  struct Case {
    const char* name;
    std::function<void()> renumber;  // takes group 1 out, so that group 2 becomes group 1
    const char* moved;               // the levels then, in chart order
  };
  const Case cases[] = {
      {"a deletion that removes the group of a lone component before the window's",
       [] {
         SetCurrentCompType(kAmplify);
         Record(std::make_unique<CInsOrDel>(kAmplify, CreateSettings(kAmplify), CLocation(0, 0, 0, 0), true, 0, 1, true, 0));
       },
       "copied 25 35 25 held 25 35 25 "},
      {"a link that joins two groups before the window's",
       [] { Connect(CLocation(0, 0, 0, 1), CLocation(1, 0, 0, 0)); },
       "copied 25 25 35 25 held 25 25 35 25 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMainForm& form = StartForm();
    // Four lone amplifiers, each in a group of its own; the window of the third is moved.
    for (std::uint16_t g = 0; g < 4; ++g) Insert(kAmplify, CLocation(g, 0, 0, 0), 1);
    Settle();
    TMyTrackBar* slider = LevelSliderAt(CLocation(2, 0, 0, 0));
    ASSERT_NE(slider, nullptr);
    c.renumber();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageUp);
    Settle();
    EXPECT_EQ(Levels(), c.moved);
    form.BackMenuItemClick();
    Settle();
    form.BackMenuItemClick();
    Settle();
    EXPECT_EQ(Levels(), "copied 25 25 25 25 held 25 25 25 25 ");
    form.ForwardMenuItemClick();
    Settle();
    form.ForwardMenuItemClick();
    Settle();
    EXPECT_EQ(Levels(), c.moved);
    m_pForm.reset();
    ClearHistory();
  }
}

// A controller sweep, or a held arrow key, while a deletion that renumbers the groups is still
// undrawn: each move records at once on the window's component, none inside another (the next
// moves arrive while the first is recorded), so that the engine, the saved chart and the slider
// end on the last value, and one Undo gives back the value from before.
TEST_F(EditorWindowsTest, MovesWhileARenumberingIsUndrawnEndOnTheLastValueAndUndoAsOne) {
  struct Case {
    const char* name;
    std::function<void(TMyTrackBar* slider)> sweep;
  };
  const Case cases[] = {
      {"a controller sweep",
       [](TMyTrackBar* slider) {
         for (std::uint8_t value : {70, 90}) QTimer::singleShot(0, slider, [slider, value] { ControllerMoves(slider, value); });
         ControllerMoves(slider, 50);
       }},
      {"a held arrow key",
       [](TMyTrackBar* slider) {
         slider->setFocus();
         for (int i = 0; i < 3; ++i)
           QCoreApplication::postEvent(slider, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), i > 0));
         QCoreApplication::postEvent(slider, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier));
         QCoreApplication::processEvents();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMainForm& form = StartForm();
    for (std::uint16_t g = 0; g < 3; ++g) Insert(kAmplify, CLocation(g, 0, 0, 0), 1);
    Settle();
    TMyTrackBar* slider = LevelSliderAt(CLocation(2, 0, 0, 0));
    ASSERT_NE(slider, nullptr);
    Record(std::make_unique<CInsOrDel>(kAmplify, CreateSettings(kAmplify), CLocation(0, 0, 0, 0), true, 0, 1, true, 0));
    c.sweep(slider);
    Settle();
    const std::string last = std::to_string(slider->GetPosition());
    EXPECT_NE(last, "25");
    EXPECT_EQ(Levels(), "copied 25 " + last + " held 25 " + last + " ");
    form.Undo1Click();
    Settle();
    EXPECT_EQ(Levels(), "copied 25 25 held 25 25 ") << "one Undo takes the whole sweep back";
    EXPECT_EQ(slider->GetPosition(), 25);
    form.Redo1Click();
    Settle();
    ASSERT_TRUE(form.WriteChartFile(Path("swept.trx")));
    form.CloseChart(true);
    ASSERT_TRUE(form.OpenChartFile(Path("swept.trx"), false));
    Settle();
    EXPECT_EQ(Levels(), "copied 25 " + last + " held 25 " + last + " ") << "the saved chart";
    EXPECT_TRUE(m_Messages.empty()) << ::testing::PrintToString(m_Messages);
    m_pForm.reset();
    ClearHistory();
  }
}

// Under Pause a drop in front of an amplifier moves it along its series, and the drawn chart
// takes that in a tick later: a controller move and a value typed at once in the amplifier's
// window are both recorded, on the amplifier, with no message.
TEST_F(EditorWindowsTest, UnderPauseMovesRightAfterADropAreRecordedOnTheirComponent) {
  TMainForm& form = StartForm();
  BuildChart();
  TMyTrackBar* slider = LiveLevelSlider();
  ASSERT_NE(slider, nullptr);
  TVolume_Form* page = AmplifyForm()->LevelPage();
  form.PauseMenuItem->trigger();
  const int first = HistoryState().m_ChangeList.Count();
  Insert(kAmplify, CLocation(0, 0, 0, 1), 1);
  ControllerMoves(slider, 127);
  QTest::mouseClick(page->LevelNumLabel, Qt::LeftButton);
  ASSERT_TRUE(page->Edit1->isVisible());
  page->Edit1->clear();
  QTest::keyClicks(page->Edit1, "150");
  QTest::keyClick(page->Edit1, Qt::Key_Return);
  EXPECT_TRUE(m_Messages.empty()) << ::testing::PrintToString(m_Messages);
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), first + 3) << "the drop, the controller's move and the typed value";
  for (int i = first + 1; i < first + 3; ++i) {
    const CLocation& at = HistoryState().m_ChangeList.Get(i)->m_Location;
    EXPECT_TRUE(at.SameComponent(CLocation(0, 0, 0, 2))) << i << ": " << at.m_Group << "/" << at.m_Index;
  }
  form.PauseMenuItem->trigger();
  Settle();
  EXPECT_EQ(Levels(), "copied 25 150 held 25 150 ");
}

// Undo of an insertion that put a group in front of the window's takes the group out again; a
// controller that moves the window's slider while Undo waits for the engine records behind it,
// on the window's component as it stands after the Undo, not on the one that took its old place.
TEST_F(EditorWindowsTest, AControllerMoveBehindAnUndoThatRenumbersLandsOnItsComponent) {
  TMainForm& form = StartForm();
  for (std::uint16_t g = 0; g < 3; ++g) Insert(kAmplify, CLocation(g, 0, 0, 0), 1);
  Settle();
  TMyTrackBar* slider = LevelSliderAt(CLocation(1, 0, 0, 0));
  ASSERT_NE(slider, nullptr);
  Insert(kAmplify, CLocation(0, 0, 0, 0), 1, true);
  Settle();
  EXPECT_EQ(Levels(), "copied 25 25 25 25 held 25 25 25 25 ");
  bool moved = false;
  // Runs in the first pump of Undo's wait for the engine.
  QTimer::singleShot(0, slider, [slider, &moved] {
    ControllerMoves(slider, 127);
    moved = true;
  });
  form.Undo1Click();
  ASSERT_TRUE(moved) << "Undo did not wait";
  Settle();
  EXPECT_EQ(Levels(), "copied 25 200 25 held 25 200 25 ");
  EXPECT_TRUE(m_Messages.empty()) << ::testing::PrintToString(m_Messages);
}

// The plug-in's own editor moves a parameter while a drop puts a group in front of the plug-in's:
// the tick right after the drop commits the editor's gesture, recorded within the tick on the
// plug-in's component at its new place, with no message, and the engine's plug-in keeps it.
TEST_F(EditorWindowsTest, PlugInEditorMovesRightAfterADropAreRecordedOnThePlugIn) {
  TMainForm& form = StartForm();
  Devices().PlugInEditorFactory = [] { return static_cast<CPlugInEditorWindow*>(new CountedEditorWindow); };
  const int editors = CountedEditorWindow::made.load();
  RecordGeneratorIntoPlugIn(TEST_PLUGIN_EDITOR);
  SettleLinked();
  auto* window = qobject_cast<TVstForm*>(IconForm(TMainForm::GetImageInfo(AmplifyIcon())));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return CountedEditorWindow::made.load() > editors && window->ShowEditorChkBox->isEnabled(); }, 5000))
      << "the plug-in made its editor";
  const auto* live = dynamic_cast<CVst*>(TMainForm::GetImageInfo(AmplifyIcon())->m_pSettings->m_pComponent);
  ASSERT_NE(live, nullptr);
  CPlugInHolder* holder = live->Holder();
  ASSERT_NE(holder, nullptr);
  void* lib = dlopen(TEST_PLUGIN_EDITOR, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto instanceOf = reinterpret_cast<int (*)(const AEffect*)>(dlsym(lib, "TestPlugInInstanceOf"));
  auto call = reinterpret_cast<std::intptr_t (*)(int, std::int32_t, std::int32_t, float)>(dlsym(lib, "TestPlugInEditorCall"));
  const int instance = instanceOf(holder->m_pEffect);
  const int quiet = TVstForm::Seams().s_EditorQuietMs;
  TVstForm::Seams().s_EditorQuietMs = 100000;

  call(instance, audioMasterBeginEdit, 1, 0.0f);
  call(instance, audioMasterAutomate, 1, 0.8f);
  form.Timer1Timer();
  Insert(kAmplify, CLocation(0, 0, 0, 0), 1, true);
  call(instance, audioMasterEndEdit, 1, 0.0f);
  const int count = HistoryState().m_ChangeList.Count();
  form.Timer1Timer();
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), count + 1) << "the gesture recorded in the tick";
  const auto* change = dynamic_cast<const CModifyComp*>(HistoryState().m_ChangeList.Last());
  ASSERT_NE(change, nullptr);
  EXPECT_STREQ(change->m_pChange->Name(), "Mod params");
  EXPECT_TRUE(change->m_Location.SameComponent(CLocation(1, 0, 0, 1)));
  EXPECT_TRUE(m_Messages.empty()) << ::testing::PrintToString(m_Messages);
  Settle();
  EXPECT_FLOAT_EQ(holder->ParamValue(1), 0.8f);
  const CImageInfo* info = TMainForm::GetImageInfo(m_pForm->ImageChart()->GetImage(&change->m_Location));
  ASSERT_NE(info, nullptr);
  EXPECT_FLOAT_EQ(static_cast<const CVstSettings*>(info->m_pSettings.get())->m_ModParams[1], 0.8f);
  TVstForm::Seams().s_EditorQuietMs = quiet;
  dlclose(lib);
  m_pForm.reset();
  Devices().PlugInEditorFactory = nullptr;
}
}  // namespace
}  // namespace tarvex
