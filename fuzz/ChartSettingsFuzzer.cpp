// Fuzz target of the chart-file readers of setting values: settings blocks and setting change
// records with their texts and string table. Input: items one after another, each a kind byte
// (even: a settings block, odd: a setting change record), then the type code of the block or
// the second flag byte of the change record, then its bytes.
//
// Beyond not crashing: whatever is read is written again, and what is written must read back.
// Written a second and a third time it must give the same bytes. (Not already the second time:
// a sound card's fresh settings hold a channel mask that differs from its registered default,
// so a mask equal to that default is not stored and comes back as the fresh value.)

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "chart/CChartFileReader.h"
#include "chart/CChartFileWriter.h"
#include "chart/SettingRecords.h"

#include "RewriteCheck.h"

namespace {

using namespace tarvex;

// Reads every item that the input holds and writes it again; false when the input is refused.
bool Rewrite(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output) {
  CChartFileReader r(input, fuzz::Coding());
  CChartFileWriter w(fuzz::Coding());
  try {
    while (!r.AtEnd()) {
      const std::uint8_t kind = r.ReadByte() & 1;
      const std::uint8_t arg = r.ReadByte();
      w.WriteByte(kind);
      if (kind == 0) {
        w.WriteByte(arg);
        if (auto settings = ReadSettings(r, arg)) settings->Write(w);
      } else {
        CSettingChangeBody body = ReadSettingChange(r, arg);
        const bool gradual = body.m_StepSamples != 0;
        w.WriteByte(SettingChangeRecordFlags(w, *body.m_pRecord, gradual, body.Background()));
        WriteSettingChange(w, *body.m_pRecord, gradual, body.Background(), body.m_StepSamples);
      }
    }
  } catch (const EChartFileError&) {
    return false;
  }
  return fuzz::TakeOutput(w, output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::CheckRewrite(data, size, &Rewrite);
}
