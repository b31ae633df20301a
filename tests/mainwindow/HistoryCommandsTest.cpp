// The history commands of the Edit and Mods menus on the real main window, offscreen, with the
// real engine and dialogs, driven by clicks and keys: the Combine and Time check marks after Undo
// and Redo and while their keys are held, the editor windows during Back and Forward, a loop of
// timed edits made by hand and replayed by "Do prev timed mods", Undo and a new edit during an
// endless replay, and a file reader's own position setting following playback.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/ChartWindowTest.h"
#include "support/DialogAnswers.h"
#include "support/SliderParts.h"
#include "support/TempFolder.h"
#include "support/WavBytes.h"
#include "chart/CHistory.h"
#include "chart/CModifySRate.h"
#include "chart/CVolSettings.h"
#include "chart/CreateSettings.h"
#include "chart/TProcessingThrd.h"
#include "componentwindows/TVolumeForm.h"
#include "componentwindows/TVolume_Form.h"
#include "devices/CReadFileComp.h"
#include "devices/CReadFileSettings.h"
#include "devices/CWriteFileSettings.h"
#include "mainwindow/CHistoryDialogs.h"
#include "mainwindow/CIconForms.h"
#include "mainwindow/TDurationForm.h"
#include "mainwindow/TLoopCyclesForm.h"
#include "mainwindow/TMainForm.h"
#include "widgets/TDrawingPanel.h"

namespace tarvex {
namespace {

using test::As;
using test::DialogAnswers;
using test::Type;

class HistoryCommandsTest : public test::ChartWindowTest {
 protected:
  void SetUp() override {
    StartServices();
    InstallHistoryDialogs(MainFormServices());
    ClearHistory();
    StartForm();
  }
  void TearDown() override {
    MainFormServices() = CMainFormServices{};
    HistoryState().m_bTimeMode = false;
    HistoryState().m_bCombineMode = false;
    HistoryState().m_bPauseMode = false;
    HistoryState().m_HistoryWaitMs = 5000;
    ChartWindowTest::TearDown();
  }

  // Generator -> amplify at 8 kHz, recorded with every mode off, and the amplify window's level
  // slider once the engine has made the component and the window is enabled.
  TMyTrackBar* GeneratorIntoAmplify() {
    const CLocation at(0, 0, 0, 0);
    Insert(kSigGen, at, 1);
    Record(std::make_unique<CModifySRate>(&at, 0, 8000, 0, 0));
    Insert(kAmplify, CLocation(0, 0, 0, 1), 2);
    Settle();
    const CLocation amplify(0, 0, 0, 1);
    m_pAmplifyIcon = m_pForm->ImageChart()->GetImage(&amplify);
    auto* window = qobject_cast<TVolumeForm*>(IconForm(TMainForm::GetImageInfo(m_pAmplifyIcon)));
    if (window == nullptr || !QTest::qWaitFor([&] { return Level() >= 0.0f; })) return nullptr;
    TMyTrackBar* slider = window->LevelPage()->LevelMyTBar;
    return QTest::qWaitFor([&] { return slider->isEnabled(); }) ? slider : nullptr;
  }
  // The level the engine's amplify holds; -1 before it exists.
  float Level() const {
    const CImageInfo* info = TMainForm::GetImageInfo(m_pAmplifyIcon);
    CComponent* live = info != nullptr && info->m_pSettings ? info->m_pSettings->m_pComponent : nullptr;
    const auto* settings = live != nullptr ? dynamic_cast<const CVolSettings*>(live->GetSettings()) : nullptr;
    return settings != nullptr ? settings->m_Level : -1.0f;
  }
  // One edit as the user makes it: a page up on the level slider.
  static void PageUp(TMyTrackBar* slider) {
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageUp);
  }
  // One edit as a user makes it with the mouse: the level slider's thumb dragged to the right.
  static void Drag(TMyTrackBar* slider) {
    QPoint at = test::Thumb(slider);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at);
    for (int step = 0; step < 4; ++step) {
      at.rx() += 3;
      QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(slider, &move);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
  }
  void Click(QToolButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // A menu shortcut, typed after the window's gap between two shortcuts.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QTest::qWait(static_cast<int>(TMainForm::kShortCutGapMs) + 20);
    QTest::keyClick(m_pForm.get(), static_cast<Qt::Key>(key), modifiers);
  }
  // The delay dialog answered with a typed delay.
  static void AnswerDelay(DialogAnswers& answers, const char* delay) {
    answers.Then([delay](QDialog* dialog) {
      auto* form = As<TDurationForm>(dialog);
      Type(form->DelayEditBox, delay);
      QTest::mouseClick(form->Button1, Qt::LeftButton);
    });
  }
  // Time on, three timed edits of the level with the delays, Time off and the cycles typed
  // (nothing typed: no cycles dialog is expected), each dialog answered as a user does.
  void TimedLoopByHand(TMyTrackBar* slider, const std::vector<const char*>& delays, const char* cycles,
                       void (*edit)(TMyTrackBar*) = &PageUp) {
    DialogAnswers answers;
    Click(m_pForm->TimeToolButton);
    ASSERT_TRUE(HistoryState().m_bTimeMode.load());
    for (const char* delay : delays) {
      AnswerDelay(answers, delay);
      edit(slider);
      WaitForTarget([&] { return answers.Done() && HistoryState().m_pChangeToTime == nullptr; });
    }
    if (cycles != nullptr)
      answers.Then([cycles](QDialog* dialog) {
        auto* form = As<TLoopCyclesForm>(dialog);
        Type(form->Edit1, cycles);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
      });
    Click(m_pForm->TimeToolButton);
    ASSERT_FALSE(HistoryState().m_bTimeMode.load());
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Done() && HistoryState().m_LoopStartIndex == -1; }, 5000));
  }

  TImage* m_pAmplifyIcon = nullptr;
};

