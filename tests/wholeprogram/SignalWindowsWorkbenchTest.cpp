// The signal components' editor windows in the running workbench: inserting each component
// shows its own window class; a key on one of its controls reaches the live component and Undo
// moves control and component back.

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ChartWindowTest.h"
#include "chart/CComponent.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifySRate.h"
#include "chart/CreateSettings.h"
#include "mainwindow/CIconForms.h"
#include "componentwindows/TDelayForms.h"
#include "componentwindows/TDynamicsForms.h"
#include "componentwindows/TFilterForms.h"
#include "componentwindows/TReadFileForm.h"
#include "componentwindows/TSampleRateForm.h"
#include "devices/CReadFileComp.h"
#include "componentwindows/TSigGenForm.h"
#include "mainwindow/TMainForm.h"
#include "platform/gui/TMessageBox.h"
#include "support/TempFolder.h"
#include "support/FileWindowRig.h"

namespace tarvex {
namespace {

// The window starts in each test, once the test has made what it needs.
class SignalWindowsWorkbench : public test::ChartWindowTest {
 protected:
  void SetUp() override { StartServices(); }
  // The running workbench with a component at the chart's start, its sub-group at rate (0: none).
  void StartWith(CompType type, std::int32_t rate) {
    StartForm();
    const CLocation at(0, 0, 0, 0);
    Insert(type, at, 1);
    if (rate != 0) Record(std::make_unique<CModifySRate>(&at, 0, rate, 0, 0));
  }
  TComponentForm* FormAt(std::uint16_t index) const {
    const CLocation at(0, 0, 0, index);
    return IconForm(TMainForm::GetImageInfo(m_pForm->ImageChart()->GetImage(&at)));
  }
  double LiveValue(std::uint16_t index, const char* setting, int element) const {
    const CLocation at(0, 0, 0, index);
    const CImageInfo* info = TMainForm::GetImageInfo(m_pForm->ImageChart()->GetImage(&at));
    CComponent* live = info != nullptr && info->m_pSettings ? info->m_pSettings->m_pComponent : nullptr;
    if (live == nullptr) return -1.0e9;
    CBaseSettingInfo* d = live->GetSettings()->FindInfo(setting);
    return d != nullptr ? d->GetValue(element) : -1.0e9;
  }

  // Waits (painting) until the live component's setting element holds the value.
  void WaitForLive(std::uint16_t index, const char* setting, int element, double value) {
    const bool reached = QTest::qWaitFor([&] { return LiveValue(index, setting, element) == value; }, 5000);
    EXPECT_TRUE(reached) << setting << "[" << element << "] is " << LiveValue(index, setting, element)
                         << ", not " << value;
  }
};

TEST_F(SignalWindowsWorkbench, EachComponentsWindowEditsItsLiveComponent) {
  const struct {
    CompType type;
    const char* caption;
    std::function<TMyTrackBar*(TComponentForm*)> slider;
    const char* setting;
    int element;
    Qt::Key key;
    double before, after;
  } rows[] = {
      {kDelay, "Delay", [](TComponentForm* f) { return dynamic_cast<TDelayForm*>(f)->DelayTBar; }, "Delay", 0, Qt::Key_PageUp, 3.0, 4.0},
      {kEcho, "Echo", [](TComponentForm* f) { return dynamic_cast<TReverbForm*>(f)->m_pSliders[3]; }, "Levels", 3, Qt::Key_PageUp, 12, 22},
      {kLimiter, "Limiter", [](TComponentForm* f) { return dynamic_cast<TLimiterForm*>(f)->m_Release.DecayTBar; }, "Decay time", 0, Qt::Key_PageUp, 1.5, 2.5},
      {kFilter, "Bandpass Filter", [](TComponentForm* f) { return dynamic_cast<TFilter_Form*>(f)->m_pSliders[4]; }, "Band Levels", 4, Qt::Key_PageDown, 100, 90},
      {kLFFilter, "Low frequency filter", [](TComponentForm* f) { return dynamic_cast<TLF_FilterForm*>(f)->HPF_CutOffTBar; }, "Cutoff frequency", 0, Qt::Key_PageUp, 0, 50},
      {kBalance, "Balance", [](TComponentForm* f) { return dynamic_cast<TBalanceForm*>(f)->BalanceMyTBar; }, "Level", 0, Qt::Key_PageUp, 100, 90},
  };
  StartWith(kSigGen, 44100);
  std::uint16_t index = 1;
  for (const auto& r : rows) Insert(r.type, CLocation(0, 0, 0, index++), 2);
  Settle();
  EXPECT_NE(dynamic_cast<TSigGenForm*>(FormAt(0)), nullptr);
  index = 1;
  for (const auto& r : rows) {
    const std::uint16_t i = index++;
    SCOPED_TRACE(r.caption);
    TComponentForm* window = FormAt(i);
    ASSERT_NE(window, nullptr) << "the insertion shows the icon's window";
    EXPECT_EQ(window->windowTitle(), r.caption);
    EXPECT_TRUE(window->isVisible());
    WaitForLive(i, r.setting, r.element, r.before);
    TMyTrackBar* slider = r.slider(window);
    const int position = slider->GetPosition();
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->isEnabled(); }, 5000));
    window->activateWindow();
    slider->setFocus();
    QTest::keyClick(slider, r.key);
    Settle();
    WaitForLive(i, r.setting, r.element, r.after);
    m_pForm->Undo1Click();
    Settle();
    WaitForLive(i, r.setting, r.element, r.before);
    EXPECT_EQ(slider->GetPosition(), position);
  }
}

