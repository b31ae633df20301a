#include <alsa/asoundlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devices/CMidiIn.h"
#include "support/EnvVar.h"
#include "support/JackMidiSender.h"
#include "support/JackTestServer.h"
#include "support/MidiOpenHold.h"
#include "support/WaitUntil.h"
#include "devices/CMidiSlider.h"
#include "platform/kernel/BoundedCall.h"
#include "platform/kernel/Kernel.h"
#include "platform/midi/TMidiIn.h"

// The test's sender and the input under test are two JACK clients of one process: JACK hands the
// port buffer from one to the other through the server, which ThreadSanitizer cannot see. Only
// races on JACK's own buffer writes are left out; our callback's accesses stay checked.
extern "C" const char* __tsan_default_suppressions() {
  return "race:jack_midi_event_write\nrace:jack_midi_clear_buffer\n";
}

namespace tarvex {
namespace {

using test::JackMidiSender;
using test::JackTestServer;
using test::DeviceIndex;

// The ring and slider tests need no device: asking for none keeps them off the JACK server,
// whose client library can deadlock closing a client on a loaded machine.
constexpr int kNoDevice = -1;

struct SliderCase {
  const char* name;
  int min, max;
  bool vertical;
  std::uint8_t value;
  int expected;
};

// Targets computed from controller values: ends exact, the rest rounded and quantised by the
// MIDI range's step; a vertical slider puts 127 at its top (the MIDI minimum).
TEST(MidiSlider, TargetsFromControllerValues) {
  const SliderCase cases[] = {
      {"wide range, middle", 0, 100000, false, 64, 50400},
      {"wide range, 0", 0, 100000, false, 0, 0},
      {"wide range, 127", 0, 100000, false, 127, 100000},
      {"vertical, 127 at the top", 0, 100, true, 127, 0},
      {"vertical, 0 at the bottom", 0, 100, true, 0, 100},
      {"vertical, middle", 0, 100, true, 64, 50},
      {"negative range", -66, 6, false, 64, -30},
      {"step 5", 0, 5000, false, 33, 1300},
      {"reversed range", 100, 0, false, 127, 0},
  };
  for (const SliderCase& c : cases) {
    CMidiSlider s;
    s.m_MidiMin = c.min;
    s.m_MidiMax = c.max;
    s.m_bVertical = c.vertical;
    s.Position = 12345;
    s.RespondToMidiCC(c.value);
    int target = 0;
    ASSERT_TRUE(s.TakeMidiTarget(target)) << c.name;
    EXPECT_EQ(target, c.expected) << c.name;
    EXPECT_FALSE(s.TakeMidiTarget(target)) << c.name << ": a target is handed over once";
  }
  // A target equal to the position is not pending.
  CMidiSlider s;
  s.m_MidiMax = 100;
  s.Position = 100;
  s.RespondToMidiCC(127);
  int target;
  EXPECT_FALSE(s.TakeMidiTarget(target));
}


bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
  for (int i = 0; i < ms; ++i) {
    if (done()) return true;
    Sleep(1);
  }
  return done();
}

// MIDI from a JACK port: every message but active sensing is queued in order with its time,
// the first control change is learned, and each bound slider gets its target on the input's
// thread; a slider on another channel or controller does not move. On a server of its own: a
// device index is a place in the list of ports, which other tests' ports on a shared server move.
TEST(MidiIn, JackPortFeedsQueueLearnAndSliders) {
  JackTestServer server;
  ASSERT_TRUE(server.Running());
  const test::EnvVar ownServer("JACK_DEFAULT_SERVER", server.Name().c_str());
  JackMidiSender sender;
  ASSERT_TRUE(sender.Ok());
  const int index = DeviceIndex(sender.PortName());
  ASSERT_GE(index, 0) << "the test's port is not listed";
  CMidiIn input(index);
  ASSERT_TRUE(input.IsOpen());
  EXPECT_EQ(Devices().CurrentMidiIn.load(), &input);

  CMidiSlider volume, volume2, other, otherChannel;
  const std::uint8_t cc7[2] = {0xB0, 7}, cc8[2] = {0xB0, 8}, cc7ch2[2] = {0xB1, 7};
  volume.SetNextData(cc7);
  volume2.SetNextData(cc7);
  other.SetNextData(cc8);
  otherChannel.SetNextData(cc7ch2);
  for (CMidiSlider* s : {&volume, &volume2, &other, &otherChannel}) {
    s->m_MidiMax = 100000;
    ASSERT_TRUE(input.AddSlider(s));
  }
  volume2.m_MidiMax = 127;
  EXPECT_EQ(input.SliderCount(), 4);

  // The new connection takes effect in a later cycle of the server: wait until a probe arrives.
  CMidiIn::TCursor probe;
  input.Attach(probe);
  ASSERT_TRUE(WaitFor([&] {
    sender.Send({{0xF8}}, 0);
    return !input.QueueEmpty(probe);
  }));

  // A loaded machine may make the server skip a cycle (an xrun), which loses that cycle's
  // messages: a burst that does not arrive whole is sent again.
  std::vector<std::vector<std::uint8_t>> got;
  std::vector<std::uint32_t> times;
  for (int attempt = 0; attempt < 5 && got.empty(); ++attempt) {
    CMidiIn::TCursor cursor;
    input.Attach(cursor);
    input.m_bLearn = true;
    // 48 frames apart on a 48 kHz server: one millisecond.
    sender.Send({{0x90, 60, 100}, {0xFE}, {0xB0, 7, 10}, {0xB0, 7, 64}, {0xF8}, {0xB0, 9, 1}}, 48);
    const bool arrived = WaitFor([&] {
      CMidiIn::TCursor peek = cursor;
      CEventInfo e;
      while (input.NextDueEvent(peek, 1e18, e))
        if (e.m_Message[0] == 0xB0 && e.m_Message[1] == 9) return true;
      return false;
    }, 1000);
    if (!arrived) continue;
    CEventInfo e;
    while (input.NextDueEvent(cursor, 1e18, e)) {
      // A late probe may come before the burst.
      if (got.empty() && e.m_Message[0] == 0xF8) continue;
      got.emplace_back(e.m_Message, e.m_Message + 3);
      times.push_back(e.m_Delta);
    }
  }
  EXPECT_EQ(got, (std::vector<std::vector<std::uint8_t>>{
                     {0x90, 60, 100}, {0xB0, 7, 10}, {0xB0, 7, 64}, {0xF8, 0, 0}, {0xB0, 9, 1}}));
  // One millisecond between messages sent one millisecond apart (two for the skipped one).
  ASSERT_EQ(times.size(), 5u);
  EXPECT_EQ(times[1] - times[0], 2u);
  EXPECT_EQ(times[2] - times[1], 1u);
  EXPECT_EQ(times[4] - times[3], 1u);

  std::uint8_t learned[3];
  input.GetLearned(learned);
  EXPECT_FALSE(input.m_bLearn);
  EXPECT_EQ(learned[0], 0xB0);
  EXPECT_EQ(learned[1], 7);
  EXPECT_EQ(learned[2], 10) << "the first control change is the one learned";

  int target = 0;
  ASSERT_TRUE(volume.TakeMidiTarget(target));
  EXPECT_EQ(target, 50400) << "the last of the controller's values wins";
  ASSERT_TRUE(volume2.TakeMidiTarget(target));
  EXPECT_EQ(target, 64);
  EXPECT_FALSE(other.TakeMidiTarget(target));
  EXPECT_FALSE(otherChannel.TakeMidiTarget(target));

  // A removed slider is not moved any more.
  input.RemoveSlider(&volume);
  EXPECT_EQ(input.SliderCount(), 3);
  bool moved = false;
  for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
    sender.Send({{0xB0, 7, 127}}, 0);
    moved = WaitFor([&] { return volume2.m_bMidiPending.load(); }, 1000);
  }
  ASSERT_TRUE(moved);
  EXPECT_FALSE(volume.TakeMidiTarget(target));
}

