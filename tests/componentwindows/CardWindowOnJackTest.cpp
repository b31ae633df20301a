// The sound-card windows driving real devices: an input card -> output card chart run by the
// processing thread on the test rig's ALSA PCM over the JACK dummy server. Choosing the device,
// the format and each driver type in the windows opens the devices and frames flow; undo puts
// cards, devices and windows back.

#include <gtest/gtest.h>

#include <QCheckBox>

#include "CardPairRig.h"
#include "devices/CAsioThing.h"
#include "devices/TAudioDeviceA_CPP.h"
#include "platform/audio/AudioDeviceList.h"
#include "support/AlsaJackRig.h"
#include "support/WaitWithEvents.h"

namespace tarvex {
namespace {

using test::AlsaJackRig;
using test::CardPairRig;
using test::Choose;
using test::WaitWithEvents;

// The rig's PCM is defined before the first ALSA call of the process (the device probe).
AlsaJackRig& Jack() {
  static AlsaJackRig rig;
  return rig;
}

bool DeviceRuns(const CardPairRig& rig, int d) {
  const TAudioDeviceA_CPP* device = static_cast<CSoundCard*>(rig.m_pComponents[d])->m_pDevice.load();
  return device != nullptr && device->m_bRunning.load();
}

// The rig plays a sine into the input card; what the output card plays reaches the rig.
double SoundThrough(AlsaJackRig& jack) {
  jack.WaitServerFrames(jack.Rate() * 3 / 2, 10000);  // the devices' start-up lead
  jack.StartRecording();
  jack.WaitServerFrames(jack.Rate() / 2, 10000);
  jack.StopRecording();
  return test::Measure(jack.Recorded(0), jack.Rate()).rms;
}

class CardWindowOnJack : public ::testing::TestWithParam<Driver> {};

// Cards on the rig's device of one ALSA kind: the window shows the device, sound passes; a format
// change reopens the output device; "JACK" moves both cards to the server after the message,
// the page showing its ports; one undo brings both back to their devices, which open again.
TEST_P(CardWindowOnJack, DriverAndFormatChoicesOpenTheDevices) {
  const Driver driver = GetParam();
  AlsaJackRig& jack = Jack();
  ASSERT_TRUE(jack.Ok()) << "needs the JACK server of JACK_DEFAULT_SERVER";
  auto rigIndex = [driver](bool input) {
    return AlsaJackRig::IndexIn(driver == Driver::MME ? TAudioDeviceList::WaveDevices(input) : TAudioDeviceList::LoopDevices(input));
  };
  CardPairRig rig(
      [&](CCardSettings& s, bool input) {
        s.m_DriverType = driver;
        s.m_Vol.m_bLogScale = false;
        s.m_Vol.m_Level = 100.0f;
        s.m_DriverIndex = static_cast<std::uint8_t>(rigIndex(input));
      },
      true, static_cast<int>(jack.Rate()));
  rig.m_bLiveDisplay = true;
  Devices().m_pWakeEngineHook = nullptr;  // device callbacks resume the processing thread itself
  rig.StartEngine();
  jack.PlaySine(1000, 0.5f);
  for (int d = 0; d < 2; ++d) {
    TCardInputForm* form = rig.m_pForms[d];
    EXPECT_EQ(form->DriverCBox->currentText(), driver == Driver::MME ? "ALSA" : "ALSA (polled)");
    EXPECT_EQ(form->DeviceIndexAt(form->ProdCBox->currentIndex()), rigIndex(d == 0)) << "the rig's device is shown";
  }
  ASSERT_TRUE(WaitWithEvents([&] { return DeviceRuns(rig, 0) && DeviceRuns(rig, 1); }, 8000));
  EXPECT_GT(SoundThrough(jack), 0.1);

  Choose(rig.Out()->BitsCBox, 2);
  rig.Settle();
  EXPECT_EQ(rig.Live(1).m_BitsPerSample, 24);
  ASSERT_TRUE(WaitWithEvents([&] { return DeviceRuns(rig, 1); }, 8000));
  EXPECT_GT(SoundThrough(jack), 0.1) << "24 bits";
  rig.UndoStep();
  EXPECT_EQ(rig.Live(1).m_BitsPerSample, 16);
  EXPECT_EQ(rig.Out()->BitsCBox->currentText(), "16");

  Choose(rig.In()->DriverCBox, 2);
  EXPECT_EQ(rig.m_Messages, std::vector<std::string>{"Output driver type will also be changed to JACK"});
  rig.Settle();
  EXPECT_EQ(rig.Live(0).m_DriverType, Driver::ASIO);
  EXPECT_EQ(rig.Live(1).m_DriverType, Driver::ASIO);
  ASSERT_TRUE(WaitWithEvents([&] { return Devices().m_bAsioMode.load() && rig.In()->m_AsioRowCount > 0 && rig.Out()->m_AsioRowCount > 0; }, 8000))
      << rig.In()->ErrorShown();
  EXPECT_FALSE(rig.In()->DriverInfoLabel->text().isEmpty());
  EXPECT_TRUE(rig.In()->m_AsioChecks[0]->isChecked());
  EXPECT_TRUE(rig.In()->m_AsioChecks[0]->isEnabled());
  EXPECT_FALSE(rig.In()->BitsCBox->isEnabled());

  rig.UndoStep();
  EXPECT_EQ(rig.Live(0).m_DriverType, driver);
  EXPECT_EQ(rig.Live(1).m_DriverType, driver);
  EXPECT_EQ(rig.Live(0).m_DriverIndex, rigIndex(true));
  EXPECT_EQ(rig.In()->DriverCBox->currentText(), driver == Driver::MME ? "ALSA" : "ALSA (polled)");
  // The devices made anew open, report nothing and pass sound again.
  ASSERT_TRUE(WaitWithEvents([&] { return !Devices().m_bAsioMode.load() && DeviceRuns(rig, 0) && DeviceRuns(rig, 1); }, 8000));
  EXPECT_GT(SoundThrough(jack), 0.1) << "back on ALSA";
  EXPECT_EQ(rig.In()->ErrorShown(), "");
  EXPECT_EQ(rig.Out()->ErrorShown(), "");
  jack.PlaySine(0, 0);
}

// Cards that start on a device that cannot open (a PCM that fails, an index with no device)
// report it; choosing the rig's device in each window then opens it and sound passes.
TEST_P(CardWindowOnJack, ChoosingAWorkingDeviceAfterAFailureBringsSound) {
  const Driver driver = GetParam();
  AlsaJackRig& jack = Jack();
  ASSERT_TRUE(jack.Ok()) << "needs the JACK server of JACK_DEFAULT_SERVER";
  auto list = [driver](bool input) {
    return driver == Driver::MME ? TAudioDeviceList::WaveDevices(input) : TAudioDeviceList::LoopDevices(input);
  };
  struct Start {
    const char* name;
    std::function<int(bool input)> index;
  };
  const Start starts[] = {
      {"a PCM that fails", [&](bool input) { return AlsaJackRig::IndexIn(list(input), AlsaJackRig::kBrokenPcm); }},
      {"no device", [&](bool input) { return static_cast<int>(list(input).size()) + 3; }},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    ASSERT_GE(start.index(true), 0);
    CardPairRig rig(
        [&](CCardSettings& s, bool input) {
          s.m_DriverType = driver;
          s.m_Vol.m_bLogScale = false;
          s.m_Vol.m_Level = 100.0f;
          s.m_DriverIndex = static_cast<std::uint8_t>(start.index(input));
        },
        true, static_cast<int>(jack.Rate()));
    rig.m_bLiveDisplay = true;
    Devices().m_pWakeEngineHook = nullptr;
    rig.StartEngine();
    jack.PlaySine(1000, 0.5f);
    ASSERT_TRUE(WaitWithEvents([&] { return rig.m_pComponents[0]->HasError() && rig.m_pComponents[1]->HasError(); }, 8000));
    for (int d = 0; d < 2; ++d) {
      TCardInputForm* form = rig.m_pForms[d];
      const int want = AlsaJackRig::IndexIn(list(d == 0));
      int position = -1;
      for (int i = 0; i < form->ProdCBox->count(); ++i)
        if (form->DeviceIndexAt(i) == want) position = i;
      ASSERT_GE(position, 0);
      Choose(form->ProdCBox, position);
      rig.Settle();
      EXPECT_EQ(rig.Live(d).m_DriverIndex, want);
    }
    ASSERT_TRUE(WaitWithEvents([&] { return DeviceRuns(rig, 0) && DeviceRuns(rig, 1); }, 8000));
    EXPECT_GT(SoundThrough(jack), 0.1);
    EXPECT_EQ(rig.In()->ErrorShown(), "");
    EXPECT_EQ(rig.Out()->ErrorShown(), "");
    jack.PlaySine(0, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothAlsaKinds, CardWindowOnJack, ::testing::Values(Driver::MME, Driver::DirectSound),
                         [](const auto& info) { return info.param == Driver::MME ? "Callback" : "Polled"; });

}  // namespace
}  // namespace tarvex