// Undo and Redo bring the modes back through their menu commands: the check marks and the tool
// buttons show them, and the next click on the button switches the mode off again.
TEST_F(HistoryCommandsTest, UndoAndRedoShowTheModesTheyBringBack) {
  TMyTrackBar* slider = GeneratorIntoAmplify();
  ASSERT_NE(slider, nullptr);
  DialogAnswers answers;
  Click(m_pForm->CombineToolButton);
  Click(m_pForm->TimeToolButton);
  AnswerDelay(answers, "0");
  PageUp(slider);  // recorded with Combine and Time on
  WaitForTarget([&] { return answers.Done() && HistoryState().m_pChangeToTime == nullptr; });
  Click(m_pForm->CombineToolButton);
  Click(m_pForm->TimeToolButton);
  PageUp(slider);  // recorded with both off
  Settle();

  struct Step {
    const char* what;
    int key;
    bool on;  // both modes, as the step brings them back
  };
  const Step steps[] = {
      {"undo of the plain edit", Qt::Key_Z, false},
      {"undo of the timed edit", Qt::Key_Z, true},
      {"redo of the timed edit", Qt::Key_Y, true},
      {"redo of the plain edit", Qt::Key_Y, false},
      {"undo of the plain edit again", Qt::Key_Z, false},
      {"undo of the timed edit again", Qt::Key_Z, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Key(step.key);
    Settle();
    m_pForm->Timer1Timer();
    for (QAction* item : {m_pForm->CombineMenuItem, m_pForm->TimeMenuItem}) EXPECT_EQ(item->isChecked(), step.on);
    for (QToolButton* button : {m_pForm->CombineToolButton, m_pForm->TimeToolButton}) EXPECT_EQ(button->isChecked(), step.on);
    EXPECT_EQ(HistoryState().m_bCombineMode.load(), step.on);
    EXPECT_EQ(HistoryState().m_bTimeMode.load(), step.on);
  }
  // One click on each button switches its mode off, as its look promises.
  Click(m_pForm->CombineToolButton);
  Click(m_pForm->TimeToolButton);
  EXPECT_FALSE(HistoryState().m_bCombineMode.load());
  EXPECT_FALSE(HistoryState().m_bTimeMode.load());
  EXPECT_FALSE(m_pForm->TimeMenuItem->isChecked());
}

// A held F5, F6 or F7 shows its mode on as the menu item's check mark and the button, with the
// toggle disabled; released, the item shows the mode again and the mode was never switched.
TEST_F(HistoryCommandsTest, HeldKeysShowTheirModesAsCheckMarks) {
  TMainForm& form = *m_pForm;
  const std::pair<Qt::Key, QAction*> keys[] = {
      {Qt::Key_F5, form.PauseMenuItem}, {Qt::Key_F6, form.CombineMenuItem}, {Qt::Key_F7, form.TimeMenuItem}};
  for (const bool modeOn : {false, true}) {
    for (const auto& [key, item] : keys) {
      SCOPED_TRACE(std::to_string(key - Qt::Key_F1 + 1) + (modeOn ? " with the mode on" : " with the mode off"));
      if (modeOn) item->trigger();
      ASSERT_EQ(item->isChecked(), modeOn);
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(form.DrawingPanel1, &press);
      form.Timer1Timer();
      EXPECT_TRUE(item->isChecked());
      EXPECT_FALSE(item->isEnabled());
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
      QApplication::sendEvent(form.DrawingPanel1, &release);
      form.Timer1Timer();
      EXPECT_EQ(item->isChecked(), modeOn);
      EXPECT_TRUE(item->isEnabled());
      if (modeOn) item->trigger();
      EXPECT_FALSE(item->isChecked());
    }
  }
  EXPECT_FALSE(HistoryState().m_bPauseMode.load());
  EXPECT_FALSE(HistoryState().m_bCombineMode.load());
  EXPECT_FALSE(HistoryState().m_bTimeMode.load());
}

// Back and Forward disable the open editor windows until the drawn chart shows the new target.
TEST_F(HistoryCommandsTest, EditorWindowsWaitDisabledWhileBackAndForwardAreFollowed) {
  TMyTrackBar* slider = GeneratorIntoAmplify();
  ASSERT_NE(slider, nullptr);
  PageUp(slider);
  PageUp(slider);
  Settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Level() == 45.0f; }));
  struct Move {
    const char* what;
    QToolButton* TMainForm::*button;
    float level;
  };
  const Move moves[] = {{"back", &TMainForm::BackToolButton, 35.0f},
                        {"back again", &TMainForm::BackToolButton, 25.0f},
                        {"forward", &TMainForm::FrwdToolButton, 35.0f}};
  for (const Move& move : moves) {
    SCOPED_TRACE(move.what);
    m_pForm->Timer1Timer();
    ASSERT_TRUE(slider->isEnabled());
    Click(m_pForm.get()->*move.button);
    EXPECT_FALSE(slider->isEnabled()) << "the window waits for the drawn chart";
    Settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->isEnabled(); })) << "enabled again at the target";
    EXPECT_EQ(Level(), move.level);
    EXPECT_EQ(slider->GetPosition(), static_cast<int>(move.level));
  }
}

