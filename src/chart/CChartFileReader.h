#pragma once
// Reads one chart file, field by field, in sequence: the mirror of CChartFileWriter. Every read
// is checked against what remains of the file: a field cut off by the end of the file, or a
// variable-length integer of more than four bytes, refuses the file with EChartFileError
// ("Not a valid chart!"); nothing waits for bytes that will not come, and memory stays bounded
// by a small buffer whatever the file says. GUI thread (the owner of the reader).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chart/CChartFileStream.h"

namespace tarvex {

class CChartFileReader : public CChartFileStream {
 public:
  CChartFileReader() = default;
  explicit CChartFileReader(const CTextCoding& coding) : CChartFileStream(coding) {}
  // Reads a copy of bytes held in memory.
  explicit CChartFileReader(std::span<const std::uint8_t> bytes) { SetBytes(bytes); }
  CChartFileReader(std::span<const std::uint8_t> bytes, const CTextCoding& coding)
      : CChartFileStream(coding) {
    SetBytes(bytes);
  }
  ~CChartFileReader();
  CChartFileReader(const CChartFileReader&) = delete;
  CChartFileReader& operator=(const CChartFileReader&) = delete;

  // Reads from the file from now on; false, with ErrorText, when it cannot be opened.
  bool Open(const std::string& path);
  void Close();
  void SetBytes(std::span<const std::uint8_t> bytes);
  const std::string& ErrorText() const { return m_ErrorText; }

  // Bytes between the read position and the end of the file.
  std::uint64_t Remaining() const;
  bool AtEnd() const { return Remaining() == 0; }

  std::uint8_t ReadByte();
  void ReadBytes(void* data, std::size_t size);
  void Skip(std::uint64_t size);
  std::uint16_t ReadU16();
  std::uint32_t ReadU32();
  float ReadFloat();
  // One to four bytes; the result is below 2^28.
  std::uint32_t ReadVarLen();
  // As ReadVarLen, but 0 when the file has ended before its first byte (how the structure
  // section ends).
  std::uint32_t ReadVarLenOrZero();
  // A position of the modification list: 2000000 is -1.
  std::int32_t ReadPosition();
  // A count of things that each take at least one byte of the file: refused when larger than
  // what remains.
  std::uint32_t ReadCount();

  // The words that mask selects; the others, connector word included, are the previous
  // location's. The result becomes the previous location.
  CLocation ReadLocationRecord(std::uint8_t mask);
  // A location record: its mask byte, then ReadLocationRecord.
  CLocation ReadLocationDelta();

  // Counts memory that the objects read from the file will hold, and refuses the file once the
  // total passes the budget: a few bytes of file can ask for kilobytes of settings, and a
  // hostile file must not exhaust memory however long it is.
  void Allocate(std::uint64_t bytes);
  std::uint64_t m_MemoryBudget = kDefaultMemoryBudget;
  static constexpr std::uint64_t kDefaultMemoryBudget = 256ull << 20;

  // Refuses the file with text (default "Not a valid chart!").
  [[noreturn]] static void Refuse(const std::string& text = kNotAValidChart);

 private:
  void Require(std::uint64_t size) const;
  void Refill();

  const std::uint8_t* m_pData = nullptr;  // the current buffer, or the memory being read
  std::size_t m_Pos = 0;
  std::size_t m_Len = 0;
  std::unique_ptr<std::uint8_t[]> m_FileBuffer;
  std::vector<std::uint8_t> m_Memory;
  int m_Fd = -1;
  std::uint64_t m_FileSize = 0;
  std::uint64_t m_FileLoaded = 0;  // bytes of the file already in a buffer
  std::uint64_t m_Allocated = 0;
  std::string m_ErrorText;
};

// Reads a text field of count bytes (the text ends at the first zero) into the file's string
// table as the writer put it there, and gives its stored text: as read when not coded, else the
// referred entry or the text itself with its tokens expanded. A reference to an entry that does
// not exist refuses the file.
std::string DecodeSettingString(CChartFileReader& file, int count, bool coded);

}  // namespace tarvex
