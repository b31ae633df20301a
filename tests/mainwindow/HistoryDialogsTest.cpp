// The history's dialogs on the real main window, offscreen, with the real engine: the delay
// dialog of a change recorded in Time mode (typed values, arrow steps, gradual changes and their
// merging), the cycles dialog of a loop, and the failure dialog of a read-file whose WAV file is
// missing, ignored and then tried again once the file exists.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ArtefactPath.h"
#include "support/DialogAnswers.h"
#include "support/ChartWindowTest.h"
#include "TestItems.h"
#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "chart/CSettings.h"
#include "chart/CreateSettings.h"
#include "chart/TProcessingThrd.h"
#include "componentwindows/TComponentForm.h"
#include "widgets/TDrawingPanel.h"
#include "widgets/TMyComboBox.h"
#include "devices/CReadFileComp.h"
#include "devices/CVst.h"
#include "devices/CVstSettings.h"
#include "mainwindow/CHistoryDialogs.h"
#include "mainwindow/TDurationForm.h"
#include "mainwindow/TFailChangeForm.h"
#include "mainwindow/TLoopCyclesForm.h"
#include "mainwindow/TMainForm.h"
#include "mainwindow/TModMemoForm.h"
#include "platform/gui/TMessageBox.h"
#include "platform/registry/TRegistry.h"
#include "support/FifoGuard.h"
#include "support/WavBytes.h"

namespace tarvex {
namespace {

using test::As;
using test::DialogAnswers;
using test::Tick;
using test::Type;

// Answers a delay dialog with each delay in turn.
void AnswerDelays(DialogAnswers& answers, const std::vector<const char*>& delays) {
  for (const char* delay : delays)
    answers.Then([delay](QDialog* dialog) {
      auto* form = As<TDurationForm>(dialog);
      Type(form->DelayEditBox, delay);
      QTest::mouseClick(form->Button1, Qt::LeftButton);
    });
}

// Answers the cycles dialog with 3: two steps up from "1 (no looping)".
void AnswerThreeCycles(DialogAnswers& answers) {
  answers.Then([](QDialog* dialog) {
    auto* form = As<TLoopCyclesForm>(dialog);
    QTest::keyClick(form->Edit1, Qt::Key_Up);
    QTest::keyClick(form->Edit1, Qt::Key_Up);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  });
}

// The window starts in each test, with the history's dialogs installed.
class HistoryDialogsTest : public test::ChartWindowTest {
 protected:
  void SetUp() override {
    StartServices();
    InstallHistoryDialogs(MainFormServices());
    ClearHistory();  // no loop mark or change to time left by an earlier test
    TDurationForm::Choices().m_PrevGradModDuration = 0;
    TDurationForm::Choices().m_MergeWithPrev = false;
    TDurationForm::Choices().m_IncrGap = TDurationForm::kDefaultIncrGap;
  }
  void TearDown() override {
    // The services a test installed go before the window's shutdown.
    MainFormServices() = CMainFormServices{};
    HistoryState().m_bTimeMode = false;
    TComponentForm::LastRecorded().m_bGradualPossible = false;
    ChartWindowTest::TearDown();
  }