// A file chosen in the read-file window of the running workbench: the main timer's rate check
// (the rate rules) lets the sub-group take the file's rate, the live component plays the file,
// and one Undo takes file and rate back; closing the file gives the rate up again.
TEST_F(SignalWindowsWorkbench, AReadFileWindowsFileSetsTheSubGroupsRateThroughTheTimersCheck) {
  test::TempFolder folder("tarvex-workbench-read-");
  const std::string path = test::SoxFile(folder.path, "take.wav", "-r 22050 -c 1 -b 16", "synth 1 sine 440");
  StartWith(kReadFile, 0);
  Settle();
  auto* window = dynamic_cast<TReadFileForm*>(FormAt(0));
  ASSERT_NE(window, nullptr);
  QTRY_VERIFY(window->OpenFileButton->isEnabled());
  const CLocation at(0, 0, 0, 0);
  CImageSubGroup* subGroup = m_pForm->ImageChart()->GetSubGroup(&at);
  ASSERT_NE(subGroup, nullptr);
  const int first = HistoryState().m_ChangeList.Count();
  test::AnswerFileDialog(path);
  QTest::mouseClick(window->OpenFileButton, Qt::LeftButton);
  ASSERT_GT(HistoryState().m_ChangeList.Count(), first) << "the timer accepted the file's rate";
  EXPECT_EQ(test::ChangesFrom(HistoryState().m_ChangeList.Count() - 1).front(), "Rate 0/0/0/0/0 0->22050");
  Settle();
  QTRY_COMPARE(subGroup->m_Rate.load(), 22050);
  const CImageInfo* info = TMainForm::GetImageInfo(m_pForm->ImageChart()->GetImage(&at));
  auto* live = info->m_pSettings->m_pComponent;
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(live->HasError()) << live->m_ErrorText;
  QTRY_VERIFY(window->LengthNumLabel->text() == "1.000");

  m_pForm->Undo1Click();
  Settle();
  QTRY_COMPARE(subGroup->m_Rate.load(), 0);
  QTRY_COMPARE(window->F_NameLabel->text(), QString(" no file selected "));
  m_pForm->Redo1Click();
  Settle();
  QTRY_COMPARE(subGroup->m_Rate.load(), 22050);

  // Closing the only file of the sub-group gives its rate up in the same step.
  QTRY_VERIFY(window->ClearButton->isEnabled());
  window->PageControl1->setCurrentWidget(window->FileTabSheet);
  QTest::mouseClick(window->ClearButton, Qt::LeftButton);
  Settle();
  QTRY_COMPARE(subGroup->m_Rate.load(), 0);
  EXPECT_STREQ(static_cast<CReadFileComp*>(live)->m_pReader->FileName(), "");
}

// A rate chosen on the generator's rate page is answered by the main timer's check too.
TEST_F(SignalWindowsWorkbench, ARatePageChoiceIsAnsweredByTheTimersCheck) {
  StartWith(kSigGen, 44100);
  Settle();
  const CLocation at(0, 0, 0, 0);
  auto* window = dynamic_cast<TSigGenForm*>(FormAt(0));
  ASSERT_NE(window, nullptr);
  window->PageControl1->setCurrentWidget(window->RateTabSheet);
  QTRY_VERIFY(window->m_pRatePage->RButton22050->isEnabled());
  QTest::mouseClick(window->m_pRatePage->RButton22050, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  Settle();
  QTRY_COMPARE(m_pForm->ImageChart()->GetSubGroup(&at)->m_Rate.load(), 22050);
}

}  // namespace
}  // namespace tarvex
