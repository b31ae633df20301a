#pragma once
// A whole chart file: the header with its version checks, one change record per modification
// of the history, and the structure section. Writing takes the chart as it stands; reading
// builds everything into a new object that the caller takes over only when the whole file was
// read, so a refused file leaves the open chart as it was. GUI thread (or the one thread that
// owns the file).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/CChange.h"
#include "chart/CChartStructure.h"
#include "chart/TTypedList.h"

namespace tarvex {

class CChartFileReader;
class CChartFileWriter;

// The first four bytes of an ordinary chart, and of the tutorial chart that comes with the
// program (which may not be saved over).
inline constexpr std::uint32_t kChartMagic = 0x9E479A31;
inline constexpr std::uint32_t kTutorialMagic = 0x33F95CC1;
inline constexpr std::uint8_t kChartMajorVersion = 2;
inline constexpr std::uint16_t kChartMinorVersion = 1;
// Where the version messages send the user for a newer program.
inline constexpr const char* kDownloadAddress = "https://www.hollenby.example/tarvex";

class CChartFile {
 public:
  // Class codes of the change records.
  enum : std::uint8_t {
    kCodeInsOrDel = 1, kCodeModifyConnection = 2, kCodeModifyComp = 3, kCodeModifySRate = 4,
    kCodeAnalyse = 5, kCodeModMidi = 6
  };

  // Writes the whole file: header (ordinary magic, version 2.1, the chart comment and the
  // drawn position), a change record per change in list order, then the structure section.
  // Starts from a fresh delta state and empties the string table afterwards. A change of a
  // class the file cannot hold marks the writer failed. magic: kTutorialMagic only for the
  // tutorial chart that comes with the program.
  static void Write(CChartFileWriter& file, const CMemoTextInfo& chartMemo,
                    std::int32_t drawnIndex, const TTypedList<CChange>& changes,
                    const CChartStructure& structure, std::uint32_t magic = kChartMagic);

  // Reads the whole file. Refuses (EChartFileError, with the message text and caption) a file
  // whose header fails its checks, that ends inside a field, or whose counts, indices, positions
  // or references do not fit it; the string table is emptied either way.
  static std::unique_ptr<CChartFile> Read(CChartFileReader& file);

  // The class code of a change's class, 0 for a class the file cannot hold.
  static std::uint8_t GetChangeClassCode(const CChange& change);

  bool m_bTutorialChart = false;
  std::uint8_t m_MajorVersion = 0;
  std::uint16_t m_MinorVersion = 0;
  // The message shown while the load goes on when the file holds data of a newer version;
  // empty when none.
  std::string m_NoticeText;
  std::string m_NoticeCaption;
  CMemoTextInfo m_ChartMemo;
  // The position the drawn chart showed when the file was written; -1 before the first change.
  std::int32_t m_SavedIndex = -1;
  // The history read from the change records, in order.
  std::vector<std::unique_ptr<CChange>> m_LoadedChanges;
  // The modifications that rebuild the saved chart, from the structure section.
  std::vector<std::unique_ptr<CChange>> m_StructureChanges;
};

}  // namespace tarvex