  // At the target with no change left to time.
  void Settle() { WaitForTarget([] { return HistoryState().m_pChangeToTime == nullptr; }); }
  static void Insert(CompType type, std::uint16_t index, std::int32_t channels, std::unique_ptr<CSettings> settings) {
    SetCurrentCompType(type);
    Record(std::make_unique<CInsOrDel>(type, std::move(settings), CLocation(0, 0, 0, index, 0), false, 0, channels,
                                       false, 0));
  }
  static void SetRate(std::int32_t rate) {
    const CLocation at(0, 0, 0, 0, 0);
    Record(std::make_unique<CModifySRate>(&at, 0, rate, 0, 0));
  }
  // A setting change of the generator's frequency, as its editor window records it.
  static void SetFrequency(float value) {
    SetCurrentCompType(kSigGen);
    const std::unique_ptr<CSettings> settings = CreateSettings(kSigGen);
    const CLocation at(0, 0, 0, 0, 0);
    TComponentForm::LastRecorded().m_bGradualPossible = true;
    Record(std::make_unique<CModifyComp>(&at, 0, 0, 0, false, settings->FindInfo("Frequency")->CreateChange(value, 0)));
  }
  // A generator at 8 kHz, recorded with Time mode off.
  void StartGenerator() {
    StartForm();
    Insert(kSigGen, 0, 1, CreateSettings(kSigGen));
    SetRate(8000);
    Settle();
  }
  // The generator, then three frequency changes in Time mode with the delays 0, 100 and 200: a
  // loop marked and armed, its cycles not asked yet.
  void RecordTimedLoop(DialogAnswers& answers) {
    StartGenerator();
    HistoryState().m_bTimeMode = true;
    AnswerDelays(answers, {"0", "100", "200"});
    for (float f : {610.0f, 620.0f, 630.0f}) {
      SetFrequency(f);
      Settle();
    }
  }
};

// What each typed value and arrow step gives: the delay stored in the change, whether it ramps,
// and the samples between its steps; a negative value keeps the dialog open with its warning.
TEST_F(HistoryDialogsTest, DelayDialogStoresTypedAndSteppedDelays) {
  StartGenerator();
  HistoryState().m_bTimeMode = true;
  struct Case {
    const char* typed;
    std::vector<Qt::Key> steps;  // Up and Down in the delay box
    const char* shown;           // the delay box after the steps
    bool gradual;
    std::vector<bool> gapSteps;  // true doubles the gap, false halves it
    std::uint32_t duration;
    std::int32_t stepSamples;  // 0: not gradual
  };
  const Case cases[] = {
      {"0", {}, "0", false, {}, 0, 0},
      {"1500", {Qt::Key_Down}, "0", false, {}, 0, 0},
      {"1500", {Qt::Key_Up}, "2000", false, {}, 2000, 0},
      {"2999", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "0", false, {}, 0, 0},
      {"-1500", {Qt::Key_Up}, "0", false, {}, 0, 0},
      {"-400", {Qt::Key_Up}, "1000", false, {}, 1000, 0},
      {"250", {}, "250", false, {}, 250, 0},
      {"abc", {}, "abc", false, {}, 0, 0},
      {"800", {}, "800", true, {}, 800, 8},
      {"800", {}, "800", true, {true, true}, 800, 32},
      // The gap never drops below one sample: a ramp of step period 0 would never end.
      {"800", {}, "800", true, {false, false, false, false, false}, 800, 1},
  };
  float frequency = 500.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " -> " + c.shown);
    DialogAnswers answers;
    QString shown;
    answers.Then([&](QDialog* dialog) {
      auto* form = As<TDurationForm>(dialog);
      ASSERT_TRUE(form->GradualModCBox->isEnabled());  // a setting change may ramp
      Type(form->DelayEditBox, c.typed);
      for (Qt::Key key : c.steps) QTest::keyClick(form->DelayEditBox, key);
      shown = form->DelayEditBox->text();
      if (c.gradual) Tick(form->GradualModCBox);
      for (bool up : c.gapSteps) form->UpDown2->Press(up ? TEnterLeaveUpDown::TUDBtnType::btNext : TEnterLeaveUpDown::TUDBtnType::btPrev);
      QTest::mouseClick(form->Button1, Qt::LeftButton);
    });
    SetFrequency(frequency += 10.0f);
    Settle();
    ASSERT_TRUE(answers.Done());
    EXPECT_EQ(shown.toStdString(), c.shown);
    const auto* change = dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Last());
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->m_Duration, c.duration);
    EXPECT_EQ(change->IsGradual(), c.stepSamples != 0);
    if (c.stepSamples != 0) {
      EXPECT_EQ(change->m_StepSamples, c.stepSamples);
    }
    EXPECT_EQ(TDurationForm::Choices().m_IncrGap, TDurationForm::kDefaultIncrGap) << "reset for the next change";
    EXPECT_FALSE(TComponentForm::LastRecorded().m_bGradualPossible);
  }

  // A negative delay is refused with its warning, and the dialog stays open until a valid one.
  DialogAnswers answers;
  bool warned = false;
  answers.Then([&](QDialog* dialog) {
    auto* form = As<TDurationForm>(dialog);
    Type(form->DelayEditBox, "-5");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    warned = form->isVisible() && form->NegativeNumberLabel->isVisible() &&
             form->NegativeNumberLabel->text() == "negative value not allowed !";
    QTest::keyClick(form, Qt::Key_Escape);  // no close box: Escape changes nothing
  });
  answers.Then([&](QDialog* dialog) {
    auto* form = As<TDurationForm>(dialog);
    Type(form->DelayEditBox, "70");
    QTest::keyClick(form->DelayEditBox, Qt::Key_Return);
  });
  SetFrequency(frequency += 10.0f);
  Settle();
  EXPECT_TRUE(warned);
  EXPECT_EQ(HistoryState().m_ChangeList.Last()->m_Duration, 70u);

  // A change that is not a setting change (a new component) cannot ramp.
  bool offered = true;
  answers.Then([&](QDialog* dialog) {
    auto* form = As<TDurationForm>(dialog);
    offered = form->GradualModCBox->isEnabled();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  });
  Insert(kAmplify, 1, 1, CreateSettings(kAmplify));
  Settle();
  EXPECT_FALSE(offered);
}