// Lists the sender's port, opens an input on it, sees a probe arrive and closes it within its
// bound, again and again until `more` says no: the failed rounds, with what failed first.
int OpenUseAndClose(JackMidiSender& sender, const std::function<bool(int round)>& more, std::string& first) {
  int failed = 0;
  for (int round = 0; more(round); ++round) {
    const char* fault = nullptr;
    const std::size_t letGo = LetGoBoundedCalls();
    const int index = DeviceIndex(sender.PortName());
    if (index < 0) {
      fault = "the sender's port is not listed";
    } else {
      std::optional<CMidiIn> input(std::in_place, index);
      CMidiIn::TCursor cursor;
      input->Attach(cursor);
      if (!input->IsOpen()) fault = "the input does not open";
      else if (!WaitFor([&] { sender.Send({{0xF8}}, 0); return !input->QueueEmpty(cursor); }, 5000))
        fault = "no message arrives";
      input.reset();
      if (fault == nullptr && LetGoBoundedCalls() != letGo) fault = "a list or close was let go";
    }
    if (fault != nullptr && failed++ == 0) first = fault;
  }
  return failed;
}

// Two workbenches on two JACK servers: their MIDI inputs (and the clients that list the ports)
// open, receive and close side by side, again and again, in another process (this test run
// again, on a server of its own) and in this one, without taking anything from each other.
TEST(MidiIn, InputsOfTwoProcessesOnTwoServersOpenAndReceiveSideBySide) {
  constexpr const char* kOtherRole = "TARVEX_MIDI_OTHER_PROCESS";
  if (const char* flag = std::getenv(kOtherRole)) {
    // The other process: goes on until the first one removes the flag it made (at most 60 s).
    JackMidiSender sender;
    ASSERT_TRUE(sender.Ok());
    std::ofstream(flag) << "ready";
    std::string first;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const int failed = OpenUseAndClose(
        sender, [&](int) { return std::filesystem::exists(flag) && std::chrono::steady_clock::now() < until; }, first);
    EXPECT_EQ(failed, 0) << "first: " << first;
    return;
  }
  JackTestServer mine, theirs;
  ASSERT_TRUE(mine.Running() && theirs.Running());
  const std::string flag = std::filesystem::temp_directory_path() / ("tarvex-midi-other-" + std::to_string(getpid()));
  pid_t other = -1;
  {
    const test::EnvVar role(kOtherRole, flag.c_str());
    const test::EnvVar server("JACK_DEFAULT_SERVER", theirs.Name().c_str());
    const std::string filter = "--gtest_filter=" + std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) +
                               "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const char* argv[] = {"/proc/self/exe", filter.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&other, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  }
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(flag); }, 30000)) << "the other process never started";
  {
    const test::EnvVar ownServer("JACK_DEFAULT_SERVER", mine.Name().c_str());
    JackMidiSender sender;
    ASSERT_TRUE(sender.Ok());
    std::string first;
    EXPECT_EQ(OpenUseAndClose(sender, [](int round) { return round < 20; }, first), 0) << "first: " << first;
  }
  std::filesystem::remove(flag);
  int status = -1;
  const bool ended = WaitFor([&] { return waitpid(other, &status, WNOHANG) == other; }, 90000);
  if (!ended) {
    kill(other, SIGKILL);
    waitpid(other, &status, 0);
  }
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process failed";
}

