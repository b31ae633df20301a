#include "chart/CChartFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace tarvex {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}  // namespace

CChartFileReader::~CChartFileReader() { Close(); }

void CChartFileReader::Refuse(const std::string& text) { throw EChartFileError(text); }

bool CChartFileReader::Open(const std::string& path) {
  Close();
  m_ErrorText.clear();
  // Non-blocking: a FIFO named as the chart is refused below instead of blocking the open.
  m_Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (m_Fd < 0 || ::fstat(m_Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    m_ErrorText = "Cannot open the file " + path + ": " + std::strerror(m_Fd < 0 ? errno : EISDIR);
    Close();
    return false;
  }
  m_FileSize = static_cast<std::uint64_t>(st.st_size);
  m_FileLoaded = 0;
  m_FileBuffer = std::make_unique<std::uint8_t[]>(kBufferSize);
  m_pData = m_FileBuffer.get();
  m_Pos = m_Len = 0;
  return true;
}

void CChartFileReader::Close() {
  if (m_Fd >= 0) ::close(m_Fd);
  m_Memory.clear();
  m_Allocated = 0;
  m_Fd = -1;
  m_FileSize = m_FileLoaded = 0;
  m_pData = nullptr;
  m_Pos = m_Len = 0;
}

void CChartFileReader::SetBytes(std::span<const std::uint8_t> bytes) {
  Close();
  m_Memory.assign(bytes.begin(), bytes.end());
  m_pData = m_Memory.data();
  m_Len = m_Memory.size();
}

std::uint64_t CChartFileReader::Remaining() const {
  return (m_Len - m_Pos) + (m_FileSize - m_FileLoaded);
}

void CChartFileReader::Require(std::uint64_t size) const {
  if (size > Remaining()) Refuse();
}

void CChartFileReader::Refill() {
  if (m_Fd < 0 || m_FileLoaded >= m_FileSize) Refuse();
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, m_FileSize - m_FileLoaded));
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(m_Fd, m_FileBuffer.get() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Refuse();  // the file shrank or cannot be read
    got += static_cast<std::size_t>(n);
  }
  m_FileLoaded += got;
  m_pData = m_FileBuffer.get();
  m_Pos = 0;
  m_Len = got;
}

std::uint8_t CChartFileReader::ReadByte() {
  if (m_Pos == m_Len) Refill();
  return m_pData[m_Pos++];
}

void CChartFileReader::ReadBytes(void* data, std::size_t size) {
  Require(size);
  auto* out = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    if (m_Pos == m_Len) Refill();
    const std::size_t n = std::min(size, m_Len - m_Pos);
    std::memcpy(out, m_pData + m_Pos, n);
    m_Pos += n;
    out += n;
    size -= n;
  }
}

void CChartFileReader::Skip(std::uint64_t size) {
  Require(size);
  while (size > 0) {
    if (m_Pos == m_Len) Refill();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_Len - m_Pos));
    m_Pos += n;
    size -= n;
  }
}

std::uint16_t CChartFileReader::ReadU16() {
  std::uint8_t b[2];
  ReadBytes(b, 2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t CChartFileReader::ReadU32() {
  std::uint8_t b[4];
  ReadBytes(b, 4);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

float CChartFileReader::ReadFloat() { return std::bit_cast<float>(ReadU32()); }

std::uint32_t CChartFileReader::ReadVarLen() {
  std::uint32_t value = 0;
  for (int i = 0; i < kMaxVarLenBytes; ++i) {
    const std::uint8_t b = ReadByte();
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return value;
  }
  Refuse();  // a writer never makes more than four bytes
}

std::uint32_t CChartFileReader::ReadVarLenOrZero() { return AtEnd() ? 0 : ReadVarLen(); }

std::int32_t CChartFileReader::ReadPosition() {
  const std::uint32_t v = ReadVarLen();
  return v == kNoPosition ? -1 : static_cast<std::int32_t>(v);
}

void CChartFileReader::Allocate(std::uint64_t bytes) {
  m_Allocated += bytes;
  if (m_Allocated > m_MemoryBudget) Refuse();
}

std::uint32_t CChartFileReader::ReadCount() {
  const std::uint32_t n = ReadVarLen();
  Require(n);
  return n;
}

CLocation CChartFileReader::ReadLocationRecord(std::uint8_t mask) {
  CLocation l = m_State.m_PrevLocation;
  if (mask & kMaskGroup) l.m_Group = static_cast<std::uint16_t>(ReadVarLen());
  if (mask & kMaskSubGroupSeries) {
    l.m_SubGroup = static_cast<std::uint16_t>(ReadVarLen());
    l.m_Series = static_cast<std::uint16_t>(ReadVarLen());
  }
  if (mask & kMaskIndex) l.m_Index = static_cast<std::uint16_t>(ReadVarLen());
  if (mask & kMaskConnector) l.m_Connector = static_cast<std::uint16_t>(ReadVarLen());
  m_State.m_PrevLocation = l;
  return l;
}

CLocation CChartFileReader::ReadLocationDelta() { return ReadLocationRecord(ReadByte()); }

std::string DecodeSettingString(CChartFileReader& file, int count, bool coded) {
  if (count < 0 || static_cast<std::uint64_t>(count) > file.Remaining())
    CChartFileReader::Refuse();
  std::string field(static_cast<std::size_t>(count), '\0');
  file.ReadBytes(field.data(), field.size());
  CTextCoding& coding = file.Coding();
  AddAsRead(coding.Table(), field);
  std::string text = field.substr(0, field.find('\0'));
  if (!coded) return text;
  if (!text.empty() && text[0] == kTokenReference) {
    const int entry = text.size() > 1 ? static_cast<std::uint8_t>(text[1]) - 1 : -1;
    const std::string* referred = coding.Table().Entry(entry);
    if (referred == nullptr) CChartFileReader::Refuse();
    text = *referred;
  }
  return coding.ExpandSettingTokens(text);
}

}  // namespace tarvex