// A gradual change of the same setting may continue the previous one, but not with a shorter
// delay; a change of another setting starts afresh and offers no merging.
TEST_F(HistoryDialogsTest, GradualChangesMergeWithTheirPrevious) {
  StartGenerator();
  HistoryState().m_bTimeMode = true;
  DialogAnswers answers;
  answers.Then([&](QDialog* dialog) {
    auto* form = As<TDurationForm>(dialog);
    Type(form->DelayEditBox, "800");
    Tick(form->GradualModCBox);
    EXPECT_FALSE(form->ResetTimerCheckBox->isEnabled()) << "nothing to merge with yet";
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  });
  SetFrequency(600.0f);
  Settle();
  auto* first = dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Last());
  ASSERT_TRUE(first != nullptr && first->IsGradual());
  EXPECT_EQ(m_pForm->DrawnState().m_pPrevGradualChange, first);
  EXPECT_EQ(TDurationForm::Choices().m_PrevGradModDuration, 800);

  answers.Then([&](QDialog* dialog) {
    auto* form = As<TDurationForm>(dialog);
    Type(form->DelayEditBox, "500");
    Tick(form->GradualModCBox);
    EXPECT_TRUE(form->ResetTimerCheckBox->isEnabled());
    QTest::mouseClick(form->MergeWithPrevLabel, Qt::LeftButton);  // the caption ticks the box
    EXPECT_TRUE(form->ResetTimerCheckBox->isChecked());
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible()) << "too short: stays open";
    Type(form->DelayEditBox, "900");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  });
  SetFrequency(700.0f);
  Settle();
  ASSERT_EQ(m_Messages.size(), 1u);
  EXPECT_EQ(m_Messages[0],
            "Delay too short: The delay of this merged modification must be greater than or equal to that of the "
            "previous one.\nThis is necessary so that execution of modifications will be completed in the same order "
            "in which they are created.\n\n Please select a value greater than or equal to 800");
  auto* second = dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Last());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->IsGradual());
  EXPECT_EQ(second->m_Duration, 900u);
  EXPECT_TRUE(first->m_bBackground) << "continued by the merged change";
  EXPECT_FALSE(TDurationForm::Choices().m_MergeWithPrev);

  // Another setting: no continuation, so no merging is offered.
  bool mergeOffered = true;
  answers.Then([&](QDialog* dialog) {
    auto* form = As<TDurationForm>(dialog);
    Tick(form->GradualModCBox);
    mergeOffered = form->ResetTimerCheckBox->isEnabled();
    Type(form->DelayEditBox, "100");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  });
  {
    SetCurrentCompType(kSigGen);
    const std::unique_ptr<CSettings> settings = CreateSettings(kSigGen);
    const CLocation at(0, 0, 0, 0, 0);
    TComponentForm::LastRecorded().m_bGradualPossible = true;
    Record(std::make_unique<CModifyComp>(&at, 0, 0, 0, false,
                                         settings->FindInfo("Level")->CreateChange(40.0f, 0)));
  }
  Settle();
  EXPECT_FALSE(mergeOffered);

  // Cutting the previous gradual change (undo, then a new edit) lets go of the pointer to it.
  ASSERT_NE(m_pForm->DrawnState().m_pPrevGradualChange, nullptr);
  ASSERT_TRUE(Undo());
  Settle();
  answers.Then([](QDialog* dialog) { QTest::mouseClick(As<TDurationForm>(dialog)->Button1, Qt::LeftButton); });
  SetFrequency(300.0f);
  Settle();
  EXPECT_EQ(m_pForm->DrawnState().m_pPrevGradualChange, nullptr);
}

// The cycles dialog, wide enough for its caption, steps between "infinite loop", "1 (no looping)"
// and numbers, refuses a negative count, and takes any other text as an endless loop.
TEST_F(HistoryDialogsTest, LoopCyclesDialogStepsAndAnswers) {
  StartForm();
  struct Case {
    const char* typed;
    std::vector<bool> steps;  // true: up
    const char* shown;
    int result;  // -1: refused, the dialog stays open
  };
  const Case cases[] = {
      {"1 (no looping)", {false}, "infinite loop", CChange::kEndless},
      {"infinite loop", {true}, "1 (no looping)", 1},
      {"infinite loop", {false}, "infinite loop", CChange::kEndless},
      {"1 (no looping)", {true, true}, "3", 3},
      {"3", {false, false}, "1 (no looping)", 1},
      {"-4", {true}, "infinite loop", CChange::kEndless},
      {"-4", {}, "-4", -1},
      {"twice", {}, "twice", CChange::kEndless},
      {"12", {}, "12", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TLoopCyclesForm form(m_pForm.get());
    form.show();
    // The caption "Number of cycles" is whole in the title bar, beside the frame's close box.
    EXPECT_GE(form.width(), form.fontMetrics().horizontalAdvance(form.windowTitle()) + 4 * form.fontMetrics().height());
    Type(form.Edit1, c.typed);
    for (bool up : c.steps) QTest::keyClick(form.Edit1, up ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_EQ(form.Edit1->text().toStdString(), c.shown);
    int result = -1;
    QObject::connect(&form, &QDialog::finished, [&](int r) { result = r; });
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(form.NegativeNumberLabel->isVisible(), c.result == -1);
  }
}

// In Time mode the first timed edit marks the loop start, a delayed one arms it, and switching
// Time off asks the cycles: the loop end and every change inside carry them.
TEST_F(HistoryDialogsTest, ALoopRecordedInTimeModeAsksItsCycles) {
  DialogAnswers answers;
  RecordTimedLoop(answers);
  const int loopStart = HistoryState().m_ChangeList.Count() - 3;
  AnswerThreeCycles(answers);
  m_pForm->TimeMenuItem->setChecked(false);
  m_pForm->TimeMenuItemClick(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Done() && HistoryState().m_LoopStartIndex == -1; }, 5000));
  CChange* end = HistoryState().m_ChangeList.Last();
  EXPECT_EQ(end->m_RepeatCount, 3);
  EXPECT_EQ(end->m_LoopBackIndex, loopStart);
  EXPECT_EQ(HistoryState().m_ChangeList.Get(loopStart)->m_RepeatCount, 3);
  EXPECT_EQ(HistoryState().m_ChangeList.Get(loopStart + 1)->m_Duration, 100u);
  EXPECT_EQ(end->m_Duration, 200u);
}

