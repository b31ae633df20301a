// MIDI learn end to end through a JACK MIDI port of the test: a right press on the amplify
// window's slider opens the learn dialog, the next controller message becomes the slider's
// controller once the recorded assignment executes, then moves the slider and records; the
// window going with its icon leaves no slider for later messages to reach.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <memory>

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
#include "support/JackMidiSender.h"

// JACK writes its own MIDI buffers without our synchronisation; ours stay checked.
extern "C" const char* __tsan_default_suppressions() {
  return "race:jack_midi_event_write\nrace:jack_midi_clear_buffer\n";
}

namespace tarvex {
namespace {

using test::DeviceIndex;
using test::JackMidiSender;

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
  EXPECT_EQ(CurrentMidiIn.load(), nullptr);  // its last slider gone, the input went too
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
  delete CurrentMidiIn.load();
}

}  // namespace
}  // namespace tarvex
