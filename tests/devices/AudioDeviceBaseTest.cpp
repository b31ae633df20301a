#include "devices/TAudioDeviceA_CPP.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/AllocationCounter.h"
#include "RingDevice.h"
#include "devices/CDirectSoundDevice.h"

namespace tarvex {
namespace {

class DeviceBase : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto* slots : {Devices().OpenDevice, Devices().ClaimedDevice, Devices().ParkedDevice}) {
      EXPECT_EQ(slots[0].load(), nullptr);
      EXPECT_EQ(slots[1].load(), nullptr);
    }
    Devices().m_pDeviceMessage = nullptr;
  }
  // Opens the device as the GUI's idle work does after the card claims it.
  static void ClaimAndReopen(TAudioDeviceA_CPP& d) {
    d.Claim();
    d.Reopen();
  }
};

TEST_F(DeviceBase, ReadsUnsignedAndSignedSamplesOfEveryWidth) {
  struct Case { std::uint8_t bits; std::vector<unsigned char> bytes; float expected; };
  const Case cases[] = {
      {8, {0}, -1.0f}, {8, {128}, 0.0f}, {8, {255}, 127.0f / 128.0f},
      {16, {0x00, 0x80}, -1.0f}, {16, {0xFF, 0x7F}, 32767.0f / 32768.0f}, {16, {0x00, 0x40}, 0.5f},
      {24, {0x01, 0x00, 0x80}, -8388607.0f / 8388608.0f}, {24, {0x00, 0x00, 0xC0}, -0.5f},
  };
  for (const Case& c : cases) {
    RingDevice d(true, 48000, c.bits, 1);
    ClaimAndReopen(d);
    d.m_bClocking = true;
    std::memcpy(d.Block(), c.bytes.data(), c.bytes.size());
    float frame[2] = {9, 9};
    const float* got = d.ReadFrame(frame);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(frame[0], c.expected) << int(c.bits);
    EXPECT_EQ(frame[1], c.expected) << "a one-channel input gives the same sample twice";
    EXPECT_EQ(d.EnginePos(), d.Block() + c.bits / 8);
  }
}

TEST_F(DeviceBase, WritesClippedSamplesAndMonoMeans) {
  struct Case { std::uint8_t bits; std::uint8_t channels; float left, right; std::vector<unsigned char> bytes; };
  const Case cases[] = {
      {24, 2, 1.0f, -1.0f, {0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80}},
      {24, 2, 7.0f, -7.0f, {0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80}},
      {16, 2, 1.0f, -1.0f, {0xFF, 0x7F, 0x00, 0x80}},
      {8, 2, 1.0f, -1.0f, {255, 0}},
      {8, 2, 0.0f, 0.0f, {128, 128}},
      {16, 1, 0.5f, -0.25f, {0x00, 0x10}},  // mean 0.125
  };
  for (const Case& c : cases) {
    RingDevice d(false, 48000, c.bits, c.channels);
    ClaimAndReopen(d);
    d.WriteFrame(c.left, c.right);
    EXPECT_EQ(std::vector<unsigned char>(d.Block(), d.Block() + c.bytes.size()), c.bytes)
        << int(c.bits) << " bits, " << int(c.channels) << " channels, " << c.left;
    EXPECT_EQ(d.m_WrittenFrame[0], c.left);
  }
}

TEST_F(DeviceBase, RingGeometryBoundariesAndWrapAfterTheLastBuffer) {
  RingDevice d(false, 22050, 16, 2);
  ClaimAndReopen(d);
  EXPECT_EQ(d.m_SamplesPerBuffer, 2205u);
  EXPECT_EQ(d.m_BytesPerBuffer, 2205 * 4);
  RingDevice d48(false, 48000, 16, 2);
  ClaimAndReopen(d48);
  EXPECT_EQ(d48.m_BytesPerBuffer, 19200);
  // Every buffer crossing signals one boundary; after buffer 14 the position is back at the start.
  test::AllocationCounter allocations;
  for (std::uint32_t f = 0; f < 15 * 2205; ++f) d.WriteFrame(0.1f, -0.1f);
  EXPECT_EQ(allocations.Count(), 0u) << "the frame path allocates nothing";
  EXPECT_EQ(d.boundaries, 15);
  EXPECT_EQ(d.EngineBuffer(), 0u);
  EXPECT_EQ(d.EnginePos(), d.Block());
}

