#include "chart/CChartFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "chart/CChartFileReader.h"
#include "chart/CChartFileWriter.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CRates.h"
#include "chart/SettingRecords.h"

namespace tarvex {

namespace {

// First flag byte of a change record.
enum : std::uint8_t {
  kF1Combined = 0x01, kF1Duration = 0x02, kF1Series = 0x04, kF1Index = 0x08, kF1Connector = 0x10,
  kF1ClassCode = 0x20, kF1ClassBit = 0x40, kF1SecondFlags = 0x80
};
// Second flag byte: its low bits (the high four are the class's own).
enum : std::uint8_t { kF2Loop = 0x01, kF2Group = 0x02, kF2SubGroup = 0x04, kF2Memo = 0x08 };
// Flag bits that carry location words: they make the word mask of the record's location.
constexpr std::uint8_t kF1LocationBits = kF1Series | kF1Index | kF1Connector;
constexpr std::uint8_t kF2LocationBits = kF2Group | kF2SubGroup;

constexpr std::size_t kMaxMemoText = CMemoTextInfo::kTextSize - 1;
// Memory a change read from the file holds besides its settings, roughly.
constexpr std::uint64_t kChangeFootprint = 512;

const char kVersionText[] =
    "The version of the file you have selected is not supported by\n"
    "this version of Tarvex and therefore cannot be opened.";
const char kDownloadText[] = "\n\nPlease download the latest version at ";
const char kNewerDataText[] =
    "The version of the file you have selected contains some\n"
    "data that cannot be read by this version of Tarvex.\n"
    "The chart can be openedand executed but will be not be displayed as intended.";

// Empties the file's string table however the file ends.
struct TableClearer {
  CStringTable& table;
  ~TableClearer() { table.Clear(); }
};

void WriteMemo(CChartFileWriter& file, const CMemoTextInfo& memo) {
  const std::size_t length = strnlen(memo.m_Text, kMaxMemoText);
  file.WriteVarLen(static_cast<std::uint32_t>(length));
  // The three 16-bit values are written sign-extended; their low bits read back.
  file.WriteVarLen(static_cast<std::uint32_t>(static_cast<std::int32_t>(memo.m_Top)));
  file.WriteVarLen(static_cast<std::uint32_t>(static_cast<std::int32_t>(memo.m_Left)));
  file.WriteVarLen(static_cast<std::uint32_t>(static_cast<std::int32_t>(memo.m_Width)));
  file.WriteBytes(memo.m_Text, length);
}

// The three values and the text of a comment whose length has been read; a text longer than
// the comment holds is read whole and cut.
CMemoTextInfo ReadMemoAfterLength(CChartFileReader& file, std::uint32_t length) {
  CMemoTextInfo memo;
  memo.m_Top = static_cast<std::int16_t>(file.ReadVarLen());
  memo.m_Left = static_cast<std::int16_t>(file.ReadVarLen());
  memo.m_Width = static_cast<std::int16_t>(file.ReadVarLen());
  const std::size_t kept = std::min<std::size_t>(length, kMaxMemoText);
  file.ReadBytes(memo.m_Text, kept);
  memo.m_Text[kept] = '\0';
  file.Skip(length - kept);
  return memo;
}

void WriteChange(CChartFileWriter& file, const CChange& change) {
  const std::uint8_t code = CChartFile::GetChangeClassCode(change);
  if (code == 0) {
    file.Fail("The chart holds a modification that cannot be saved.");
    return;
  }
  CChartDeltaState& st = file.State();
  const bool codeDiffers = code != st.m_LastClassCode;
  const CLocationDiff diff = file.DiffFromPrevious(change.m_Location);
  std::uint8_t f1 = 0;
  if (change.GetRecordBit()) f1 |= kF1ClassBit;
  if (codeDiffers) f1 |= kF1ClassCode;
  if (change.m_Duration != 0) f1 |= kF1Duration;
  if (change.m_bCombined) f1 |= kF1Combined;
  if (diff.series) f1 |= kF1Series;
  if (diff.index) f1 |= kF1Index;
  if (diff.connector) f1 |= kF1Connector;
  std::uint8_t f2 = change.GetRecordFlags(file);
  if (change.m_LoopBackIndex != -2) f2 |= kF2Loop;
  if (diff.group) f2 |= kF2Group;
  if (diff.subGroup) f2 |= kF2SubGroup;
  if (change.m_Memo.m_Text[0] != '\0') f2 |= kF2Memo;
  st.m_PrevLocation = change.m_Location;
  if (f2 != 0) f1 |= kF1SecondFlags;
  file.WriteByte(f1);
  if (f2 != 0) file.WriteByte(f2);
  if (codeDiffers) file.WriteByte(code);
  file.WriteLocationFields(change.m_Location,
                           static_cast<std::uint8_t>((f1 & kF1LocationBits) | (f2 & kF2LocationBits)));
  change.WriteData(file);
  if (f1 & kF1Duration) file.WriteVarLen(change.m_Duration);
  if (f2 & kF2Loop) {
    file.WriteVarLen(static_cast<std::uint32_t>(change.m_LoopBackIndex));
    file.WriteVarLen(static_cast<std::uint32_t>(change.m_RepeatCount));
  }
  if (f2 & kF2Memo) WriteMemo(file, change.m_Memo);
  st.m_LastClassCode = code;
}

std::unique_ptr<CChange> ReadInsOrDel(CChartFileReader& file, const CLocation& at, bool bit,
                                      std::uint8_t f2) {
  const auto type = static_cast<CompType>(file.ReadVarLen() & 0xFF);
  std::unique_ptr<CSettings> settings = ReadSettings(file, type);
  const auto channels = (f2 & 0x40) ? static_cast<std::int32_t>(file.ReadVarLen()) : 1;
  std::int32_t top = -1;
  std::int32_t left = -1;
  if (f2 & 0x20) {
    top = static_cast<std::int32_t>(file.ReadVarLen());
    left = static_cast<std::int32_t>(file.ReadVarLen());
  }
  return std::make_unique<CInsOrDel>(type, std::move(settings), at, bit, 0, channels,
                                     (f2 & 0x10) != 0, 0, top, left);
}

std::unique_ptr<CChange> ReadModifyConnection(CChartFileReader& file, const CLocation& at,
                                              bool bit, std::uint8_t f2) {
  const CLocation other = file.ReadLocationDelta();
  const auto offset = static_cast<std::int32_t>(file.ReadVarLen());
  std::vector<std::int32_t> order;
  if (f2 & 0x10) {
    const std::uint32_t count = file.ReadCount();  // every entry takes a byte at least
    order.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
      order.push_back(static_cast<std::int32_t>(file.ReadVarLen()));
  }
  // The flag says whether the change had an order; an empty one is still an order.
  return std::make_unique<CModifyConnection>(&at, &other, bit, (f2 & 0x10) != 0 ? &order : nullptr,
                                             offset, 0, 0);
}

std::unique_ptr<CChange> ReadModifyComp(CChartFileReader& file, const CLocation& at,
                                        std::uint8_t f2) {
  CSettingChangeBody body = ReadSettingChange(file, f2);
  return std::make_unique<CModifyComp>(&at, 0, 0, body.m_StepSamples, body.Background(),
                                       std::move(body.m_pRecord));
}

std::unique_ptr<CChange> ReadModifySRate(CChartFileReader& file, const CLocation& at, bool bit) {
  const auto oldRate = static_cast<std::int32_t>(file.ReadVarLen());
  std::int64_t newRate = file.ReadVarLen();
  if (bit) newRate *= 1000;
  // No writer records a rate above the files' highest (the components size their tables by it).
  if (!CRates::IsSubGroupRate(oldRate) || !CRates::IsSubGroupRate(newRate)) CChartFileReader::Refuse();
  return std::make_unique<CModifySRate>(&at, oldRate, static_cast<std::int32_t>(newRate), 0, 0);
}

std::unique_ptr<CChange> ReadAnalyse(CChartFileReader& file, const CLocation& at, bool bit) {
  const CLocation to = bit ? CLocation() : file.ReadLocationDelta();
  return std::make_unique<CAnalyse>(&at, to, 0, 0);
}

std::unique_ptr<CChange> ReadModMidi(CChartFileReader& file, const CLocation& at, bool bit,
                                     std::uint8_t f2) {
  const auto infoIndex = static_cast<std::int32_t>(file.ReadVarLen());
  const auto element = static_cast<std::int32_t>(file.ReadVarLen());
  std::uint8_t flags = file.ReadByte();
  // Fields the record does not carry stay 0.
  CMidiControlInfo before;
  CMidiControlInfo after;
  if (bit) {
    before.m_Status = file.ReadByte();
    before.m_Controller = file.ReadByte();
    after.m_Status = file.ReadByte();
    after.m_Controller = file.ReadByte();
    flags |= CModMidi::kController;
  }
  float CMidiControlInfo::*const fields[] = {&CMidiControlInfo::m_Min, &CMidiControlInfo::m_Max,
                                             &CMidiControlInfo::m_Third};
  const std::uint8_t bits[] = {CModMidi::kMin, CModMidi::kMax, CModMidi::kThird};
  for (int i = 0; i < 3; ++i) {
    if ((f2 & bits[i]) == 0) continue;
    before.*fields[i] = file.ReadFloat();
    after.*fields[i] = file.ReadFloat();
    flags |= bits[i];
  }
  return std::make_unique<CModMidi>(&at, before, after, infoIndex, element, flags, 0, 0);
}

// One change record; count: the number of records in the file, which a loop-back index must
// name.
std::unique_ptr<CChange> ReadChange(CChartFileReader& file, std::uint32_t count) {
  file.Allocate(kChangeFootprint);
  CChartDeltaState& st = file.State();
  const std::uint8_t f1 = file.ReadByte();
  const std::uint8_t f2 = (f1 & kF1SecondFlags) ? file.ReadByte() : 0;
  if (f1 & kF1ClassCode) st.m_LastClassCode = file.ReadByte();
  const CLocation at = file.ReadLocationRecord(
      static_cast<std::uint8_t>((f1 & kF1LocationBits) | (f2 & kF2LocationBits)));
  const bool bit = (f1 & kF1ClassBit) != 0;
  std::unique_ptr<CChange> change;
  switch (st.m_LastClassCode) {
    case CChartFile::kCodeInsOrDel: change = ReadInsOrDel(file, at, bit, f2); break;
    case CChartFile::kCodeModifyConnection: change = ReadModifyConnection(file, at, bit, f2); break;
    case CChartFile::kCodeModifyComp: change = ReadModifyComp(file, at, f2); break;
    case CChartFile::kCodeModifySRate: change = ReadModifySRate(file, at, bit); break;
    case CChartFile::kCodeAnalyse: change = ReadAnalyse(file, at, bit); break;
    case CChartFile::kCodeModMidi: change = ReadModMidi(file, at, bit, f2); break;
    default:
      // Nothing gives the length of an unknown class's body, so nothing after it can be read.
      CChartFileReader::Refuse();
  }
  change->m_bCombined = (f1 & kF1Combined) != 0;
  change->m_Duration = (f1 & kF1Duration) ? file.ReadVarLen() : 0;
  if (f2 & kF2Loop) {
    const std::uint32_t loopBack = file.ReadVarLen();
    const std::uint32_t repeats = file.ReadVarLen();
    // A loop start at or past the end of the list names no change: no loop, as the engine plays
    // it, rather than a refused chart.
    if (loopBack < count) {
      change->m_LoopBackIndex = static_cast<std::int32_t>(loopBack);
      change->m_RepeatCount = static_cast<std::int32_t>(repeats);
    }
  }
  if (f2 & kF2Memo) {
    const std::uint32_t length = file.ReadVarLen();
    const CMemoTextInfo memo = ReadMemoAfterLength(file, length);
    if (length != 0) change->m_Memo = memo;
  }
  return change;
}

}  // namespace

std::uint8_t CChartFile::GetChangeClassCode(const CChange& change) {
  if (dynamic_cast<const CInsOrDel*>(&change) != nullptr) return kCodeInsOrDel;
  if (dynamic_cast<const CModifyComp*>(&change) != nullptr) return kCodeModifyComp;
  if (dynamic_cast<const CModifySRate*>(&change) != nullptr) return kCodeModifySRate;
  if (dynamic_cast<const CModifyConnection*>(&change) != nullptr) return kCodeModifyConnection;
  if (dynamic_cast<const CAnalyse*>(&change) != nullptr) return kCodeAnalyse;
  if (dynamic_cast<const CModMidi*>(&change) != nullptr) return kCodeModMidi;
  return 0;
}

void CChartFile::Write(CChartFileWriter& file, const CMemoTextInfo& chartMemo,
                       std::int32_t drawnIndex, const TTypedList<CChange>& changes,
                       const CChartStructure& structure, std::uint32_t magic) {
  const TableClearer clearer{file.Coding().Table()};
  file.Coding().Table().Clear();
  file.ResetDeltaState();
  file.WriteU32(magic);
  file.WriteByte(kChartMajorVersion);
  file.WriteU16(kChartMinorVersion);
  file.WriteByte(0);  // no extension bytes
  const std::size_t memoLength = strnlen(chartMemo.m_Text, kMaxMemoText);
  if (memoLength == 0)
    file.WriteVarLen(0);
  else
    WriteMemo(file, chartMemo);
  file.WritePosition(drawnIndex);
  file.WriteVarLen(static_cast<std::uint32_t>(changes.Count()));
  file.ClearPreviousLocation();
  for (const CChange* change : changes) WriteChange(file, *change);
  structure.Write(file);
}

std::unique_ptr<CChartFile> CChartFile::Read(CChartFileReader& file) {
  const TableClearer clearer{file.Coding().Table()};
  file.Coding().Table().Clear();
  file.ResetDeltaState();
  auto chart = std::make_unique<CChartFile>();

  const std::uint32_t magic = file.ReadU32();
  if (magic == kTutorialMagic)
    chart->m_bTutorialChart = true;
  else if (magic != kChartMagic)
    CChartFileReader::Refuse();
  chart->m_MajorVersion = file.ReadByte();
  chart->m_MinorVersion = file.ReadU16();
  if (chart->m_MajorVersion == 0 ||
      (chart->m_MajorVersion == 1 && (chart->m_MinorVersion & 0xFF) < 94))
    throw EChartFileError(kVersionText, "Incompatible version");
  if (const std::uint8_t extensions = file.ReadByte(); extensions > 0) {
    std::uint8_t bytes[255];
    file.ReadBytes(bytes, extensions);
    if (bytes[0] != 0)
      throw EChartFileError(std::string(kVersionText) + kDownloadText + kDownloadAddress,
                            "Incompatible version");
    chart->m_NoticeText = std::string(kNewerDataText) + kDownloadText + kDownloadAddress;
    chart->m_NoticeCaption = "Different version of chart file";
  }
  if (const std::uint32_t length = file.ReadVarLen(); length > 0)
    chart->m_ChartMemo = ReadMemoAfterLength(file, length);
  chart->m_SavedIndex = file.ReadPosition();

  const std::uint32_t count = file.ReadCount();  // every record takes a byte at least
  // The drawn chart stands before the first change or at one of them.
  if (chart->m_SavedIndex < -1 || chart->m_SavedIndex >= static_cast<std::int64_t>(count))
    CChartFileReader::Refuse();
  file.ResetDeltaState();
  for (std::uint32_t i = 0; i < count; ++i) chart->m_LoadedChanges.push_back(ReadChange(file, count));
  file.ClearPreviousLocation();
  chart->m_StructureChanges = CChartStructure::ReadModifications(file);
  return chart;
}

}  // namespace tarvex
