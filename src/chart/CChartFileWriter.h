#pragma once
// Writes one chart file, field by field, in sequence: fixed-width fields little-endian,
// variable-length integers, location records against the previous location. Writes into
// memory, or into a file opened with Open; every write and the close are checked, and the
// first failure is kept for the caller to report. GUI thread (the owner of the writer).

#include <cstdint>
#include <string>
#include <vector>

#include "chart/CChartFileStream.h"

namespace tarvex {

class CChartFileWriter : public CChartFileStream {
 public:
  CChartFileWriter() = default;
  explicit CChartFileWriter(const CTextCoding& coding) : CChartFileStream(coding) {}
  ~CChartFileWriter();
  CChartFileWriter(const CChartFileWriter&) = delete;
  CChartFileWriter& operator=(const CChartFileWriter&) = delete;

  // Creates (or empties) the file and writes into it from now on; false, with ErrorText, when
  // it cannot be created.
  bool Open(const std::string& path);
  // Writes what is buffered, flushes the file to disk and closes it; true when every write and
  // the close succeeded. Without a file, true unless a write failed.
  bool Close();

  void WriteByte(std::uint8_t value);
  void WriteBytes(const void* data, std::size_t size);
  void WriteU16(std::uint16_t value);
  void WriteU32(std::uint32_t value);
  void WriteFloat(float value);
  // The low 28 bits of value, one to four bytes.
  void WriteVarLen(std::uint32_t value);
  // A position of the modification list: -1 is written as 2000000.
  void WritePosition(std::int32_t position);

  // The words that mask selects (0x02 group, 0x04 sub-group and series, 0x08 index, 0x10
  // connector word), each as a variable-length integer.
  void WriteLocationFields(const CLocation& location, std::uint8_t mask);
  // A location record: the word mask against the previous location, then those words; the
  // location becomes the previous location.
  void WriteLocationDelta(const CLocation& location);

  // Marks the file as failed with a message (the first one is kept); nothing more is written.
  void Fail(const std::string& text);
  bool Failed() const { return !m_ErrorText.empty(); }
  const std::string& ErrorText() const { return m_ErrorText; }

  // Everything written so far, when writing into memory.
  const std::vector<std::uint8_t>& Bytes() const { return m_Buffer; }

 private:
  void Flush();

  std::vector<std::uint8_t> m_Buffer;
  std::string m_Path;
  int m_Fd = -1;
  std::string m_ErrorText;
};

}  // namespace tarvex