// The sliders can be added and removed by the GUI thread while the input thread walks them.
TEST(MidiIn, SlidersChangeWhileMessagesArrive) {
  CMidiIn input(kNoDevice);
  EXPECT_FALSE(input.IsOpen());
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    std::uint32_t t = 0;
    while (!stop.load()) CMidiIn::MidiInProc(&input, 0x004007B0, ++t);
  });
  const std::uint8_t cc7[2] = {0xB0, 7};
  for (int round = 0; round < 200; ++round) {
    auto slider = std::make_unique<CMidiSlider>();
    slider->m_MidiMax = 100;
    slider->SetNextData(cc7);
    input.AddSlider(slider.get());
    Sleep(0);
    input.RemoveSlider(slider.get());
    // Freed right after removal: the input thread must no longer touch it.
  }
  stop = true;
  feeder.join();
  EXPECT_EQ(input.SliderCount(), 0);
}

// The input thread fills the ring while a plug-in reads it, sometimes too slowly: every message
// read is whole and in arrival order, and each one the reader missed is counted as lost, so that
// messages read plus messages lost always equal the arrival index of the message just read.
TEST(MidiIn, RingReadWhileWrittenKeepsOrderAndCountsLosses) {
  CMidiIn input(kNoDevice);
  CMidiIn::TCursor cursor;
  input.Attach(cursor);
  const std::uint64_t start = cursor.m_Next;
  // The reader starts only when the writer is far ahead of it, then reads while it writes.
  constexpr std::uint32_t kAhead = 3 * CMidiIn::kQueueSize;
  constexpr std::uint32_t kMessages = 100000;
  std::atomic<bool> ahead{false};
  std::atomic<bool> done{false};
  std::thread driver([&] {
    for (std::uint32_t i = 0; i < kMessages; ++i) {
      CMidiIn::MidiInProc(&input, 0xB0 | ((i & 0x7F) << 8) | (((i >> 7) & 0x7F) << 16), i);
      if (i == kAhead) ahead = true;
    }
    done = true;
  });
  while (!ahead.load()) std::this_thread::yield();
  std::uint64_t read = 0;
  int broken = 0;
  for (int pass = 0; !done.load() || !input.QueueEmpty(cursor); ++pass) {
    CEventInfo e;
    while (input.NextDueEvent(cursor, 1e18, e)) {
      const std::uint32_t index = e.m_Delta;
      const bool whole = e.m_Message[0] == 0xB0 && e.m_Message[1] == (index & 0x7F) &&
                         e.m_Message[2] == ((index >> 7) & 0x7F);
      if (!whole || index != start + read + cursor.m_Lost) ++broken;
      ++read;
    }
    // A slow reader now and then, so that the writer laps it again.
    if (pass % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  driver.join();
  EXPECT_EQ(broken, 0);
  EXPECT_EQ(start + read + cursor.m_Lost, kMessages);
  EXPECT_GE(cursor.m_Lost, kAhead - CMidiIn::kQueueSize);
  EXPECT_GE(read, CMidiIn::kQueueSize);
}

// The input thread wakes the GUI after a bound slider's new target is in place, and only then:
// a message for no slider wakes nothing. The GUI side takes the target the wake announced.
std::atomic<int> s_Wakes{0};
std::atomic<CMidiSlider*> s_WakeSlider{nullptr};
std::atomic<int> s_TargetsSeen{0};
void CountWake() {
  s_Wakes.fetch_add(1);
  int target = 0;
  if (CMidiSlider* s = s_WakeSlider.load(); s != nullptr && s->TakeMidiTarget(target)) s_TargetsSeen.fetch_add(1);
}

// A MIDI input whose JACK server stops answering is listed and closed within their bounds (the
// MIDI window and switching the input off never hold the window), and the server goes on.
TEST(MidiIn, ListAndCloseOnAServerThatDoesNotAnswerReturnWithinTheirBound) {
  JackTestServer server;
  ASSERT_TRUE(server.Running());
  const char* shared = std::getenv("JACK_DEFAULT_SERVER");
  const std::string sharedName = shared != nullptr ? shared : "";
  setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
  {
    JackMidiSender sender;
    ASSERT_TRUE(sender.Ok());
    const int index = DeviceIndex(sender.PortName());
    ASSERT_GE(index, 0);
    midi::TMidiIn input;
    ASSERT_TRUE(input.Open(index, [](void*, std::uint32_t, std::uint32_t) {}, nullptr));
    input.Start();
    const int bound = midi::MidiDrivers().CloseTimeoutMs.exchange(500);
    const std::size_t letGo = LetGoBoundedCalls();
    server.Pause();
    const auto from = std::chrono::steady_clock::now();
    const std::vector<midi::TMidiInDevice> listed = midi::ListMidiInDevices();
    const auto listing = std::chrono::steady_clock::now() - from;
    input.Close();
    const auto took = std::chrono::steady_clock::now() - from - listing;
    server.Continue();
    midi::MidiDrivers().CloseTimeoutMs = bound;
    EXPECT_LT(listing, std::chrono::seconds(3));
    EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [](const midi::TMidiInDevice& d) { return d.m_bJack; }));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_FALSE(input.IsOpen());
    EXPECT_EQ(LetGoBoundedCalls(), letGo + 2);
    // The let-go list and close end once the server answers; libjack may deadlock two clients
    // closing at once on different threads, so the sender closes only after them.
    EXPECT_TRUE(test::WaitUntil([] { return UnfinishedBoundedCalls() == 0; }));
  }
  if (shared != nullptr)
    setenv("JACK_DEFAULT_SERVER", sharedName.c_str(), 1);
  else
    unsetenv("JACK_DEFAULT_SERVER");
}

