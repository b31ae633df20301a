#include "chart/CChartFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace tarvex {

namespace {
// A file writer sends its buffer to the file whenever it holds this much.
constexpr std::size_t kFlushSize = 64 * 1024;
}  // namespace

CChartFileWriter::~CChartFileWriter() {
  if (m_Fd >= 0) ::close(m_Fd);
}

bool CChartFileWriter::Open(const std::string& path) {
  if (m_Fd >= 0) ::close(m_Fd);
  m_Buffer.clear();
  m_ErrorText.clear();
  m_Path = path;
  m_Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (m_Fd < 0) {
    Fail("Cannot create the file " + path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

bool CChartFileWriter::Close() {
  if (m_Fd < 0) return !Failed();
  Flush();
  if (!Failed() && ::fsync(m_Fd) != 0 && errno != EINVAL)
    Fail("Cannot write the file " + m_Path + ": " + std::strerror(errno));
  if (::close(m_Fd) != 0) Fail("Cannot close the file " + m_Path + ": " + std::strerror(errno));
  m_Fd = -1;
  return !Failed();
}

void CChartFileWriter::Flush() {
  if (m_Fd < 0 || Failed()) return;
  std::size_t done = 0;
  while (done < m_Buffer.size()) {
    const ssize_t n = ::write(m_Fd, m_Buffer.data() + done, m_Buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail("Cannot write the file " + m_Path + ": " + std::strerror(n < 0 ? errno : ENOSPC));
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  m_Buffer.clear();
}

void CChartFileWriter::Fail(const std::string& text) {
  if (m_ErrorText.empty()) m_ErrorText = text.empty() ? "Cannot write the chart file." : text;
}

void CChartFileWriter::WriteByte(std::uint8_t value) { WriteBytes(&value, 1); }

void CChartFileWriter::WriteBytes(const void* data, std::size_t size) {
  if (Failed() || size == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  m_Buffer.insert(m_Buffer.end(), bytes, bytes + size);
  if (m_Fd >= 0 && m_Buffer.size() >= kFlushSize) Flush();
}

void CChartFileWriter::WriteU16(std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                 static_cast<std::uint8_t>(value >> 8)};
  WriteBytes(bytes, 2);
}

void CChartFileWriter::WriteU32(std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  WriteBytes(bytes, 4);
}

void CChartFileWriter::WriteFloat(float value) { WriteU32(std::bit_cast<std::uint32_t>(value)); }

void CChartFileWriter::WriteVarLen(std::uint32_t value) {
  std::uint8_t bytes[kMaxVarLenBytes];
  WriteBytes(bytes, EncodeVarLen(value, bytes));
}

void CChartFileWriter::WritePosition(std::int32_t position) {
  WriteVarLen(position == -1 ? kNoPosition : static_cast<std::uint32_t>(position));
}

void CChartFileWriter::WriteLocationFields(const CLocation& location, std::uint8_t mask) {
  if (mask & kMaskGroup) WriteVarLen(location.m_Group);
  if (mask & kMaskSubGroupSeries) {
    WriteVarLen(location.m_SubGroup);
    WriteVarLen(location.m_Series);
  }
  if (mask & kMaskIndex) WriteVarLen(location.m_Index);
  if (mask & kMaskConnector) WriteVarLen(location.m_Connector);
}

void CChartFileWriter::WriteLocationDelta(const CLocation& location) {
  const std::uint8_t mask = DiffFromPrevious(location).Mask();
  m_State.m_PrevLocation = location;
  WriteByte(mask);
  WriteLocationFields(location, mask);
}

}  // namespace tarvex