// A loop of timed edits made by hand (Time on, three slider drags with delays, Time off, 3 cycles) is
// offered by "Do prev timed mods", which replays it: the level goes back to where the loop began
// and up through the loop three times, ending where it was.
TEST_F(HistoryCommandsTest, DoPrevTimedModsReplaysALoopMadeByHand) {
  TMyTrackBar* slider = GeneratorIntoAmplify();
  ASSERT_NE(slider, nullptr);
  TimedLoopByHand(slider, {"100", "100", "100"}, "3", &Drag);
  Settle();
  const int loopEnd = HistoryState().m_ChangeList.Count() - 1;
  EXPECT_EQ(HistoryState().m_ChangeList.Get(loopEnd)->m_RepeatCount, 3);
  EXPECT_EQ(HistoryState().m_ChangeList.Get(loopEnd)->m_LoopBackIndex, loopEnd - 2);
  m_pForm->Timer1Timer();
  ASSERT_TRUE(m_pForm->Doprev1->isEnabled());
  ASSERT_TRUE(m_pForm->ReTimeToolButton->isEnabled());
  const float top = Level();
  ASSERT_GT(top, 25.0f);

  // Each pass starts from the level before the loop (the loop's end is not applied on a pass that
  // loops back).
  int passes = 0;
  float last = Level();
  const auto watch = [&] {
    const float now = Level();
    if (now > last && last == 25.0f) ++passes;
    last = now;
  };
  Click(m_pForm->ReTimeToolButton);
  EXPECT_FALSE(m_pForm->ReTimeToolButton->isEnabled()) << "taken while it replays";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        watch();
        return passes == 3 && EngineAtTarget() && m_pForm->DrawnState().m_WindowPosition == loopEnd;
      },
      10000))
      << passes << " passes; " << WhereTheEngineStands();
  EXPECT_EQ(Level(), top);
  m_pForm->Timer1Timer();
  EXPECT_TRUE(m_pForm->Doprev1->isEnabled()) << "offered again";
}

