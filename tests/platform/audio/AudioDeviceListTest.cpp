#include "platform/audio/AudioDeviceList.h"

#include "platform/audio/AlsaPcm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/kernel/BoundedCall.h"
#include "support/AlsaJackRig.h"
#include "support/EnvVar.h"
#include "support/JackTestServer.h"
#include "support/WaitUntil.h"

namespace tarvex {
namespace {

using test::AlsaJackRig;

TEST(AudioDeviceList, NumbersDefaultFirstThenHintedCardsWithoutConverters) {
  for (bool capture : {false, true}) {
    const auto& list = TAudioDeviceList::WaveDevices(capture);
    ASSERT_FALSE(list.empty());
    EXPECT_LE(list.size(), TAudioDeviceList::kMaxDevices);
    EXPECT_EQ(list[0].pcm, "default");
    EXPECT_GE(AlsaJackRig::IndexIn(list), 1) << "the hinted rig PCM is listed";
    for (const auto& e : list) {
      EXPECT_NE(e.pcm, "plug:null");
      EXPECT_NE(e.pcm, "plug:samplerate");
      EXPECT_EQ(e.description.find('\n'), std::string::npos);
    }
    // The cached list is the first read: the same order as a fresh one.
    const auto fresh = TAudioDeviceList::Enumerate(capture);
    ASSERT_EQ(fresh.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(fresh[i].pcm, list[i].pcm);
  }
}

TEST(AudioDeviceList, PolledDeviceKIsCallbackDeviceKMinusOne) {
  for (bool capture : {false, true}) {
    const auto& wave = TAudioDeviceList::WaveDevices(capture);
    const auto& loop = TAudioDeviceList::LoopDevices(capture);
    ASSERT_GE(loop.size(), 2u);
    EXPECT_EQ(loop[0].pcm, "default");
    EXPECT_LE(loop.size(), TAudioDeviceList::kMaxDevices);
    for (std::size_t k = 1; k < loop.size(); ++k) EXPECT_EQ(loop[k].pcm, wave[k - 1].pcm);
  }
}

// A PCM that names a present card gets that card's driver and long name, as the kernel lists
// them in /proc/asound/cards; a PCM that names no card, or one that is absent, gets none.
TEST(AudioDeviceList, CardMakerIsTheNamedCardsDriverAndLongName) {
  for (const char* pcm : {"default", "plug:null", "hw:31", "plughw:CARD=NoSuchCard,DEV=0", "plughw:", ""})
    EXPECT_EQ(TAudioDeviceList::CardMaker(pcm), "") << pcm;
  // Each card line: " N [id             ]: driver - short name", then the long name indented.
  std::ifstream cards("/proc/asound/cards");
  std::string line, longName;
  while (std::getline(cards, line)) {
    const auto open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string id = line.substr(open + 1, close - open - 1);
    id.erase(id.find_last_not_of(' ') + 1);
    const auto driverAt = line.find(": ", close) + 2;
    const std::string driver = line.substr(driverAt, line.find(" - ", driverAt) - driverAt);
    std::getline(cards, longName);
    longName.erase(0, longName.find_first_not_of(' '));
    for (const std::string& pcm : {"plughw:CARD=" + id + ",DEV=0", "hw:" + id})
      EXPECT_EQ(TAudioDeviceList::CardMaker(pcm), driver + ": " + longName) << pcm;
  }
  // Every listed device carries its card's maker.
  for (bool capture : {false, true})
    for (const auto& e : TAudioDeviceList::WaveDevices(capture)) EXPECT_EQ(e.maker, TAudioDeviceList::CardMaker(e.pcm)) << e.pcm;
}

TEST(AudioDeviceList, ProbeAnswersEveryRateFromOneOpen) {
  AlsaJackRig rig;
  ASSERT_TRUE(rig.Ok());
  const std::uint32_t rates[] = {11025, 22050, 44100, 1000, 48000, 100000};
  for (bool capture : {false, true}) {
    std::vector<bool> ok;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(TAudioDeviceList::ProbeRates(AlsaJackRig::kPcm, capture, rates, std::size(rates), ok), 0);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("probe of %zu rates, %s: %.1f ms\n", std::size(rates), capture ? "capture" : "playback", ms);
    ASSERT_EQ(ok.size(), std::size(rates));
    // Each answer is what an open at that rate does.
    for (std::size_t i = 0; i < ok.size(); ++i) {
      TWaveFormat f;
      f.nSamplesPerSec = rates[i];
      f.nAvgBytesPerSec = rates[i] * 4;
      TAlsaPcm pcm;
      EXPECT_EQ(ok[i], pcm.Open(AlsaJackRig::kPcm, capture, f, 10, 4) == 0) << rates[i];
    }
    EXPECT_TRUE(ok[2]) << "44100 Hz";
    EXPECT_TRUE(ok[4]) << "48000 Hz";
  }
  std::vector<bool> ok;
  EXPECT_LT(TAudioDeviceList::ProbeRates("no_such_pcm_anywhere", false, rates, std::size(rates), ok), 0);
  ASSERT_EQ(ok.size(), std::size(rates));
  for (bool b : ok) EXPECT_FALSE(b);
}

// A PCM whose JACK server does not answer: its probe returns within the bound, accepting no rate,
// and the PCM probes as before once the server answers again.
TEST(AudioDeviceList, ProbeOfAPcmWhoseServerDoesNotAnswerReturnsWithinItsBound) {
  test::JackTestServer server;
  ASSERT_TRUE(server.Running());
  const test::EnvVar ownServer("JACK_DEFAULT_SERVER", server.Name().c_str());
  const std::uint32_t rates[] = {44100, 48000};
  std::vector<bool> ok;
  server.Pause();
  const auto from = std::chrono::steady_clock::now();
  const int err = TAudioDeviceList::ProbeRates(AlsaJackRig::kPcm, false, rates, std::size(rates), ok, 500);
  const auto took = std::chrono::steady_clock::now() - from;
  server.Continue();
  EXPECT_EQ(err, -ETIMEDOUT);
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(ok, std::vector<bool>(std::size(rates), false));
  // The let-go probe ends once the server answers; the next probe waits for it, as libjack
  // opens and closes one client at a time.
  EXPECT_TRUE(test::WaitUntil([] { return UnfinishedBoundedCalls() == 0; }));
  EXPECT_EQ(TAudioDeviceList::ProbeRates(AlsaJackRig::kPcm, false, rates, std::size(rates), ok), 0);
  EXPECT_EQ(ok, std::vector<bool>(std::size(rates), true)) << "the converter in front takes both rates";
}

}  // namespace
}  // namespace tarvex
