#pragma once
// What the writer and the reader of one chart file share: the running delta state that every
// record is coded against (previous location and the last values of the setting-change fields),
// the file's text coding with its string table, and the variable-length integers.
//
// The state lives in the stream, so each file starts from the initial values and two files can
// never share it. GUI thread (or any one thread that owns the stream).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "chart/CLocation.h"
#include "chart/CTextCoding.h"

namespace tarvex {

// The refusal of a file (or of one of its texts) while it is read; what() is the message text,
// Caption() the message box's caption (empty for most refusals).
class EChartFileError : public std::runtime_error {
 public:
  explicit EChartFileError(const std::string& text, std::string caption = {})
      : std::runtime_error(text), m_Caption(std::move(caption)) {}
  const std::string& Caption() const { return m_Caption; }

 private:
  std::string m_Caption;
};

inline constexpr const char* kNotAValidChart = "Not a valid chart!";

// Variable-length integers carry the low 28 bits of a value, seven bits per byte, most
// significant group first, bit 0x80 on every byte but the last.
inline constexpr int kMaxVarLenBytes = 4;
inline constexpr std::uint32_t kVarLenMask = 0x0FFFFFFF;
// What a position of -1 (none) is written as.
inline constexpr std::uint32_t kNoPosition = 2000000;

// Writes value's bytes into buffer (at least kMaxVarLenBytes long); returns how many.
std::size_t EncodeVarLen(std::uint32_t value, std::uint8_t* buffer);

// The last values of the record fields that change records are coded against.
struct CChartDeltaState {
  CLocation m_PrevLocation{0, 0, 0, 0, 0};
  std::uint8_t m_LastClassCode = 1;
  std::int32_t m_LastSettingIndex = 0;
  std::int32_t m_LastFirstElement = 0;
  std::int32_t m_LastElementCount = 1;
  std::uint8_t m_LastCompType = 16;
  std::uint8_t m_LastPageIndex = 0;
};

// Which words of a location differ from the previous location.
struct CLocationDiff {
  bool group = false;
  bool subGroup = false;
  bool series = false;
  bool index = false;
  bool connector = false;
  // Word mask of a location record: 0x02 group, 0x04 sub-group and series, 0x08 index,
  // 0x10 connector word.
  std::uint8_t Mask() const;
};

// Location word-mask bits.
enum : std::uint8_t {
  kMaskGroup = 0x02, kMaskSubGroupSeries = 0x04, kMaskIndex = 0x08, kMaskConnector = 0x10,
  kMaskWords = 0x1E
};

class CChartFileStream {
 public:
  CChartFileStream() = default;
  explicit CChartFileStream(const CTextCoding& coding) : m_Coding(coding) {}

  CChartDeltaState& State() { return m_State; }
  const CChartDeltaState& State() const { return m_State; }
  CTextCoding& Coding() { return m_Coding; }
  const CTextCoding& Coding() const { return m_Coding; }

  // All five words 0: before the first change record, before the structure section and where
  // the structure section says.
  void ClearPreviousLocation() { m_State.m_PrevLocation = CLocation(0, 0, 0, 0, 0); }
  // The previous location and the last values to their initial values (a new file's state).
  void ResetDeltaState() { m_State = CChartDeltaState{}; }
  CLocationDiff DiffFromPrevious(const CLocation& location) const;

 protected:
  CChartDeltaState m_State;
  CTextCoding m_Coding;
};

}  // namespace tarvex