// A stretch of Time mode whose loop never armed (its later delays all 0, or one timed edit alone)
// asks no cycles, and its mark ends when Time goes off: the next stretch loops back to its own
// first edit, never to one of the earlier stretch.
TEST_F(HistoryDialogsTest, AnUnarmedLoopMarkEndsWithItsStretchOfTimeMode) {
  const struct {
    const char* name;
    std::vector<const char*> delays;  // of the first stretch
  } cases[] = {{"later delays all 0", {"300", "0", "0"}}, {"one timed edit", {"300"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartGenerator();
    DialogAnswers answers;
    const auto stretch = [&](const std::vector<const char*>& delays, float from) {
      m_pForm->TimeMenuItem->setChecked(true);
      m_pForm->TimeMenuItemClick(true);
      AnswerDelays(answers, delays);
      for (std::size_t i = 0; i < delays.size(); ++i) {
        SetFrequency(from + 10.0f * static_cast<float>(i));
        Settle();
      }
      ASSERT_TRUE(answers.Done());
    };
    const auto timeOff = [&] {
      m_pForm->TimeMenuItem->setChecked(false);
      m_pForm->TimeMenuItemClick(false);
      ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Done() && HistoryState().m_LoopStartIndex == -1; }, 5000));
    };
    stretch(c.delays, 600.0f);
    timeOff();  // no cycles dialog: an unexpected one fails the test
    for (const CChange* change : HistoryState().m_ChangeList) EXPECT_EQ(change->m_LoopBackIndex, -2);

    const int second = HistoryState().m_ChangeList.Count();
    stretch({"0", "100", "200"}, 700.0f);
    AnswerThreeCycles(answers);
    timeOff();
    EXPECT_EQ(HistoryState().m_ChangeList.Last()->m_LoopBackIndex, second);
    EXPECT_EQ(HistoryState().m_ChangeList.Get(second - 1)->m_RepeatCount, 1) << "the earlier stretch stays out";
    m_pForm.reset();
    ClearHistory();
  }
}

// The cycles dialog runs the message loop: a change recorded meanwhile (a slider a controller
// moves) may cut the loop's last change. The answer then sets no loop on anything.
TEST_F(HistoryDialogsTest, ALoopEndCutWhileItsCyclesAreAskedGetsNoLoop) {
  DialogAnswers answers;
  RecordTimedLoop(answers);
  // Back over the timed step: the loop's changes lie after the target.
  m_pForm->BackMenuItemClick();
  Settle();
  const int kept = HistoryState().m_TargetIndex.load() + 1;
  answers.Then([](QDialog* dialog) {
    auto* form = As<TLoopCyclesForm>(dialog);
    HistoryState().m_bTimeMode = false;  // recorded as the user would, with Time off
    SetFrequency(900.0f);                // cuts the timed step, the loop's end with it
    QTest::keyClick(form->Edit1, Qt::Key_Up);
    QTest::keyClick(form->Edit1, Qt::Key_Up);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  });
  m_pForm->TimeMenuItem->setChecked(false);
  m_pForm->TimeMenuItemClick(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Done() && HistoryState().m_LoopStartIndex == -1; }, 5000));
  Settle();
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), kept + 1);
  for (const CChange* change : HistoryState().m_ChangeList) {
    EXPECT_EQ(change->m_LoopBackIndex, -2);
    EXPECT_EQ(change->m_RepeatCount, 1);
  }
}

// The failure dialog splits the error text at its first blank line.
TEST_F(HistoryDialogsTest, FailureDialogSplitsHeadlineAndDetail) {
  struct Case {
    const char* text;
    const char* headline;
    const char* detail;  // null: "Error message:" and the detail hidden
  } cases[] = {
      {"Cannot open output device.\n\nDevice busy", "Cannot open output device.", "\"Device busy\""},
      {"Device busy", "", "\"Device busy\""},
      {"Cannot open file\nx.wav\n\nCannot open file.\n257\n\nmore", "Cannot open file\nx.wav",
       "\"Cannot open file.\n257\n\nmore\""},
      {"", "", nullptr},
      {"Headline only\n\n", "Headline only", nullptr},
  };
  QWidget owner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TFailChangeForm form(&owner);
    form.SetMessage(c.text);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Failure");
    EXPECT_LE(form.width(), TFailChangeForm::kMaxWidth);
    EXPECT_EQ(form.Label4->text().toStdString(), c.headline);
    EXPECT_EQ(form.Label5->isVisible(), c.detail != nullptr);
    EXPECT_EQ(form.MessageLabel->isVisible(), c.detail != nullptr);
    if (c.detail != nullptr) {
      EXPECT_EQ(form.MessageLabel->text().toStdString(), c.detail);
    }
  }
}

