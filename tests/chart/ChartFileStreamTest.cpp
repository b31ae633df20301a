#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chart/CChartFileReader.h"
#include "chart/CChartFileWriter.h"
#include "support/TempFolder.h"

namespace tarvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Expects reading to refuse the file with "Not a valid chart!".
template <typename Read>
void ExpectRefused(const Bytes& bytes, Read read, const char* what) {
  CChartFileReader r(bytes);
  try {
    read(r);
    ADD_FAILURE() << what << ": accepted";
  } catch (const EChartFileError& e) {
    EXPECT_STREQ(e.what(), "Not a valid chart!") << what;
  }
}

struct VarLenRow {
  std::uint32_t value;
  Bytes bytes;
  std::uint32_t readBack;
};

TEST(ChartFileStream, VariableLengthIntegers) {
  const VarLenRow rows[] = {
      {0, {0x00}, 0},
      {127, {0x7F}, 127},
      {128, {0x81, 0x00}, 128},
      {16383, {0xFF, 0x7F}, 16383},
      {16384, {0x81, 0x80, 0x00}, 16384},
      {44100, {0x82, 0xD8, 0x44}, 44100},
      {2000000, {0xFA, 0x89, 0x00}, 2000000},
      {268435455, {0xFF, 0xFF, 0xFF, 0x7F}, 268435455},
      // Only the low 28 bits are carried: -1 and 2^28 lose their high bits.
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
      {1u << 28, {0x00}, 0},
      // A 16-bit word of 65535 (or -1) takes three bytes.
      {65535, {0x83, 0xFF, 0x7F}, 65535},
  };
  for (const VarLenRow& row : rows) {
    CChartFileWriter w;
    w.WriteVarLen(row.value);
    EXPECT_EQ(w.Bytes(), row.bytes) << row.value;
    std::uint8_t buffer[kMaxVarLenBytes] = {};
    const std::size_t n = EncodeVarLen(row.value, buffer);
    EXPECT_EQ(Bytes(buffer, buffer + n), row.bytes) << row.value;
    CChartFileReader r(row.bytes);
    EXPECT_EQ(r.ReadVarLen(), row.readBack) << row.value;
    EXPECT_TRUE(r.AtEnd());
  }
}

TEST(ChartFileStream, NarrowFieldsAndPositionsSurviveTheLowBits) {
  CChartFileWriter w;
  w.WriteVarLen(static_cast<std::uint32_t>(-1));  // a comment top of -1
  w.WriteVarLen(static_cast<std::uint32_t>(-5));  // an editor-window left of -5
  w.WritePosition(-1);
  w.WritePosition(0);
  w.WritePosition(1234);
  EXPECT_EQ(w.Bytes(), (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7B, 0xFA, 0x89, 0x00,
                              0x00, 0x89, 0x52}));
  CChartFileReader r(w.Bytes());
  EXPECT_EQ(static_cast<std::int16_t>(r.ReadVarLen()), -1);
  EXPECT_EQ(r.ReadVarLen(), 268435451u);  // a 32-bit negative value does not survive
  EXPECT_EQ(r.ReadPosition(), -1);
  EXPECT_EQ(r.ReadPosition(), 0);
  EXPECT_EQ(r.ReadPosition(), 1234);
}

TEST(ChartFileStream, FixedWidthFieldsAreLittleEndian) {
  CChartFileWriter w;
  w.WriteU32(0x9E479A31);
  w.WriteU16(1);
  w.WriteFloat(-2.5f);
  w.WriteByte(0xAB);
  EXPECT_EQ(w.Bytes(), (Bytes{0x31, 0x9A, 0x47, 0x9E, 0x01, 0x00, 0x00, 0x00, 0x20, 0xC0, 0xAB}));
  CChartFileReader r(w.Bytes());
  EXPECT_EQ(r.ReadU32(), 0x9E479A31u);
  EXPECT_EQ(r.ReadU16(), 1);
  EXPECT_EQ(r.ReadFloat(), -2.5f);
  EXPECT_EQ(r.ReadByte(), 0xAB);
  EXPECT_TRUE(r.AtEnd());
}