// A level typed with Time on and a delay of 2 s, Time off, Ctrl+D typed in the amplify window as a
// person does it, while a write-file component records the amplify's output: the engine takes the
// level back at once and, the delay later, brings the typed level again, and the recording shows
// both.
TEST_F(HistoryCommandsTest, DoPrevTimedModsReplaysATypedLevelAfterItsDelay) {
  TMyTrackBar* slider = GeneratorIntoAmplify();
  ASSERT_NE(slider, nullptr);
  test::TempFolder folder{"tarvex-retimed-"};
  const std::string wav = (folder.path / "retimed.wav").string();
  {
    std::unique_ptr<CSettings> settings = CreateSettings(kWriteFile);
    std::snprintf(static_cast<CWriteFileSettings*>(settings.get())->m_FileName, CWriteFileSettings::kFileNameLength, "%s",
                  wav.c_str());
    SetCurrentCompType(kWriteFile);
    Record(std::make_unique<CInsOrDel>(kWriteFile, std::move(settings), CLocation(0, 0, 0, 2), false, 0, 2, false, 0));
    Settle();
  }
  auto* window = qobject_cast<TVolumeForm*>(slider->window());
  ASSERT_NE(window, nullptr);
  TVolume_Form* page = window->LevelPage();
  const float before = Level();
  DialogAnswers answers;
  Click(m_pForm->TimeToolButton);
  ASSERT_TRUE(HistoryState().m_bTimeMode.load());
  AnswerDelay(answers, "2000");
  QTest::mouseClick(page->LevelNumLabel, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->Edit1->isVisible() && page->Edit1->hasFocus(); }, 2000));
  QTest::keyClicks(page->Edit1, "50");
  QTest::keyClick(page->Edit1, Qt::Key_Return);
  WaitForTarget([&] { return answers.Done() && HistoryState().m_pChangeToTime == nullptr; });
  ASSERT_EQ(Level(), 50.0f);
  Click(m_pForm->TimeToolButton);
  ASSERT_FALSE(HistoryState().m_bTimeMode.load());
  Settle();
  const CChange* typed = HistoryState().m_ChangeList.Last();
  EXPECT_EQ(typed->m_Duration, 2000u);
  m_pForm->Timer1Timer();
  ASSERT_TRUE(m_pForm->Doprev1->isEnabled());

  // Ctrl+D where the person's keyboard is: the amplify window, its level slider.
  slider->window()->activateWindow();
  slider->setFocus();
  QTest::qWait(static_cast<int>(TMainForm::kShortCutGapMs) + 20);
  QElapsedTimer clock;
  clock.start();
  const std::int32_t typedAt = HistoryState().m_TargetIndex.load();
  QTest::keyClick(slider, Qt::Key_D, Qt::ControlModifier);
  // The command steps back, waits for the drawn chart, then steps forward: the delay runs from
  // that forward step, which a loaded machine makes later.
  qint64 backAt = -1, forwardAt = -1, againAt = -1;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const float now = Level();
        if (backAt < 0 && now == before) backAt = clock.elapsed();
        if (backAt >= 0 && forwardAt < 0 && HistoryState().m_TargetIndex.load() == typedAt) forwardAt = clock.elapsed();
        if (backAt >= 0 && againAt < 0 && now == 50.0f) againAt = clock.elapsed();
        return againAt >= 0;
      },
      8000))
      << "back at " << backAt << " ms; " << WhereTheEngineStands();
  EXPECT_LT(backAt, 1000) << "the step back comes at once";
  ASSERT_GE(forwardAt, 0);
  // The forward step is seen a poll late at worst.
  EXPECT_GE(againAt - forwardAt, 1500) << "the typed level comes again after its delay";
  Settle();
  QTest::qWait(300);
  ASSERT_EQ(m_pForm->CloseChart(true), 7);  // the writer closes its file

  // The recording, in blocks of 25 ms: the level before, the typed one, back, and the typed one
  // again about 2 s later.
  const std::vector<std::int32_t> samples = test::SoxDecode(wav);
  constexpr std::size_t kBlock = 200;  // frames at 8 kHz
  std::vector<std::int64_t> peaks;
  for (std::size_t at = 0; at + 2 * kBlock <= samples.size(); at += 2 * kBlock) {
    std::int64_t peak = 0;
    for (std::size_t i = at; i < at + 2 * kBlock; i += 2) peak = std::max<std::int64_t>(peak, std::abs(std::int64_t{samples[i]}));
    peaks.push_back(peak);
  }
  ASSERT_FALSE(peaks.empty()) << "nothing recorded";
  const std::int64_t high = *std::max_element(peaks.begin(), peaks.end());
  ASSERT_GT(high, 0);
  const auto isHigh = [high](std::int64_t p) { return p * 4 > high * 3; };
  const auto isLow = [high](std::int64_t p) { return p > 0 && p * 4 < high * 3; };
  const auto raised = std::find_if(peaks.begin(), peaks.end(), isHigh);
  const auto back = std::find_if(raised, peaks.end(), isLow);
  const auto again = std::find_if(back, peaks.end(), isHigh);
  ASSERT_NE(back, peaks.end()) << "the recording shows no step back";
  ASSERT_NE(again, peaks.end()) << "the recording shows no step forward";
  // The gap in the group's own time: the delay after the forward step, which came at most
  // forwardAt after Ctrl+D, give or take the group's block of 100 ms and a measuring block.
  const double seconds = static_cast<double>(again - back) * kBlock / 8000.0;
  EXPECT_GT(seconds, 1.8);
  EXPECT_LT(seconds, 2.0 + static_cast<double>(forwardAt) / 1000.0 + 0.2) << "forward step seen at " << forwardAt << " ms";
}