// A failed component whose icon is not drawn (yet) waits on the list: no dialog, no icon touched.
TEST_F(HistoryDialogsTest, AFailedComponentWithoutItsIconWaitsOnTheList) {
  TMainForm& form = StartForm();
  test::TestComponent ghost;
  ghost.SetErrorText("Cannot open output device.\n\nbusy");
  EngineState().m_FailedComponents.Add(&ghost);
  form.Timer1Timer();
  form.Timer1Timer();
  EXPECT_EQ(EngineState().m_FailedComponents.Count(), 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EngineState().m_FailedComponents.Clear();
}

// A read-file whose WAV file is missing: the failure dialog with the file's headline and the
// reason; Ignore leaves it failed; Try again while the file is still missing fails again and asks
// again; once the file exists Try again clears the failure, the editor window hears of it, and
// the file plays.
TEST_F(HistoryDialogsTest, MissingWaveFileGivesTheFailureDialogAndTryAgainRecovers) {
  test::TempDir dir;
  const std::string path = dir / "late.wav";
  TMainForm& form = StartForm();
  DialogAnswers answers;
  std::string headline, detail;
  answers.Then([&](QDialog* dialog) {
    auto* fail = As<TFailChangeForm>(dialog);
    headline = fail->Label4->text().toStdString();
    detail = fail->MessageLabel->text().toStdString();
    QTest::mouseClick(fail->Button2, Qt::LeftButton);  // Ignore
  });
  auto settings = CreateSettings(kReadFile);
  auto* file = static_cast<CReadFileSettings*>(settings.get());
  std::strcpy(file->m_FileName, path.c_str());
  file->m_bLoop = true;
  Insert(kReadFile, 0, 2, std::move(settings));
  SetRate(8000);
  Settle();
  const CLocation at(0, 0, 0, 0, 0);
  CComponent* component = form.ComponentChart()->GetComponent(&at);
  ASSERT_NE(component, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Done(); }, 5000));
  EXPECT_EQ(headline, "Cannot open file\nlate.wav");
  EXPECT_EQ(detail, "\"Cannot open file.\n257\"");
  EXPECT_EQ(EngineState().m_FailedComponents.IndexOf(component), -1);
  EXPECT_TRUE(component->HasError());
  TImage* icon = form.ImageChart()->GetImage(&at);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Tag->m_pSettings->m_ErrorText, component->m_ErrorText);

  // The icon's editor window, whose failure panel follows the component's error text.
  auto* editor = qobject_cast<TComponentForm*>(icon->Tag->m_pForm.data());
  ASSERT_NE(editor, nullptr);
  // Reported again (as the editor window's retry would): Try again while the file is missing
  // fails again and asks again in the same tick; the file is then written and the retry works.
  EngineState().m_FailedComponents.Add(component);
  EngineState().m_FailedComponents.Add(component);  // twice on the list: one dialog
  int dialogs = 0;
  answers.Then([&](QDialog* dialog) {
    ++dialogs;
    QTest::mouseClick(As<TFailChangeForm>(dialog)->Button1, Qt::LeftButton);
  });
  answers.Then([&](QDialog* dialog) {
    ++dialogs;
    EXPECT_NE(editor->ErrorShown(), "") << "the failed retry shows the failure panel";
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 16000; ++i) test::PutLE(data, static_cast<std::uint16_t>(i * 7), 2);
    test::WriteBytes(path, test::Riff({{"fmt ", test::PcmFmt(2, 8000, 16)}, {"data", data}}));
    QTest::mouseClick(As<TFailChangeForm>(dialog)->Button1, Qt::LeftButton);
  });
  form.Timer1Timer();
  EXPECT_TRUE(answers.Done());
  EXPECT_EQ(dialogs, 2);
  EXPECT_TRUE(EngineState().m_FailedComponents.Empty());
  EXPECT_FALSE(component->HasError());
  EXPECT_EQ(icon->Tag->m_pSettings->m_ErrorText, "");
  EXPECT_EQ(editor->ErrorShown(), "") << "the failure panel is hidden again";
  auto* reader = static_cast<CReadFileComp*>(component)->m_pReader.get();
  EXPECT_TRUE(QTest::qWaitFor([&] { return reader->Position() > 0; }, 5000)) << "the file plays";
}

