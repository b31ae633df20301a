// A slider bound to a controller stays with the MIDI input it was added to when a plug-in
// component turns on its own input (which becomes the current one): the slider keeps following
// its controller, and closing its window takes it off that input, so later messages reach no
// freed slider.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <cstring>
#include <memory>

#include "chart/CHistory.h"
#include "chart/CModifySRate.h"
#include "chart/CVolSettings.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "componentwindows/ComponentFormFactory.h"
#include "componentwindows/TVolumeForm.h"
#include "componentwindows/TVolume_Form.h"
#include "devices/CMidiIn.h"
#include "devices/CMidiSlider.h"
#include "devices/CVst.h"
#include "support/BoundAmplifyWindow.h"
#include "support/vst/PlugInHolders.h"

namespace tarvex {
namespace {

std::uint32_t ControlChange(std::uint8_t status, std::uint8_t controller, std::uint8_t value) {
  return status | controller << 8 | value << 16;
}

TEST(SliderInputOwnership, SliderStaysWithItsInputWhenAPlugInOpensAnother) {
  ClearHistory();
  test::PlugInHolders holders;
  // The sliders' input, without a device: the test hands it messages itself. A second slider
  // (controller 9) keeps it alive after the window goes.
  auto* sliders = new CMidiIn(-1);
  CMidiSlider other;
  const std::uint8_t otherIdentity[2] = {0xB2, 9};
  other.SetNextData(otherIdentity);
  other.m_MidiMax.store(100);
  ASSERT_TRUE(sliders->AddSlider(&other));

  CLocation location(0, 0, 0, 0);
  test::BoundAmplifyWindow window(location, 0xB2, 7);
  TMyTrackBar* slider = window.slider;
  ASSERT_TRUE(sliders->HasSlider(slider));

  // A plug-in component turns on its input from the MIDI device: a new input, now current.
  CVstSettings vs;
  std::strcpy(vs.m_VstFileName, TEST_PLUGIN_default);
  vs.m_bMidiInput = true;
  std::atomic<std::int32_t> rate{44100};
  std::unique_ptr<CComponent> made = CreateComponent(kVst, &vs, 1);
  auto* vst = dynamic_cast<CVst*>(made.get());
  ASSERT_NE(vst, nullptr);
  vst->m_pRate = &rate;
  vst->ApplyAllSettings();
  ASSERT_NE(vst->MidiIn(), nullptr);
  ASSERT_NE(vst->MidiIn(), sliders);
  EXPECT_EQ(Devices().CurrentMidiIn.load(), vst->MidiIn());

  // The bound slider still follows its controller through its own input.
  CMidiIn::MidiInProc(sliders, ControlChange(0xB2, 7, 127), 1);
  CMidiIn::SetSlidersToNextPositions();
  EXPECT_EQ(slider->GetPosition(), 200);
  EXPECT_EQ(window.settings->m_Level, 200.0f);

  // The window goes with its icon: the slider leaves the input it was on, not the current one.
  window.CloseWithIcon();
  ASSERT_TRUE(window.iconField.isNull());
  EXPECT_EQ(CMidiIn::InputOf(&other), sliders);
  EXPECT_EQ(sliders->SliderCount(), 1);
  // A controller message on the old input reaches no freed slider.
  CMidiIn::MidiInProc(sliders, ControlChange(0xB2, 7, 10), 2);
  CMidiIn::MidiInProc(sliders, ControlChange(0xB2, 9, 64), 3);
  int target = 0;
  EXPECT_TRUE(other.TakeMidiTarget(target));
  EXPECT_EQ(target, 50);

  sliders->RemoveSlider(&other);
  delete sliders;
  made.reset();
  ClearHistory();
}

}  // namespace
}  // namespace tarvex