// During an endless loop the editor windows wait disabled; an edit that comes meanwhile (the
// connector popup's Analyse) waits for the replay within its bound and, refused, says so. Undo
// ends the replay and goes back at once.
TEST_F(HistoryCommandsTest, UndoEndsAnEndlessReplayAndAnEditMeanwhileIsRefusedAloud) {
  TMyTrackBar* slider = GeneratorIntoAmplify();
  ASSERT_NE(slider, nullptr);
  TimedLoopByHand(slider, {"100", "100", "100"}, "infinite loop");
  Settle();
  const int loopEnd = HistoryState().m_ChangeList.Count() - 1;
  ASSERT_EQ(HistoryState().m_ChangeList.Get(loopEnd)->m_RepeatCount, 0);
  Click(m_pForm->ReTimeToolButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Level() == 35.0f; }, 5000));
  QTest::qWait(500);
  ASSERT_FALSE(EngineAtTarget()) << "the loop goes on";
  EXPECT_FALSE(slider->isEnabled());

  HistoryState().m_HistoryWaitMs = 300;
  const int changes = HistoryState().m_ChangeList.Count();
  m_pForm->Analyse1Click(TMainForm::GetImageInfo(m_pAmplifyIcon)->m_pConnector);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Messages.empty(); }, 3000)) << "refused without a word";
  EXPECT_EQ(m_Messages, std::vector<std::string>{
                            "Not done: The modification was not made: the engine is still replaying modifications.\n\n"
                            "Try again when the replay has ended, or end it with Back or Undo."});
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), changes);
  m_Messages.clear();

  const int action = HistoryState().m_CurrentAction;
  Key(Qt::Key_Z);
  EXPECT_EQ(HistoryState().m_CurrentAction, action - 1) << "Undo of the step forward";
  Settle();
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), loopEnd - 3);
  EXPECT_EQ(Level(), 25.0f);
  QTest::qWait(500);
  EXPECT_TRUE(EngineAtTarget()) << "the loop has ended";
  EXPECT_TRUE(QTest::qWaitFor([&] { return slider->isEnabled(); }));
  EXPECT_TRUE(m_Messages.empty());
}

