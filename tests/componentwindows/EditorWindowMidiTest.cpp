// MIDI learn end to end through a JACK MIDI port of the test: a right press on the amplify
// window's slider opens the learn dialog, the next controller message becomes the slider's
// controller once the recorded assignment executes, then moves the slider and records; the
// window going with its icon leaves no slider for later messages to reach. A sound server that
// answers the input's open late never holds the window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/GuiTestApp.h"
#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "chart/CVolSettings.h"
#include "componentwindows/ComponentFormFactory.h"
#include "componentwindows/TVolumeForm.h"
#include "componentwindows/TVolume_Form.h"
#include "componentwindows/TWaitForMidiCC_Form.h"
#include "devices/CMidiIn.h"
#include "platform/kernel/Kernel.h"
#include "platform/midi/TMidiIn.h"
#include "support/EnvVar.h"
#include "support/JackMidiSender.h"
#include "support/JackTestServer.h"
#include "support/MidiOpenHold.h"

// JACK writes its own MIDI buffers without our synchronisation; ours stay checked.
extern "C" const char* __tsan_default_suppressions() {
  return "race:jack_midi_event_write\nrace:jack_midi_clear_buffer\n";
}

namespace tarvex {
namespace {

using test::DeviceIndex;
using test::JackMidiSender;
using test::JackTestServer;

int CountSettingChanges() {
  int n = 0;
  for (CChange* c : HistoryState().m_ChangeList) n += dynamic_cast<CModifyComp*>(c) != nullptr ? 1 : 0;
  return n;
}

TEST(EditorWindowMidi, LearnMoveAndDeleteTheWindow) {
  test::GuiTestApp();
  ClearHistory();
  HistoryState().m_bMergeWindow = false;
  JackMidiSender sender;
  ASSERT_TRUE(sender.Ok()) << "no JACK server named by JACK_DEFAULT_SERVER";
  const int index = DeviceIndex(sender.PortName());
  ASSERT_GE(index, 0);
  // The sliders' input listens to the test's port.
  auto* input = new CMidiIn(index);
  ASSERT_TRUE(input->IsOpen());

  SetCurrentCompType(19);
  auto settings = std::make_unique<CVolSettings>();
  CLocation location(0, 0, 0, 0);
  QPointer<QWidget> iconField;
  auto* form = static_cast<TVolumeForm*>(CreateComponentForm(nullptr, 19));
  form->AttachToIcon(&iconField, settings.get(), &location, nullptr, nullptr, 6, -1, -1);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  TMyTrackBar* slider = form->LevelPage()->LevelMyTBar;

  // Controller 7 on channel 3 arrives while the dialog waits; it closes the dialog as OK.
  bool sawDialog = false;
  QTimer::singleShot(200, [&] {
    auto* dialog = qobject_cast<TWaitForMidiCC_Form*>(QApplication::activeModalWidget());
    sawDialog = dialog != nullptr && dialog->windowTitle() == "MIDI control of setting";
    sender.Send({{0xB2, 7, 30}}, 1);
  });
  QTest::mousePress(slider, Qt::RightButton, Qt::NoModifier, slider->rect().center());
  EXPECT_TRUE(sawDialog);
  // Recorded, not yet registered.
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 1);
  auto* midi = dynamic_cast<CModMidi*>(HistoryState().m_ChangeList.Last());
  ASSERT_NE(midi, nullptr);
  EXPECT_EQ(midi->m_Flags & CModMidi::kController, CModMidi::kController);
  EXPECT_EQ(midi->m_NewInfo.m_Status, 0xB2);
  EXPECT_EQ(midi->m_NewInfo.m_Controller, 7);
  EXPECT_FALSE(input->HasSlider(slider));

  // The assignment executes: the slider joins the input and follows the controller at once.
  form->ApplyMidiAssignment(&midi->m_NewInfo, midi->m_InfoIndex, midi->m_Element, midi->m_Flags);
  ASSERT_TRUE(input->HasSlider(slider));
  sender.Send({{0xB2, 7, 127}}, 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return slider->GetPosition() == 200; }, 2000)) << slider->GetPosition();
  EXPECT_EQ(settings->m_Level, 200.0f);
  EXPECT_EQ(CountSettingChanges(), 1);
  // Another controller does not move it.
  sender.Send({{0xB2, 8, 0}}, 1);
  QTest::qWait(50);
  EXPECT_EQ(slider->GetPosition(), 200);

  // The icon goes with its window open: later messages reach nothing.
  form->m_bHideOnClose = false;
  form->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Devices().CurrentMidiIn.load(), nullptr);  // its last slider gone, the input went too
  for (int v = 0; v < 128; v += 16) sender.Send({{0xB2, 7, static_cast<std::uint8_t>(v)}}, 1);
  QTest::qWait(50);
  EXPECT_EQ(CountSettingChanges(), 1);
  ClearHistory();
}

