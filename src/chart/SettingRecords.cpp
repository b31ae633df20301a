#include "chart/SettingRecords.h"

#include <algorithm>

#include "chart/CChartFileReader.h"
#include "chart/CChartFileWriter.h"
#include "chart/CreateSettings.h"

namespace tarvex {

namespace {
// What a descriptor read from a file holds in memory, roughly: its values, its defaults or old
// values, and the object itself.
std::uint64_t Footprint(const CBaseSettingInfo& info) {
  return 2ull * static_cast<std::uint64_t>(info.m_nElements) *
             static_cast<std::uint64_t>(info.m_ElementSize) + 256;
}
}  // namespace

std::unique_ptr<CSettings> ReadSettings(CChartFileReader& file, std::uint8_t typeCode) {
  if (typeCode == 0) return nullptr;
  SetCurrentCompType(typeCode);
  std::unique_ptr<CSettings> settings = CreateSettings(typeCode);
  if (!settings) return nullptr;
  for (const CBaseSettingInfo* info : *settings->m_pInfos) file.Allocate(Footprint(*info));
  const std::uint32_t n = file.ReadCount();  // every value record takes at least one byte
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t h = file.ReadByte();
    const std::uint8_t x = (h & kValueExtension) ? file.ReadByte() : 0;
    if (x & kExtensionTwoBytes) file.Skip(2);  // never written; their meaning is unknown
    const auto first = (h & kValueFirst) ? static_cast<int>(file.ReadVarLen()) : 0;
    const auto count = (h & kValueCount) ? static_cast<int>(file.ReadVarLen()) : 1;
    CBaseSettingInfo* info = settings->GetInfoAt(h & kValueIndexMask);
    if (info == nullptr) CChartFileReader::Refuse();
    const int from = info->m_SubIndex;
    const int to = info->m_SubIndex + info->m_SubCount;
    info->ReadValues(file, first, count, (x & kExtensionCoded) != 0);
    // Records of one setting (runs of plug-in parameters around those not set) make one range,
    // which the component applies whole.
    if (from < to && info->m_SubCount > 0) {
      const int lo = std::min(from, info->m_SubIndex);
      info->SetRange(lo, std::max(to, info->m_SubIndex + info->m_SubCount) - lo);
    }
  }
  return settings;
}

namespace {
std::uint8_t CallerFlags(bool gradual, bool background) {
  return static_cast<std::uint8_t>((gradual ? kSettingGradual : 0) |
                                   (background ? kSettingBackground : 0));
}
}  // namespace

std::uint8_t SettingChangeRecordFlags(const CChartFileStream& file, CBaseSettingInfo& record,
                                      bool gradual, bool background) {
  std::uint8_t flags = record.ChangeFlags(file);
  if ((CallerFlags(gradual, background) | record.SettingFlags(file)) != 0)
    flags |= kChangeHasSettingFlags;
  return flags;
}

void WriteSettingChange(CChartFileWriter& file, CBaseSettingInfo& record, bool gradual,
                        bool background, std::int32_t stepSamples) {
  record.WriteChange(file, CallerFlags(gradual, background));
  if (gradual) file.WriteVarLen(static_cast<std::uint32_t>(stepSamples));
}

CSettingChangeBody ReadSettingChange(CChartFileReader& file, std::uint8_t flags2) {
  CChartDeltaState& st = file.State();
  CSettingChangeBody body;
  if (flags2 & kChangeHasSettingFlags) body.m_SettingFlags = file.ReadByte();
  if (flags2 & kChangeTypeDiffers) st.m_LastCompType = static_cast<std::uint8_t>(file.ReadVarLen());
  if (flags2 & kChangeIndexDiffers)
    st.m_LastSettingIndex = static_cast<std::int32_t>(file.ReadVarLen());
  SetCurrentCompType(st.m_LastCompType);
  const std::unique_ptr<CSettings> settings = CreateSettings(st.m_LastCompType);
  CBaseSettingInfo* info = settings ? settings->GetInfoAt(st.m_LastSettingIndex) : nullptr;
  if (info == nullptr) CChartFileReader::Refuse();
  file.Allocate(Footprint(*info));
  body.m_pRecord = info->ReadChange(file, flags2, body.m_SettingFlags);
  if (body.m_SettingFlags & kSettingGradual)
    body.m_StepSamples = static_cast<std::int32_t>(file.ReadVarLen());
  return body;
}

}  // namespace tarvex