// With Pause on after Back, the engine stays where it was while the drawn chart shows the target:
// the clear commands, offered there, cannot cut the list under the engine, and say so as the
// other refused commands do, leaving the history as it was.
TEST_F(HistoryCommandsTest, TheClearCommandsSayWhyPauseKeepsThemFromActing) {
  TMyTrackBar* slider = GeneratorIntoAmplify();
  ASSERT_NE(slider, nullptr);
  PageUp(slider);
  Settle();
  PageUp(slider);
  Settle();
  Click(m_pForm->PauseToolButton);
  ASSERT_TRUE(HistoryState().m_bPauseMode.load());
  Click(m_pForm->BackToolButton);
  const int changes = HistoryState().m_ChangeList.Count();
  const int actions = HistoryState().m_UserActions.Count();
  const std::int32_t target = HistoryState().m_TargetIndex.load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_pForm->DrawnState().m_WindowPosition == target; }, 5000)) << WhereTheEngineStands();
  ASSERT_FALSE(EngineAtTarget()) << "paused, the engine stays beyond the target";
  struct Case {
    const char* command;
    int key;
    const char* told;
  };
  const Case cases[] = {
      {"Clear previous mods", Qt::Key_R,
       "Not done: Clear previous mods was not done: Pause keeps the engine where it is.\n\nSwitch Pause off and try again."},
      {"Clear following mods", Qt::Key_L,
       "Not done: Clear following mods was not done: Pause keeps the engine where it is.\n\nSwitch Pause off and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    m_Messages.clear();
    m_pForm->Timer1Timer();
    ASSERT_TRUE((c.key == Qt::Key_R ? m_pForm->Clearpreviousmods1 : m_pForm->Clearfollowingmods1)->isEnabled());
    Key(c.key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Messages.empty(); }, 3000)) << "nothing done, without a word";
    EXPECT_EQ(m_Messages, std::vector<std::string>{c.told});
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), changes);
    EXPECT_EQ(HistoryState().m_UserActions.Count(), actions);
    EXPECT_EQ(HistoryState().m_TargetIndex.load(), target);
  }
  Click(m_pForm->PauseToolButton);
  Settle();
}

// The main timer ticks every component: a file reader's own "Position" setting, which a saved
// chart stores, follows its reading position.
TEST_F(HistoryCommandsTest, AFileReadersPositionSettingFollowsPlayback) {
  test::TempFolder folder{"tarvex-history-commands-"};
  const std::string path = (folder.path / "played.wav").string();
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 80000; ++i) test::PutLE(data, static_cast<std::uint16_t>(i * 7), 2);
  test::WriteBytes(path, test::Riff({{"fmt ", test::PcmFmt(1, 8000, 16)}, {"data", data}}));
  auto settings = CreateSettings(kReadFile);
  std::strcpy(static_cast<CReadFileSettings*>(settings.get())->m_FileName, path.c_str());
  const CLocation at(0, 0, 0, 0);
  SetCurrentCompType(kReadFile);
  Record(std::make_unique<CInsOrDel>(kReadFile, std::move(settings), at, false, 0, 2, false, 0));
  Record(std::make_unique<CModifySRate>(&at, 0, 8000, 0, 0));
  Settle();
  auto* reader = static_cast<CReadFileComp*>(m_pForm->ComponentChart()->GetComponent(&at));
  ASSERT_NE(reader, nullptr);
  const auto& own = static_cast<const CReadFileSettings&>(*reader->GetSettings());
  for (const std::uint32_t beyond : {4000u, 20000u}) {
    SCOPED_TRACE(beyond);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->m_pReader->Position() > beyond; }, 10000));
    m_pForm->Timer1Timer();
    EXPECT_GT(own.m_Position, static_cast<int>(beyond));
    EXPECT_LE(own.m_Position, static_cast<int>(reader->m_pReader->Position()));
  }
}

}  // namespace
}  // namespace tarvex
