// Fuzz target of the whole chart-file reader: header checks, change records of every class,
// settings blocks and setting changes with their texts and string table, and the structure
// section.
//
// Beyond not crashing, hanging or allocating without bound: whatever is read is written again
// (history, comment, position, and the structure that the section's modifications rebuild),
// and what is written must read back. Written a second and a third time it must give the same
// bytes (not already the second time: a record can hold values, such as a ramp of 0 samples,
// that the writer never makes and that are read back as their plain form).

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
#include "chart/CChartFileWriter.h"

#include "RewriteCheck.h"

namespace {

using namespace tarvex;

// Reads a chart file and writes what it read; false when the input is refused.
bool Rewrite(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output) {
  CChartFileReader r(input, fuzz::Coding());
  std::unique_ptr<CChartFile> chart;
  try {
    chart = CChartFile::Read(r);
  } catch (const EChartFileError&) {
    return false;
  }
  CChartStructure structure;
  if (!structure.Rebuild(chart->m_StructureChanges)) structure = CChartStructure{};
  TTypedList<CChange> changes(false);
  for (const auto& c : chart->m_LoadedChanges) changes.Add(c.get());
  CChartFileWriter w(fuzz::Coding());
  CChartFile::Write(w, chart->m_ChartMemo, chart->m_SavedIndex, changes, structure);
  return fuzz::TakeOutput(w, output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::CheckRewrite(data, size, &Rewrite);
}
