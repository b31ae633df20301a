#pragma once
// Setting values in chart files beyond a single descriptor: reading a settings block into the
// default settings of a component type, and the setting change record that is the body of a
// setting modification (its flags, its writing and its reading). The modification classes call
// these with their own fields. GUI thread (the owner of the file).

#include <cstdint>
#include <memory>

#include "chart/CBaseSettingInfo.h"
#include "chart/CSettings.h"

namespace tarvex {

class CChartFileReader;
class CChartFileStream;
class CChartFileWriter;

// A settings block for type code typeCode: null, reading nothing, for code 0 and for types
// without settings; else the type's default settings with the block's values read over them.
// Sets the current component type. Refuses (EChartFileError) a record that names no
// descriptor or a range outside its values.
std::unique_ptr<CSettings> ReadSettings(CChartFileReader& file, std::uint8_t typeCode);

// The class flags of a setting change record (its second flag byte's high bits): 0x10, 0x20,
// 0x40 against the delta state, and 0x80 when the setting flag byte is not 0.
std::uint8_t SettingChangeRecordFlags(const CChartFileStream& file, CBaseSettingInfo& record,
                                      bool gradual, bool background);

// The body of a setting change record: the setting flag byte and the fields up to the new
// values (CBaseSettingInfo::WriteChange), then the ramp step when gradual.
void WriteSettingChange(CChartFileWriter& file, CBaseSettingInfo& record, bool gradual,
                        bool background, std::int32_t stepSamples);

// A setting change record's body as read.
struct CSettingChangeBody {
  std::uint8_t m_SettingFlags = 0;  // the setting flag byte (0 when absent)
  std::unique_ptr<CBaseSettingInfo> m_pRecord;
  std::int32_t m_StepSamples = 0;  // samples between ramp steps; the change is gradual when not 0
  bool Background() const { return (m_SettingFlags & kSettingBackground) != 0; }
};

// Reads the body of a setting change record whose second flag byte is flags2: the setting flag
// byte, component type and setting index (present or from the delta state), the record read on
// the default settings of that type, and the ramp step. Refuses a type without settings and an
// index that names no descriptor.
CSettingChangeBody ReadSettingChange(CChartFileReader& file, std::uint8_t flags2);

}  // namespace tarvex