struct LocationRow {
  CLocation location;
  Bytes bytes;  // the location record against the row before
};

TEST(ChartFileStream, LocationRecordsAreCodedAgainstThePreviousLocation) {
  const LocationRow rows[] = {
      {{0, 0, 0, 0, 0}, {0x00}},
      {{1, 0, 0, 0, 0}, {0x02, 0x01}},
      {{1, 0, 3, 0, 0}, {0x04, 0x00, 0x03}},              // series alone: both words
      {{1, 2, 3, 0, 0}, {0x04, 0x02, 0x03}},              // sub-group alone: both words
      {{1, 2, 3, 5, 1}, {0x18, 0x05, 0x01}},
      {{127, 0, 0, 0, 0}, {0x1E, 0x7F, 0x00, 0x00, 0x00, 0x00}},
      {{127, 0, 0, 65535, 0}, {0x08, 0x83, 0xFF, 0x7F}},
  };
  CChartFileWriter w;
  Bytes expected;
  for (const LocationRow& row : rows) {
    w.WriteLocationDelta(row.location);
    expected.insert(expected.end(), row.bytes.begin(), row.bytes.end());
    EXPECT_EQ(w.State().m_PrevLocation, row.location);
  }
  EXPECT_EQ(w.Bytes(), expected);

  CChartFileReader r(w.Bytes());
  for (const LocationRow& row : rows) EXPECT_EQ(r.ReadLocationDelta(), row.location);
  EXPECT_TRUE(r.AtEnd());

  // Words that are not written, connector word included, are the previous location's; mask
  // bits outside 0x1E are ignored.
  const Bytes partial{0x08, 0x07, 0xE1};
  CChartFileReader p(partial);
  p.State().m_PrevLocation = CLocation(4, 3, 2, 1, 1);
  EXPECT_EQ(p.ReadLocationDelta(), CLocation(4, 3, 2, 7, 1));
  EXPECT_EQ(p.ReadLocationDelta(), CLocation(4, 3, 2, 7, 1));
  p.ClearPreviousLocation();
  EXPECT_EQ(p.State().m_PrevLocation, CLocation(0, 0, 0, 0, 0));
}

TEST(ChartFileStream, ChangeRecordMaskSeparatesSubGroupAndSeries) {
  CChartFileWriter w;
  w.State().m_PrevLocation = CLocation(0, 0, 0, 0, 0);
  const CLocationDiff series = w.DiffFromPrevious(CLocation(0, 0, 1, 0, 0));
  EXPECT_TRUE(series.series);
  EXPECT_FALSE(series.subGroup);
  EXPECT_EQ(series.Mask(), kMaskSubGroupSeries);
  const CLocationDiff sub = w.DiffFromPrevious(CLocation(0, 1, 0, 0, 0));
  EXPECT_TRUE(sub.subGroup);
  EXPECT_FALSE(sub.series);
  EXPECT_EQ(sub.Mask(), kMaskSubGroupSeries);
  w.WriteLocationFields(CLocation(9, 1, 2, 3, 4), kMaskGroup | kMaskConnector);
  EXPECT_EQ(w.Bytes(), (Bytes{0x09, 0x04}));
}

TEST(ChartFileStream, DeltaStateStartsFreshForEveryFile) {
  CChartFileWriter w;
  const CChartDeltaState& st = w.State();
  EXPECT_EQ(st.m_PrevLocation, CLocation(0, 0, 0, 0, 0));
  EXPECT_EQ(st.m_LastClassCode, 1);
  EXPECT_EQ(st.m_LastSettingIndex, 0);
  EXPECT_EQ(st.m_LastFirstElement, 0);
  EXPECT_EQ(st.m_LastElementCount, 1);
  EXPECT_EQ(st.m_LastCompType, 16);
  EXPECT_EQ(st.m_LastPageIndex, 0);
  w.State().m_LastCompType = 30;
  w.WriteLocationDelta(CLocation(1, 1, 1, 1, 1));
  w.ResetDeltaState();
  EXPECT_EQ(w.State().m_LastCompType, 16);
  EXPECT_EQ(w.State().m_PrevLocation, CLocation(0, 0, 0, 0, 0));
}