// A MIDI input whose JACK server does not answer its open in time: the open returns within its
// bound (the caller and the server's other clients are not held), and the client the server lets
// open later is closed, never left connected; the input opens again once the server answers.
TEST(MidiIn, OpenOnAServerThatAnswersLateReturnsWithinItsBoundAndTheLateClientIsClosed) {
  JackTestServer server;
  ASSERT_TRUE(server.Running());
  const test::EnvVar ownServer("JACK_DEFAULT_SERVER", server.Name().c_str());
  JackMidiSender sender;
  ASSERT_TRUE(sender.Ok());
  const int index = DeviceIndex(sender.PortName());
  ASSERT_GE(index, 0);
  test::MidiInClientWatch watch;
  ASSERT_TRUE(watch.Ok());

  const int bound = midi::MidiDrivers().CloseTimeoutMs.exchange(500);
  std::optional<test::MidiOpenHold> hold(std::in_place);
  midi::TMidiIn input;
  const auto from = std::chrono::steady_clock::now();
  const bool opened = input.Open(index, [](void*, std::uint32_t, std::uint32_t) {}, nullptr);
  const auto took = std::chrono::steady_clock::now() - from;
  EXPECT_TRUE(test::MidiOpenHold::Held());
  EXPECT_FALSE(opened);
  EXPECT_FALSE(input.IsOpen());
  EXPECT_LT(took, std::chrono::seconds(3));
  // The server's periods go on meanwhile: the sender's messages go out.
  EXPECT_TRUE(sender.Post({{0x90, 60, 100}}) && sender.WaitSent());

  hold.reset();
  EXPECT_TRUE(WaitFor([&] { return watch.Registered() == 1 && watch.Left() == 1; }, 10000))
      << "the late client registered " << watch.Registered() << " time(s), left " << watch.Left() << " time(s)";
  EXPECT_EQ(watch.PortLeft(), "") << "a port of the late client is still there";

  EXPECT_TRUE(input.Open(index, [](void*, std::uint32_t, std::uint32_t) {}, nullptr));
  input.Close();
  midi::MidiDrivers().CloseTimeoutMs = bound;
}