// The drift correction moves the play cursor of an output whose group another card clocks when
// the lead is off by more than two blocks; an output that clocks its own group is never moved (its
// lead is the engine's refill of the blocks it frees: moving the cursor would skip audio for ever).
TEST_F(DeviceBase, DriftCorrectionOnlyWhileAnotherCardClocksTheGroup) {
  struct Case { bool clocking; std::int32_t lead; int adjustments; };
  const Case cases[] = {{false, 10, 0}, {false, 6, 0}, {false, 11, 1}, {false, 5, 1},
                        {true, 11, 0}, {true, 14, 0}, {true, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clocking " << c.clocking << ", lead " << c.lead);
    RingDevice d(false, 48000, 16, 2);
    d.submitAtBoundary = true;
    d.lead = c.lead;
    ClaimAndReopen(d);
    d.m_bClocking = c.clocking;
    d.m_ReadyCount = 1;
    for (std::uint32_t f = 0; f < d.m_SamplesPerBuffer; ++f) d.WriteFrame(0.1f, -0.1f);
    EXPECT_EQ(d.boundaries, 1);
    EXPECT_EQ(d.adjustments, c.adjustments);
    d.Close();
  }
  EngineState().DeviceChanged = false;
}

// A polled output's lead counts from the block its play cursor plays to the engine's buffer, plus
// the input's lead; off by more than two of the eight expected blocks, the cursor moves by the
// difference, forward (skipping audio) or back (repeating it).
TEST_F(DeviceBase, PolledOutputLeadAndCorrectionOfThePlayCursor) {
  struct Case { std::uint32_t engineBuffer, inputLead; std::int32_t playBlock, lead, movedTo; };
  const Case cases[] = {
      {14, 0, 2, 12, 6},  // four blocks too far ahead: skips to block 6
      {2, 0, 1, 1, 9},    // seven blocks too few: back to block 9
      {8, 0, 2, 6, 2}, {8, 0, 1, 7, 1}, {8, 0, 0, 8, 0}, {8, 0, 14, 9, 14}, {8, 0, 13, 10, 13},  // left alone
      {8, 3, 0, 11, 3},   // the input's lead counts
      {0, 0, 3, 12, 7},   // across the ring's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "engine buffer " << c.engineBuffer << ", input lead " << c.inputLead
                                    << ", play block " << c.playBlock);
    EXPECT_EQ(TAudioDeviceA_CPP::PositionLead(c.engineBuffer, c.inputLead, static_cast<std::uint32_t>(c.playBlock)), c.lead);
    Devices().InputLead = c.inputLead;
    RingDevice d(false, 48000, 16, 2);
    d.submitAtBoundary = true;
    d.startBuffer = (c.engineBuffer + TAudioDeviceA_CPP::kBufferCount - 1) % TAudioDeviceA_CPP::kBufferCount;
    d.playBlock = c.playBlock;
    ClaimAndReopen(d);
    for (std::uint32_t f = 0; f < d.m_SamplesPerBuffer; ++f) d.WriteFrame(0.1f, -0.1f);
    ASSERT_EQ(d.boundaries, 1);
    ASSERT_EQ(d.EngineBuffer(), c.engineBuffer);
    EXPECT_EQ(d.playBlock, c.movedTo);
    EXPECT_EQ(d.adjustments, c.movedTo != c.playBlock ? 1 : 0);
    d.Close();
  }
  Devices().InputLead = 0;
  EngineState().DeviceChanged = false;
}

// A polled device whose ring cannot be had says so when it is made, and never opens.
TEST_F(DeviceBase, APolledDeviceWithoutItsRingShowsTheMessageAndStaysClosed) {
  static std::vector<std::string> shown;
  shown.clear();
  Devices().m_pDeviceMessage = [](const char* text, const char* caption) { shown.push_back(std::string(caption) + "|" + text); };
  std::unique_ptr<CDS_Output> d;
  {
    test::FailedAllocations noRing(TAudioDeviceA_CPP::kSampleBlockBytes);
    d = std::make_unique<CDS_Output>(false, 48000, 16, 2, false, 0);
  }
  EXPECT_EQ(shown, std::vector<std::string>{"Cannot allocate memory for data|"});
  ClaimAndReopen(*d);
  EXPECT_FALSE(d->m_bRunning.load());
  EXPECT_STREQ(d->OpenError(), "Cannot open output device.\n\nUnable to allocate or lock memory.");
  d->WriteFrame(1, 1);  // ignored
  d.reset();
  // With its ring the device is made without a message.
  CDS_Output fine(false, 48000, 16, 2, false, 0);
  EXPECT_EQ(shown.size(), 1u);
  EngineState().DeviceChanged = false;
}

TEST_F(DeviceBase, NonClockingClosedOrSwitchedOffDevicesAreNeverRead) {
  RingDevice d(true, 48000, 16, 2);
  ClaimAndReopen(d);
  EXPECT_EQ(d.ReadFrame(), nullptr) << "not clocking";
  d.m_bClocking = true;
  EXPECT_NE(d.ReadFrame(), nullptr);
  d.m_bRequestedOff = true;
  ClaimAndReopen(d);
  EXPECT_FALSE(d.m_bRunning.load());
  EXPECT_EQ(d.ReadFrame(), nullptr) << "switched off";
  EXPECT_EQ(d.stops, 1);
  RingDevice zero(true, 0, 16, 2);
  ClaimAndReopen(zero);
  EXPECT_FALSE(zero.m_bRunning.load()) << "rate 0 stays closed";
  EXPECT_EQ(zero.starts, 0);
}