TEST(EditorWindowMidi, DialogClosedWithoutOkRecordsAndRegistersNothing) {
  test::GuiTestApp();
  ClearHistory();
  JackMidiSender sender;
  ASSERT_TRUE(sender.Ok()) << "no JACK server named by JACK_DEFAULT_SERVER";
  auto* input = new CMidiIn(DeviceIndex(sender.PortName()));
  SetCurrentCompType(19);
  auto settings = std::make_unique<CVolSettings>();
  CLocation location(0, 0, 0, 0);
  auto* form = static_cast<TVolumeForm*>(CreateComponentForm(nullptr, 19));
  form->AttachToIcon(nullptr, settings.get(), &location, nullptr, nullptr, 6, -1, -1);
  form->show();
  TMyTrackBar* slider = form->LevelPage()->LevelMyTBar;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<TWaitForMidiCC_Form*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->CloseSoonChkBox->setChecked(false);
    sender.Send({{0xB0, 9, 64}}, 1);
    // Captured, shown, then the dialog is dismissed.
    QTimer::singleShot(600, [dialog] {
      EXPECT_EQ(dialog->CurrentCCValueLabel->text(), "1 / 9");
      dialog->reject();
    });
  });
  QTest::mousePress(slider, Qt::RightButton, Qt::NoModifier, slider->rect().center());
  // No assignment; only the level the slider took when it followed the captured controller.
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), CountSettingChanges());
  EXPECT_EQ(CountSettingChanges(), 1);
  EXPECT_FALSE(input->HasSlider(slider));
  EXPECT_FALSE(slider->HasController());
  EXPECT_EQ(slider->MidiMin(), 0);
  EXPECT_EQ(slider->MidiMax(), 0);
  form->m_bHideOnClose = false;
  delete form;
  delete Devices().CurrentMidiIn.load();
}

// A server of the test's own whose only MIDI port is the sender's (device 0, which the learn
// dialog opens), a client that counts the input's clients coming and going, the input's open held
// until released, and the amplify window with its level slider.
class LateServerLearn : public ::testing::Test {
 protected:
  void SetUp() override {
    // A wide bound: the listings before the open must not give up on a loaded machine.
    m_Bound = midi::MidiDrivers().CloseTimeoutMs.exchange(10000);
    test::GuiTestApp();
    ClearHistory();
    HistoryState().m_bMergeWindow = false;
    ASSERT_TRUE(m_Server.Running());
    ASSERT_TRUE(m_Sender.Ok());
    ASSERT_EQ(DeviceIndex(m_Sender.PortName()), 0) << "the sender's port is not the first MIDI input";
    ASSERT_EQ(Devices().CurrentMidiIn.load(), nullptr);
    ASSERT_TRUE(m_Watch.Ok());

    SetCurrentCompType(19);
    m_pForm = static_cast<TVolumeForm*>(CreateComponentForm(nullptr, 19));
    m_pForm->AttachToIcon(nullptr, &m_Settings, &m_Location, nullptr, nullptr, 6, -1, -1);
    m_pForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pForm));
    m_pSlider = m_pForm->LevelPage()->LevelMyTBar;

    // The window's own timer: the longest time between two of its ticks, and the ticks while the
    // open is held. The hold is let go once the window has run through held ticks.
    m_pTicker = std::make_unique<QTimer>();
    m_pTicker->setInterval(20);
    QObject::connect(m_pTicker.get(), &QTimer::timeout, [this] {
      const auto now = std::chrono::steady_clock::now();
      m_LongestGap = std::max(m_LongestGap, now - m_LastTick);
      m_LastTick = now;
      if (test::MidiOpenHold::Held() && !test::MidiOpenHold::Released()) {
        ++m_HeldTicks;
        if (m_OnHeldTick) m_OnHeldTick(m_HeldTicks);
      }
    });
    m_pTicker->start();
  }

  void TearDown() override {
    if (m_pTicker) m_pTicker->stop();
    m_Hold.reset();
    midi::MidiDrivers().CloseTimeoutMs = m_Bound;
    if (m_pForm) {
      m_pForm->m_bHideOnClose = false;
      delete m_pForm.data();
    }
    delete Devices().CurrentMidiIn.load();
    // Whatever the input opened is closed before the server goes.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_Watch.Registered() == m_Watch.Left(); }, 10000))
        << "a client of the input was left open";
    ClearHistory();
  }

  // Presses the right button on the slider: the learn dialog runs until it closes (the way out
  // rejects it after 20 s).
  void RightPressTheSlider() {
    QTimer::singleShot(20000, [] {
      if (auto* dialog = qobject_cast<TWaitForMidiCC_Form*>(QApplication::activeModalWidget())) dialog->reject();
    });
    m_LastTick = std::chrono::steady_clock::now();
    QTest::mousePress(m_pSlider, Qt::RightButton, Qt::NoModifier, m_pSlider->rect().center());
  }

  JackTestServer m_Server;
  const test::EnvVar m_OwnServer{"JACK_DEFAULT_SERVER", m_Server.Name().c_str()};
  JackMidiSender m_Sender;
  test::MidiInClientWatch m_Watch;
  std::optional<test::MidiOpenHold> m_Hold{std::in_place};
  int m_Bound = midi::MidiDrivers().CloseTimeoutMs.load();
  CVolSettings m_Settings;
  CLocation m_Location{0, 0, 0, 0};
  QPointer<TVolumeForm> m_pForm;
  QPointer<TMyTrackBar> m_pSlider;
  std::unique_ptr<QTimer> m_pTicker;
  std::chrono::steady_clock::time_point m_LastTick{};
  std::chrono::steady_clock::duration m_LongestGap{};
  int m_HeldTicks = 0;
  std::function<void(int heldTicks)> m_OnHeldTick;
};

