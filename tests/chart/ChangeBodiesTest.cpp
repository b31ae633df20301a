#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "chart/CChartFileWriter.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CompType.h"
#include "chart/CreateSettings.h"

namespace tarvex {
namespace {

std::vector<std::uint8_t> Body(const CChange& change) {
  CChartFileWriter file;
  change.WriteData(file);
  return file.Bytes();
}

std::vector<std::uint8_t> FloatBytes(float a, float b) {
  std::vector<std::uint8_t> out(8);
  std::memcpy(out.data(), &a, 4);
  std::memcpy(out.data() + 4, &b, 4);
  return out;
}

TEST(ChangeBodies, EachClassWritesItsBitFlagsAndBody) {
  const CLocation at(0, 0, 0, 0);
  const CModifySRate khz(&at, 0, 48000, 0, 0), odd(&at, 0, 44100, 0, 0), none(&at, 44100, 0, 0, 0);
  EXPECT_TRUE(khz.GetRecordBit());
  EXPECT_EQ(Body(khz), (std::vector<std::uint8_t>{0x00, 0x30}));
  EXPECT_FALSE(odd.GetRecordBit());
  EXPECT_EQ(Body(odd), (std::vector<std::uint8_t>{0x00, 0x82, 0xD8, 0x44}));
  EXPECT_TRUE(none.GetRecordBit());
  EXPECT_EQ(Body(none), (std::vector<std::uint8_t>{0x82, 0xD8, 0x44, 0x00}));

  const CAnalyse off(&at, CLocation(), 0, 0);
  EXPECT_TRUE(off.GetRecordBit());
  EXPECT_TRUE(Body(off).empty());

  CMidiControlInfo before, after;
  before.m_Min = after.m_Min = 0.0f;
  after.m_Min = 5.0f;
  before.m_Third = std::numeric_limits<float>::quiet_NaN();  // unordered: counts as equal
  const CModMidi midi(&at, before, after, 3, 1, CModMidi::kMin, 0, 0);
  CChartFileWriter stream;
  EXPECT_FALSE(midi.GetRecordBit());
  EXPECT_EQ(midi.GetRecordFlags(stream), CModMidi::kMin);
  std::vector<std::uint8_t> expected{0x03, 0x01, CModMidi::kMin};
  for (std::uint8_t b : FloatBytes(0.0f, 5.0f)) expected.push_back(b);
  EXPECT_EQ(Body(midi), expected);

  const std::vector<std::int32_t> order{0, 2};
  const CLocation other(1, 0, 1, 0);
  const CModifyConnection cut(&at, &other, true, &order, 1, 0, 0);
  EXPECT_TRUE(cut.GetRecordBit());
  EXPECT_EQ(cut.GetRecordFlags(stream), 0x10);
  const std::vector<std::uint8_t> cutBody = Body(cut);
  ASSERT_GE(cutBody.size(), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(cutBody.end() - 4, cutBody.end()),
            (std::vector<std::uint8_t>{0x01, 0x02, 0x00, 0x02}));  // offset, count, entries

  // An insertion: type, settings block, channels when more than one, window position when known.
  const CInsOrDel fork(kFork, nullptr, at, false, 0, 1, false, 0);
  EXPECT_EQ(fork.GetRecordFlags(stream), 0);
  EXPECT_EQ(Body(fork), (std::vector<std::uint8_t>{kFork}));
  const CInsOrDel amp(kAmplify, CreateSettings(kAmplify), at, true, 0, 2, true, 0, 10, 20);
  EXPECT_TRUE(amp.GetRecordBit());
  EXPECT_EQ(amp.GetRecordFlags(stream), 0x10 | 0x20 | 0x40);
  EXPECT_EQ(Body(amp), (std::vector<std::uint8_t>{kAmplify, 0x00, 0x02, 10, 20}));
}

}  // namespace
}  // namespace tarvex
