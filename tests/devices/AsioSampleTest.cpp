#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/CAsioThing.h"

namespace tarvex {
namespace {

// One row per driver format: bytes of a known sample and the float they stand for.
struct FormatCase {
  ASIOSampleType type;
  const char* name;
  std::vector<std::uint8_t> bytes;
  float value;
};

const FormatCase kFormatCases[] = {
    {ASIOSTInt16MSB, "int 16 MSB", {0x40, 0x00}, 0.5f},
    {ASIOSTInt16LSB, "int 16 LSB", {0x00, 0xC0}, -0.5f},
    {ASIOSTInt24LSB, "int 24 LSB", {0x00, 0x00, 0xC0}, -0.5f},
    {ASIOSTInt24MSB, "int 24 MSB", {0x20, 0x00, 0x00}, 0.25f},
    {ASIOSTInt32LSB, "int 32 LSB", {0x00, 0x00, 0x00, 0x40}, 0.5f},
    {ASIOSTInt32MSB, "int 32 MSB", {0xE0, 0x00, 0x00, 0x00}, -0.25f},
    {ASIOSTInt32LSB16, "int32LSB16", {0x00, 0x40, 0x00, 0x00}, 0.5f},
    {ASIOSTInt32LSB18, "int32LSB18", {0x00, 0x00, 0x01, 0x00}, 0.5f},
    {ASIOSTInt32LSB20, "int32LSB20", {0x00, 0x00, 0xFC, 0xFF}, -0.5f},
    {ASIOSTInt32LSB24, "int32LSB24", {0x00, 0x00, 0x40, 0x00}, 0.5f},
    {ASIOSTInt32MSB16, "int32MSB16", {0x00, 0x00, 0x40, 0x00}, 0.5f},
    {ASIOSTInt32MSB18, "int32MSB18", {0x00, 0x01, 0x00, 0x00}, 0.5f},
    {ASIOSTInt32MSB20, "int32MSB20", {0xFF, 0xFC, 0x00, 0x00}, -0.5f},
    {ASIOSTInt32MSB24, "int32MSB24", {0x00, 0x40, 0x00, 0x00}, 0.5f},
    {ASIOSTFloat32LSB, "flt 32 LSB", {0x00, 0x00, 0x00, 0x3F}, 0.5f},
    {ASIOSTFloat32MSB, "flt 32 MSB", {0xBF, 0x00, 0x00, 0x00}, -0.5f},
    {ASIOSTFloat64LSB, "flt 64 LSB", {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, 0.5f},
    {ASIOSTFloat64MSB, "flt 64 MSB", {0xBF, 0xE0, 0, 0, 0, 0, 0, 0}, -0.5f},
};

TEST(AsioSampleFormats, ConvertEachFormatBothWays) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(CAsioThing::SampleTypeName(c.type), c.name);
    ASSERT_EQ(CAsioThing::BytesPerSample(c.type), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(CAsioThing::ConvertInputSample(c.type, c.bytes.data()), c.value);
    std::vector<std::uint8_t> out(c.bytes.size(), 0xAA);
    CAsioThing::ConvertOutputSample(c.type, c.value, out.data());
    EXPECT_EQ(out, c.bytes);
  }
  // Unknown codes take no bytes and read as silence.
  EXPECT_EQ(CAsioThing::BytesPerSample(5), 0);
  EXPECT_STREQ(CAsioThing::SampleTypeName(5), "");
  const std::uint8_t any[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(CAsioThing::ConvertInputSample(5, any), 0.0f);
}

TEST(AsioSampleFormats, FullScaleOutputTruncatesTowardZero) {
  // The host clips to 1 - 2^-23 before converting: full scale positive of 24 bits is 0x7FFFFF.
  const float top = 1.0f - 1.0f / 8388608.0f;
  std::uint8_t b3[3];
  CAsioThing::ConvertOutputSample(ASIOSTInt24LSB, top, b3);
  EXPECT_EQ(b3[0], 0xFF);
  EXPECT_EQ(b3[1], 0xFF);
  EXPECT_EQ(b3[2], 0x7F);
  CAsioThing::ConvertOutputSample(ASIOSTInt24LSB, -top, b3);
  EXPECT_EQ((b3[2] << 16 | b3[1] << 8 | b3[0]), 0x800001);
  std::uint8_t b2[2];
  CAsioThing::ConvertOutputSample(ASIOSTInt16LSB, top, b2);
  EXPECT_EQ(b2[1] << 8 | b2[0], 0x7FFF);
  // A value between two steps goes toward zero.
  CAsioThing::ConvertOutputSample(ASIOSTInt16LSB, -1.7f / 32768.0f, b2);
  EXPECT_EQ(b2[1] << 8 | b2[0], 0xFFFF);
}

TEST(AsioBufferSizes, OfferedSizesFollowTheTargetDurations) {
  struct Case {
    double rate;
    std::int32_t minimum, maximum, preferred, granularity;
    std::vector<std::uint32_t> offered;
  };
  const Case cases[] = {
      {44100, 64, 4096, 512, 64, {192, 448, 896, 2176, 4096}},
      {48000, 64, 8192, 256, 32, {96, 256, 480, 960, 2400, 4800, 8192}},
      {48000, 256, 256, 256, 0, {256}},  // a fixed period: only the preferred size
      {48000, 64, 2048, 512, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.granularity);
    std::uint32_t offered[kOfferedSizes];
    CAsioThing::OfferBufferSizes(c.rate, c.minimum, c.maximum, c.preferred, c.granularity, offered);
    std::vector<std::uint32_t> got;
    for (std::uint32_t s : offered)
      if (s) got.push_back(s);
    EXPECT_EQ(got, c.offered);
    EXPECT_EQ(offered[kOfferedSizes - 1], 0u) << "zero-terminated";
  }
}

TEST(AsioErrorTexts, KnownCodesHaveTextsOthersTheirNumber) {
  EXPECT_EQ(CAsioThing::AsioErrorText(ASE_OK), "");
  EXPECT_EQ(CAsioThing::AsioErrorText(ASE_NoClock), "sample clock or rate cannot be determined or is not present");
  EXPECT_EQ(CAsioThing::AsioErrorText(-5003), "-5003");
}

// A card keeps its own copy of a probe's channel table: names, count, latency and the driver
// names go into the card's own driver information, which it keeps.
TEST(AsioInfoForDisplay, CopyFromFillsTheDestinationsOwnDriverInformation) {
  CCommonAsioInfo probeCommon;
  probeCommon.m_DriverCount = 2;
  std::strcpy(probeCommon.m_DriverNames[0], "JACK default");
  std::strcpy(probeCommon.m_DriverNames[1], "JACK other");
  std::strcpy(probeCommon.m_CurrentDriverName, "JACK default");
  CAsioInfoForDisplay probe;
  probe.m_pCommon = &probeCommon;
  probe.m_ChannelCount = 2;
  std::strcpy(probe.m_ChannelNames[1].data(), "system:capture_2");
  probe.m_Latency = 512;
  probe.m_bChannelListChanged = true;

  CCommonAsioInfo own;
  CAsioInfoForDisplay card;
  card.m_pCommon = &own;
  card.CopyFrom(probe);
  EXPECT_EQ(card.m_pCommon, &own);
  EXPECT_EQ(card.m_ChannelCount.load(), 2);
  EXPECT_STREQ(card.m_ChannelNames[1].data(), "system:capture_2");
  EXPECT_EQ(card.m_Latency.load(), 512u);
  EXPECT_TRUE(card.m_bChannelListChanged.load());
  EXPECT_FALSE(card.m_bBufferInfoChanged.load());
  EXPECT_EQ(own.m_DriverCount, 2);
  EXPECT_STREQ(own.m_DriverNames[1], "JACK other");
  EXPECT_STREQ(own.m_CurrentDriverName, "JACK default");
}

}  // namespace
}  // namespace tarvex