// A chart naming a plug-in library outside the plug-in folders: nothing of the library runs (its
// constructor leaves no marker) until the user answers the question, which names the full path,
// with yes; the answer is remembered for that path, so a no is not asked again.
TEST_F(HistoryDialogsTest, APlugInOutsideTheFoldersLoadsOnlyWhenTheUserSaysYes) {
  test::TempDir dir;
  const std::string marker = dir / "marker";
  ::setenv("TARVEX_TEST_MARKER", marker.c_str(), 1);
  const std::string library = std::filesystem::canonical(TEST_MARKER_LIBRARY).string();
  int answer = IDNO;
  std::vector<std::string> questions;
  SetMessageBoxHook([&](const std::string& text, const std::string& caption, std::uint32_t) {
    questions.push_back(caption + ": " + text);
    return answer;
  });
  TMainForm& form = StartForm();
  auto settings = CreateSettings(kVst);
  std::strcpy(static_cast<CVstSettings*>(settings.get())->m_VstFileName, TEST_MARKER_LIBRARY);
  Insert(kVst, 0, 1, std::move(settings));
  Settle();
  const CLocation at(0, 0, 0, 0, 0);
  auto* vst = dynamic_cast<CVst*>(form.ComponentChart()->GetComponent(&at));
  ASSERT_NE(vst, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !questions.empty() && EngineState().m_FailedComponents.Empty(); }, 5000));
  const std::string question = "Plug-in: The chart uses the plug-in library\n" + library +
                               "\nwhich lies outside the plug-in folders. Loading it runs its code.\n\nLoad it?";
  EXPECT_EQ(questions, std::vector<std::string>{question});
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(vst->HasError());
  EXPECT_EQ(form.ImageChart()->GetImage(&at)->Tag->m_pSettings->m_ErrorText, vst->m_ErrorText);

  // Reported again (a retry): the remembered no is not asked again and loads nothing.
  EngineState().m_FailedComponents.Add(vst);
  form.Timer1Timer();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(marker));

  // With the answers forgotten, a yes loads the library at once, and the error goes.
  TRegistry().DeleteKey("Software\\Hollenby\\Tarvex\\Plug-in libraries");
  answer = IDYES;
  EngineState().m_FailedComponents.Add(vst);
  form.Timer1Timer();
  EXPECT_EQ(questions, (std::vector<std::string>{question, question}));
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(vst->Holder()->LoadResult(), vst::TVstLoadResult::NoEntry);
  ::unsetenv("TARVEX_TEST_MARKER");
}

// A chart naming a FIFO as its WAV file, plug-in or MIDI file: the window goes on answering (the
// failure dialog comes up and is answered), the engine reaches the chart's end, and the reason
// is on the component.
struct FifoCase {
  const char* what;
  CompType type;
  std::int32_t channels;
  const char* setting;     // the text setting that names the FIFO
  std::string headline;    // the failure dialog's first lines, with FIFO for the FIFO's path
};

class FifoChartTest : public HistoryDialogsTest, public ::testing::WithParamInterface<FifoCase> {};

TEST_P(FifoChartTest, TheWindowAnswersAndTheEngineGoesOn) {
  const FifoCase& c = GetParam();
  test::TempDir dir;
  test::FifoGuard fifo(dir / "fifo.wav");
  ASSERT_TRUE(fifo.Made());
  TMainForm& form = StartForm();
  DialogAnswers answers;
  std::string headline;
  answers.Then([&](QDialog* dialog) {
    auto* fail = As<TFailChangeForm>(dialog);
    headline = fail->Label4->text().toStdString();
    QTest::mouseClick(fail->Button2, Qt::LeftButton);  // Ignore
  });
  auto settings = CreateSettings(c.type);
  if (c.type == kVst) std::strcpy(static_cast<CVstSettings*>(settings.get())->m_VstFileName, TEST_PLUGIN_default);
  CBaseSettingInfo* name = settings->FindInfo(c.setting);
  ASSERT_NE(name, nullptr);
  std::memcpy(name->ValueBytes(), fifo.Path().c_str(), fifo.Path().size() + 1);
  Insert(c.type, 0, c.channels, std::move(settings));
  SetRate(8000);
  Settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Done(); }, 5000));
  std::string expected = c.headline;
  expected.replace(expected.find("FIFO"), 4, c.type == kReadFile ? "fifo.wav" : fifo.Path());
  EXPECT_EQ(headline, expected);
  const CLocation at(0, 0, 0, 0, 0);
  EXPECT_TRUE(form.ComponentChart()->GetComponent(&at)->HasError());
}

INSTANTIATE_TEST_SUITE_P(
    WavPlugInAndMidiFile, FifoChartTest,
    ::testing::Values(FifoCase{"wav", kReadFile, 2, "File name", "Cannot open file\nFIFO"},
                      FifoCase{"plugin", kVst, 1, "VST File name", "Cannot open plug-in\nFIFO"},
                      FifoCase{"midi", kVst, 1, "MIDI File name", "Cannot open MIDI file\nFIFO"}),
    [](const ::testing::TestParamInfo<FifoCase>& info) { return std::string(info.param.what); });