TEST(MidiIn, WakesTheGuiOnlyForSliderTargets) {
  CMidiIn input(kNoDevice);
  CMidiSlider slider;
  const std::uint8_t cc7[2] = {0xB0, 7};
  slider.SetNextData(cc7);
  slider.m_MidiMax = 127;
  ASSERT_TRUE(input.AddSlider(&slider));
  s_WakeSlider = &slider;
  CMidiIn::SetSliderWake(&CountWake);
  std::thread driver([&] {
    std::uint32_t t = 0;
    for (int i = 1; i <= 100; ++i) {
      CMidiIn::MidiInProc(&input, 0xB0 | (7u << 8) | (static_cast<std::uint32_t>(i) << 16), ++t);
      CMidiIn::MidiInProc(&input, 0xB0 | (8u << 8) | (static_cast<std::uint32_t>(i) << 16), ++t);
    }
  });
  driver.join();
  CMidiIn::SetSliderWake(nullptr);
  EXPECT_EQ(s_Wakes.load(), 100);
  EXPECT_EQ(s_TargetsSeen.load(), 100);
  input.RemoveSlider(&slider);
}

// The ALSA sequencer path, where the machine has a sequencer: a hardware-type port of the test
// is listed before the JACK ports and its messages arrive.
TEST(MidiIn, AlsaSequencerPort) {
  if (!std::filesystem::exists("/dev/snd/seq"))
    GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing)";
  snd_seq_t* seq = nullptr;
  ASSERT_GE(snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0), 0);
  snd_seq_set_client_name(seq, "tarvex-test-hw");
  const int port = snd_seq_create_simple_port(
      seq, "tarvex test out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);
  ASSERT_GE(port, 0);
  const auto devices = midi::ListMidiInDevices();
  int index = -1;
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (!devices[i].m_bJack && devices[i].m_Name == "tarvex test out") index = static_cast<int>(i);
  ASSERT_GE(index, 0);
  CMidiIn input(index);
  ASSERT_TRUE(input.IsOpen());
  CMidiIn::TCursor cursor;
  input.Attach(cursor);
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  snd_seq_ev_set_source(&ev, port);
  snd_seq_ev_set_subs(&ev);
  snd_seq_ev_set_direct(&ev);
  snd_seq_ev_set_controller(&ev, 0, 7, 99);
  snd_seq_event_output_direct(seq, &ev);
  ASSERT_TRUE(WaitFor([&] { return !input.QueueEmpty(cursor); }));
  CEventInfo e;
  ASSERT_TRUE(input.NextDueEvent(cursor, 1e18, e));
  EXPECT_EQ(e.m_Message[0], 0xB0);
  EXPECT_EQ(e.m_Message[1], 7);
  EXPECT_EQ(e.m_Message[2], 99);
  snd_seq_close(seq);
}

}  // namespace
}  // namespace tarvex