TEST_F(DeviceBase, ReopenSlotsAndTheOneDeviceMessage) {
  static std::string shown;
  Devices().m_pDeviceMessage = [](const char* text, const char* caption) { shown = std::string(caption) + ": " + text; };
  EngineState().DeviceChanged = false;
  auto a = std::make_unique<RingDevice>(false, 48000, 16, 2);
  a->Claim();
  EXPECT_EQ(Devices().ClaimedDevice[kDirOutput].load(), a.get());
  a->Reopen();
  EXPECT_EQ(a->kicks, 1) << "an open is followed by a kick";
  EXPECT_EQ(Devices().OpenDevice[kDirOutput].load(), a.get());
  EXPECT_EQ(Devices().ClaimedDevice[kDirOutput].load(), nullptr);
  EXPECT_TRUE(EngineState().DeviceChanged.load());
  EXPECT_TRUE(shown.empty());
  auto b = std::make_unique<RingDevice>(false, 48000, 16, 2);
  EXPECT_EQ(shown, "Fail: Only one output device is allowed.");
  // A device deleted while claimed, open or parked leaves no slot naming it.
  b->Claim();
  b.reset();
  EXPECT_EQ(Devices().ClaimedDevice[kDirOutput].load(), nullptr);
  Devices().ParkedDevice[kDirOutput] = a.get();
  a.reset();
  EngineState().DeviceChanged = false;
}

TEST_F(DeviceBase, FailedAndImpossibleOpensKeepTheirTextAndStayClosed) {
  struct Case { std::uint32_t rate; std::uint8_t bits, channels; bool failStart; const char* text; };
  const char* kBadFormat = "Cannot open output device.\n\nAttempted to open with an unsupported waveform-audio format.";
  const Case cases[] = {
      {48000, 16, 2, true, kBadFormat},
      {48000, 12, 2, false, kBadFormat},
      {48000, 16, 3, false, kBadFormat},
      {4000000, 24, 2, false, kBadFormat},  // a ring that would not fit the sample block
  };
  for (const Case& c : cases) {
    RingDevice d(false, c.rate, c.bits, c.channels);
    d.failStart = c.failStart;
    ClaimAndReopen(d);
    EXPECT_FALSE(d.m_bRunning.load());
    EXPECT_STREQ(d.OpenError(), c.text) << c.rate << " " << int(c.bits);
    EXPECT_EQ(Devices().OpenDevice[kDirOutput].load(), nullptr);
    d.WriteFrame(1, 1);  // ignored, no crash
  }
}

TEST_F(DeviceBase, ErrorTextsAndOpenErrorFormat) {
  char buf[16];
  struct Case { std::uint32_t code; const char* text; };
  const Case cases[] = {
      {0, ""},
      {2, "Specified device identifier is out of range."},
      {3, "3"},
      {32, "Attempted to open with an unsupported waveform-audio format."},
      {0x80070057, "An invalid parameter was passed to the returning function."},
      {0x88780078, "No sound driver is available for use, or the given GUID is not a valid DirectSound device ID."},
      {0x88780001, "-2005401599"},
  };
  for (const Case& c : cases) EXPECT_STREQ(TAudioDeviceA_CPP::ErrorText(c.code, buf), c.text) << c.code;
  RingDevice in(true, 48000, 16, 2);
  EXPECT_STREQ(in.FormatOpenError("start", "x"), "Cannot start input device.\n\nx");
  const std::string longReason(400, 'r');
  EXPECT_EQ(std::strlen(in.FormatOpenError("open", longReason.c_str())), TAudioDeviceA_CPP::kOpenErrorSize - 1);
}

TEST_F(DeviceBase, CollectMakesDoneBuffersReadyInRingOrderAndOutputsSilent) {
  RingDevice d(false, 48000, 8, 2);
  ClaimAndReopen(d);
  d.m_bClocking = true;
  std::memset(d.Buffer(0), 7, 19200 / 2);
  d.done[0] = d.done[1] = d.done[3] = true;  // 3 waits for 2
  d.CollectBuffers();
  EXPECT_EQ(d.m_ReadyCount.load(), 2);
  EXPECT_EQ(d.m_InDriver.load(), 12u);
  EXPECT_EQ(static_cast<unsigned char>(d.Buffer(0)[0]), 128) << "8-bit silence is 128";
}

}  // namespace
}  // namespace tarvex