// Comments written at two modifications are stored with them, saved in the chart file, and after
// opening the file shown on the chart as the drawn position reaches each; Back to a modification
// without one hides the label.
TEST_F(HistoryDialogsTest, CommentsAreSavedReopenedAndShownAsTheReplayReachesThem) {
  test::TempDir dir;
  StartGenerator();
  TMainForm& form = *m_pForm;
  form.show();  // the drawing panel takes the chart area's size
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.DrawingPanel1->width() > 400; }, 2000));
  DialogAnswers answers;
  // Writes the comment and moves the window to (left, top) of the chart before saving it.
  const auto comment = [&](const QString& text, int left, int top) {
    answers.Then([&form, text, left, top](QDialog* dialog) {
      auto* memo = As<TModMemoForm>(dialog);
      EXPECT_EQ(memo->windowTitle(), "Add comment");
      memo->Memo1->setFocus();
      QTest::keyClicks(memo->Memo1, text);
      memo->move(form.DrawingPanel1->mapToGlobal(QPoint(left, top)));
      QTest::mouseClick(memo->SaveButton, Qt::LeftButton);
    });
  };
  SetFrequency(700.0f);
  Settle();
  comment("louder now", 200, 40);
  QTest::keyClick(&form, Qt::Key_A, Qt::ControlModifier);  // Mods > Add comment
  ASSERT_TRUE(answers.Done());
  const int first = form.DrawnState().m_WindowPosition;
  SetFrequency(900.0f);
  Settle();
  comment("and higher", 320, 90);
  form.ModCommentToolButton->click();
  ASSERT_TRUE(answers.Done());
  const int second = form.DrawnState().m_WindowPosition;
  EXPECT_STREQ(HistoryState().m_ChangeList.Get(first)->m_Memo.m_Text, "louder now");
  // Stored where the label went: 3 pixels right of the window, 5 up.
  EXPECT_EQ(HistoryState().m_ChangeList.Get(first)->m_Memo.m_Left, 200 + 3);
  EXPECT_EQ(HistoryState().m_ChangeList.Get(first)->m_Memo.m_Top, 40 - 5);
  EXPECT_STREQ(HistoryState().m_ChangeList.Get(second)->m_Memo.m_Text, "and higher");
  EXPECT_EQ(form.CommentLabel->text(), "and higher");
  EXPECT_TRUE(form.CommentLabel->isVisible() || form.CommentLabel->isVisibleTo(form.DrawingPanel1));

  const std::string path = dir / "commented.trx";
  ASSERT_TRUE(form.WriteChartFile(path));
  m_pForm.reset();
  ClearHistory();
  TMainForm& reopened = StartForm();
  reopened.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reopened.DrawingPanel1->width() > 400; }, 2000));
  ASSERT_TRUE(reopened.OpenChartFile(path, true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !reopened.LoadPending(); }, 10000));
  Settle();
  ASSERT_EQ(reopened.DrawnState().m_WindowPosition, second);
  EXPECT_EQ(reopened.CommentLabel->text(), "and higher");
  EXPECT_EQ(reopened.CommentLabel->pos(), QPoint(320 + 3 + 3, 90 - 5 - 5));
  reopened.BackMenuItemClick();
  Settle();
  ASSERT_EQ(reopened.DrawnState().m_WindowPosition, first);
  EXPECT_EQ(reopened.CommentLabel->text(), "louder now");
  EXPECT_TRUE(reopened.CommentLabel->isVisibleTo(reopened.DrawingPanel1));
  reopened.BackMenuItemClick();
  Settle();
  EXPECT_FALSE(reopened.CommentLabel->isVisibleTo(reopened.DrawingPanel1));
}