// The dialog opens at once and answers while the server holds the open: the window's timer keeps
// firing and the minimum box takes keys; once the server answers, the next controller message is
// learned and the assignment moves the slider.
TEST_F(LateServerLearn, TheWindowAnswersWhileTheOpenWaitsAndTheControllerIsLearned) {
  bool sawDialog = false;
  QString typed;
  m_OnHeldTick = [&](int ticks) {
    if (ticks == 3) {
      auto* dialog = qobject_cast<TWaitForMidiCC_Form*>(QApplication::activeModalWidget());
      sawDialog = dialog != nullptr;
      if (dialog) {
        dialog->MinEditBox->clear();
        QTest::keyClicks(dialog->MinEditBox, "12");
        typed = dialog->MinEditBox->text();
      }
    }
    if (ticks == 10) test::MidiOpenHold::Release();
  };
  bool opened = false;
  QTimer::singleShot(0, [&] {
    opened = QTest::qWaitFor([] { return test::MidiOpenHold::Released() && Devices().CurrentMidiIn.load() != nullptr && Devices().CurrentMidiIn.load()->IsOpen(); }, 10000);
    if (opened) m_Sender.Send({{0xB2, 7, 30}}, 1);
  });
  RightPressTheSlider();

  EXPECT_LT(m_LongestGap, std::chrono::milliseconds(1500)) << "the window stood still for "
      << std::chrono::duration_cast<std::chrono::milliseconds>(m_LongestGap).count() << " ms";
  EXPECT_TRUE(sawDialog) << "no dialog while the open was held";
  EXPECT_EQ(typed, "12");
  ASSERT_TRUE(opened) << "the input did not open once the server answered";
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 1);
  auto* midi = dynamic_cast<CModMidi*>(HistoryState().m_ChangeList.Last());
  ASSERT_NE(midi, nullptr);
  EXPECT_EQ(midi->m_NewInfo.m_Status, 0xB2);
  EXPECT_EQ(midi->m_NewInfo.m_Controller, 7);
  // The input went with the dialog; the assignment opens it again, in the background as well.
  m_pForm->ApplyMidiAssignment(&midi->m_NewInfo, midi->m_InfoIndex, midi->m_Element, midi->m_Flags);
  ASSERT_TRUE(QTest::qWaitFor([] { return Devices().CurrentMidiIn.load() != nullptr && Devices().CurrentMidiIn.load()->IsOpen(); }, 10000));
  m_Sender.Send({{0xB2, 7, 127}}, 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_pSlider->GetPosition() == 200; }, 2000)) << m_pSlider->GetPosition();
}

// The window goes (its icon deleted) while the server holds the open: nothing crashes, no input
// is left, and the client the server lets open afterwards is closed, its port gone.
TEST_F(LateServerLearn, ClosingTheWindowWhileTheOpenWaitsLeavesNoClient) {
  m_OnHeldTick = [&](int ticks) {
    if (ticks == 5 && m_pForm) {
      m_pForm->m_bHideOnClose = false;
      m_pForm->close();
    }
  };
  RightPressTheSlider();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(m_pForm.isNull());
  EXPECT_LT(m_LongestGap, std::chrono::milliseconds(1500)) << "the window stood still for "
      << std::chrono::duration_cast<std::chrono::milliseconds>(m_LongestGap).count() << " ms";
  EXPECT_EQ(Devices().CurrentMidiIn.load(), nullptr);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);

  test::MidiOpenHold::Release();
  EXPECT_TRUE(QTest::qWaitFor([this] { return m_Watch.Registered() == 1 && m_Watch.Left() == 1; }, 10000))
      << "the late client registered " << m_Watch.Registered() << " time(s), left " << m_Watch.Left() << " time(s)";
  EXPECT_EQ(m_Watch.PortLeft(), "") << "a port of the late client is still there";
}

}  // namespace
}  // namespace tarvex