TEST(ChartFileStream, CutOffAndOverlongFieldsAreRefused) {
  ExpectRefused({}, [](CChartFileReader& r) { r.ReadVarLen(); }, "V at the end");
  ExpectRefused({0x81}, [](CChartFileReader& r) { r.ReadVarLen(); }, "V cut off");
  ExpectRefused({0x80, 0x80, 0x80, 0x80, 0x00}, [](CChartFileReader& r) { r.ReadVarLen(); },
                "V of five bytes");
  ExpectRefused({0x01, 0x02, 0x03}, [](CChartFileReader& r) { r.ReadU32(); }, "u32 cut off");
  ExpectRefused({0x01}, [](CChartFileReader& r) { r.ReadU16(); }, "u16 cut off");
  ExpectRefused({}, [](CChartFileReader& r) { r.ReadByte(); }, "byte at the end");
  ExpectRefused({0x05, 0x00, 0x00}, [](CChartFileReader& r) { r.ReadCount(); },
                "count beyond the file");
  ExpectRefused({0x02}, [](CChartFileReader& r) { r.Skip(2); }, "skip beyond the file");
  ExpectRefused({0x1E, 0x01, 0x02}, [](CChartFileReader& r) { r.ReadLocationDelta(); },
                "location cut off");

  // The structure section ends where a V would begin beyond the end of the file.
  const Bytes one{0x07};
  CChartFileReader r(one);
  EXPECT_EQ(r.ReadVarLenOrZero(), 7u);
  EXPECT_EQ(r.ReadVarLenOrZero(), 0u);
}

class ChartFileOnDisk : public ::testing::Test {
 protected:
  test::TempFolder m_Temp{"tarvex-chartfile-"};
  const std::filesystem::path m_Dir = m_Temp.path;
};

TEST_F(ChartFileOnDisk, FileWriterAndReaderAgreeAcrossBufferRefills) {
  // More than one buffer of both sides, so the refill path is crossed inside fields.
  const std::string path = (m_Dir / "big.trx").string();
  constexpr std::uint32_t kCount = 70000;
  CChartFileWriter w;
  ASSERT_TRUE(w.Open(path));
  for (std::uint32_t i = 0; i < kCount; ++i) {
    w.WriteVarLen(i * 977);
    w.WriteU16(static_cast<std::uint16_t>(i));
  }
  ASSERT_TRUE(w.Close()) << w.ErrorText();
  EXPECT_GT(std::filesystem::file_size(path), 2u * 65536u);

  CChartFileReader r;
  ASSERT_TRUE(r.Open(path));
  for (std::uint32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(r.ReadVarLen(), (i * 977) & kVarLenMask);
    ASSERT_EQ(r.ReadU16(), static_cast<std::uint16_t>(i));
  }
  EXPECT_TRUE(r.AtEnd());
  EXPECT_THROW(r.ReadByte(), EChartFileError);
}

TEST_F(ChartFileOnDisk, OpenFailuresAreReported) {
  CChartFileWriter w;
  EXPECT_FALSE(w.Open((m_Dir / "no-such-folder" / "x.trx").string()));
  EXPECT_TRUE(w.Failed());
  EXPECT_NE(w.ErrorText().find("no-such-folder"), std::string::npos);
  w.WriteByte(1);  // nothing more is written after a failure
  EXPECT_FALSE(w.Close());

  CChartFileReader r;
  EXPECT_FALSE(r.Open((m_Dir / "missing.trx").string()));
  EXPECT_FALSE(r.ErrorText().empty());
  EXPECT_FALSE(r.Open(m_Dir.string()));  // a folder is not a chart file
}

TEST(ChartFileStream, WriteFailureIsKeptUntilClose) {
  // /dev/full accepts the open and fails every write with "no space left".
  CChartFileWriter w;
  ASSERT_TRUE(w.Open("/dev/full"));
  std::vector<std::uint8_t> block(100000, 0x55);
  w.WriteBytes(block.data(), block.size());
  EXPECT_TRUE(w.Failed());
  EXPECT_FALSE(w.Close());
  EXPECT_NE(w.ErrorText().find("/dev/full"), std::string::npos);
}

}  // namespace
}  // namespace tarvex