// Where the label goes: inside the drawing panel, wrapped to the saved width, hidden when empty;
// the memo keeps at most 255 characters.
TEST_F(HistoryDialogsTest, CommentLabelStaysOnTheChartAndTextIsCut) {
  TMainForm& form = StartForm();
  form.DrawingPanel1->setFixedSize(800, 400);
  struct Case {
    std::int16_t top, left, width;
    const char* text;
    QPoint at;
    bool wrapped;
  } cases[] = {
      {40, 100, 300, "short", {103, 35}, false},
      {-20, -7, 300, "short", {0, 0}, false},
      {900, 2000, 300, "short", {750, 385}, false},
      {10, 10, 40, "a comment much wider than forty pixels", {13, 5}, true},
      {10, 10, 0, "a comment stored without a width of its own", {13, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CMemoTextInfo record;
    record.m_Top = c.top;
    record.m_Left = c.left;
    record.m_Width = c.width;
    std::strcpy(record.m_Text, c.text);
    form.PlaceCommentLabel(record);
    EXPECT_TRUE(form.CommentLabel->isVisibleTo(form.DrawingPanel1));
    EXPECT_EQ(form.CommentLabel->pos(), c.at);
    EXPECT_EQ(form.CommentLabel->wordWrap(), c.wrapped);
    if (c.wrapped) {
      EXPECT_EQ(form.CommentLabel->width(), c.width - 11);
    }
  }
  form.PlaceCommentLabel(CMemoTextInfo{});
  EXPECT_FALSE(form.CommentLabel->isVisibleTo(form.DrawingPanel1));

  // Before the first modification the comment is the chart's own; a long text is cut to 255.
  DialogAnswers answers;
  answers.Then([](QDialog* dialog) {
    auto* memo = As<TModMemoForm>(dialog);
    const int before = memo->height();
    memo->Memo1->setPlainText(QString("word ").repeated(60));
    EXPECT_GT(memo->height(), before) << "grows with its wrapped text";
    QTest::mouseClick(memo->SaveButton, Qt::LeftButton);
  });
  form.ModCommentToolButtonClick();
  EXPECT_EQ(std::string(form.ChartComment().m_Text), QString("word ").repeated(60).left(255).toStdString());
  // Saving it emptied removes it.
  answers.Then([](QDialog* dialog) {
    auto* memo = As<TModMemoForm>(dialog);
    memo->Memo1->clear();
    QTest::mouseClick(memo->SaveButton, Qt::LeftButton);
  });
  form.CommentLabelClick();
  EXPECT_STREQ(form.ChartComment().m_Text, "");
  EXPECT_FALSE(form.CommentLabel->isVisibleTo(form.DrawingPanel1));

  // On a dropped component, the first change of the run that builds the chart, the comment is
  // that change's: the chart's own stays as it was, in the window and in the saved file.
  answers.Then([](QDialog* dialog) {
    QTest::keyClicks(As<TModMemoForm>(dialog)->Memo1, "the chart's own");
    QTest::mouseClick(As<TModMemoForm>(dialog)->SaveButton, Qt::LeftButton);
  });
  form.ModCommentToolButtonClick();
  Insert(kSigGen, 0, 1, CreateSettings(kSigGen));
  Settle();
  ASSERT_EQ(form.DrawnState().m_WindowPosition, 0);
  answers.Then([](QDialog* dialog) {
    auto* memo = As<TModMemoForm>(dialog);
    memo->Memo1->clear();
    QTest::keyClicks(memo->Memo1, "a generator alone");
    QTest::mouseClick(memo->SaveButton, Qt::LeftButton);
  });
  form.ModCommentToolButtonClick();
  EXPECT_STREQ(form.ChartComment().m_Text, "the chart's own");
  EXPECT_STREQ(HistoryState().m_ChangeList.Get(0)->m_Memo.m_Text, "a generator alone");
  EXPECT_EQ(form.CommentLabel->text(), "a generator alone");
  test::TempDir dir;
  const std::string path = dir / "comments.trx";
  ASSERT_TRUE(form.WriteChartFile(path));
  CChartFileReader reader{CTextCoding(form.ProgramFolder())};
  ASSERT_TRUE(reader.Open(path));
  const std::unique_ptr<CChartFile> file = CChartFile::Read(reader);
  EXPECT_STREQ(file->m_ChartMemo.m_Text, "the chart's own");
  ASSERT_EQ(file->m_LoadedChanges.size(), 1u);
  EXPECT_STREQ(file->m_LoadedChanges[0]->m_Memo.m_Text, "a generator alone");
}

// Pictures of each dialog and of a comment on the chart, as a person sees them: read back from
// the X server under Xvfb (the "-xvfb" files), the windows' own renderings offscreen.
TEST_F(HistoryDialogsTest, PicturesOfTheDialogsAndAComment) {
  const bool onX = QGuiApplication::platformName() == "xcb";
  const auto save = [onX](QWidget* window, const char* name) {
    if (onX) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    QTest::qWait(onX ? 300 : 20);
    const QImage shot = onX ? window->screen()->grabWindow(window->winId()).toImage() : window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString file = QString::fromStdString(test::PicturePath(name));
    ASSERT_TRUE(shot.save(file));
  };
  StartGenerator();
  TMainForm& form = *m_pForm;
  form.show();
  DialogAnswers answers;
  answers.Then([&](QDialog* dialog) {
    auto* fail = As<TFailChangeForm>(dialog);
    save(fail, "failure-dialog");
    fail->done(TFailChangeForm::kIgnore);
  });
  {
    TFailChangeForm fail(&form);
    fail.SetMessage("Cannot open file\nlate.wav\n\nCannot open file.\n257");
    fail.exec();
  }
  answers.Then([&](QDialog* dialog) {
    auto* delay = As<TDurationForm>(dialog);
    Type(delay->DelayEditBox, "1500");
    Tick(delay->GradualModCBox);
    save(delay, "delay-dialog");
    QTest::mouseClick(delay->Button1, Qt::LeftButton);
  });
  TComponentForm::LastRecorded().m_bGradualPossible = true;
  {
    TDurationForm delay(&form);
    delay.ShowGradualControls(true);
    delay.exec();
  }
  answers.Then([&](QDialog* dialog) {
    auto* cycles = As<TLoopCyclesForm>(dialog);
    QTest::keyClick(cycles->Edit1, Qt::Key_Up);
    QTest::keyClick(cycles->Edit1, Qt::Key_Up);
    save(cycles, "loop-cycles-dialog");
    QTest::mouseClick(cycles->Button1, Qt::LeftButton);
  });
  AskLoopCycles();
  answers.Then([&](QDialog* dialog) {
    auto* memo = As<TModMemoForm>(dialog);
    QTest::keyClicks(memo->Memo1, "Here the generator sweeps up to 2 kHz while the echo fades out.");
    memo->move(form.DrawingPanel1->mapToGlobal(QPoint(180, 60)));
    save(memo, "comment-window");
    QTest::mouseClick(memo->SaveButton, Qt::LeftButton);
  });
  form.ModCommentToolButtonClick();
  ASSERT_TRUE(answers.Done());
  save(&form, "comment-on-chart");
}

}  // namespace
}  // namespace tarvex
