#include "devices/CFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace tarvex {

void CPcmFormat::Decode(const std::uint8_t* b) {
  auto u16 = [b](int i) { return static_cast<std::uint16_t>(b[i] | b[i + 1] << 8); };
  auto u32 = [b](int i) {
    return static_cast<std::uint32_t>(b[i]) | static_cast<std::uint32_t>(b[i + 1]) << 8 |
           static_cast<std::uint32_t>(b[i + 2]) << 16 | static_cast<std::uint32_t>(b[i + 3]) << 24;
  };
  wFormatTag = u16(0);
  nChannels = u16(2);
  nSamplesPerSec = u32(4);
  nAvgBytesPerSec = u32(8);
  nBlockAlign = u16(12);
  wBitsPerSample = u16(14);
}

void CPcmFormat::Encode(std::uint8_t* b) const {
  auto u16 = [b](int i, std::uint16_t v) {
    b[i] = static_cast<std::uint8_t>(v);
    b[i + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto u32 = [b](int i, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  u16(0, wFormatTag);
  u16(2, nChannels);
  u32(4, nSamplesPerSec);
  u32(8, nAvgBytesPerSec);
  u16(12, nBlockAlign);
  u16(14, wBitsPerSample);
}

CFile::CFile(bool readMode) : m_bReadMode(readMode) {}

CFile::~CFile() {
  if (m_hFile) Close();
}

bool CFile::SetFileName(std::string_view name) {
  const bool fits = name.size() < kFileNameLength && name.find('\0') == std::string_view::npos;
  const std::size_t length = fits ? name.size() : 0;
  std::memcpy(m_FileName, name.data(), length);
  m_FileName[length] = '\0';
  return fits;
}

void CFile::SwapOpenFile(CFile& other) {
  std::swap(m_ErrorText, other.m_ErrorText);
  std::swap(m_BytesPerSample, other.m_BytesPerSample);
  std::swap(m_Offset8, other.m_Offset8);
  std::swap(m_Format, other.m_Format);
  std::swap(m_ChunkState, other.m_ChunkState);
  std::swap(m_Info, other.m_Info);
  std::swap(m_hFile, other.m_hFile);
  std::swap(m_RiffChunk, other.m_RiffChunk);
  std::swap(m_SubChunk, other.m_SubChunk);
  std::swap(m_FileName, other.m_FileName);
  const std::uint32_t length = DataLength();
  SetDataLength(other.DataLength());
  other.SetDataLength(length);
  const std::uint32_t position = Position();
  SetPosition(other.Position());
  other.SetPosition(position);
  SetFastFrames(0);
  other.SetFastFrames(0);
}

std::string CFile::Open() {
  SetFastFrames(0);
  if (m_FileName[0] == '\0') return "No file selected.";
  SetPosition(0);
  m_ErrorText.clear();
  m_Info = MMIOINFO{};
  m_OpenErrno = 0;
  m_hFile = mmioOpen(m_FileName, &m_Info, m_OpenFlags);
  if (!m_hFile) {
    m_OpenErrno = errno;
    m_ErrorText = "Cannot open file.\n" + MmioErrorText(m_Info.wErrorRet);
  } else if (EnterFormatChunk().empty() && EnterChunk(kData).empty()) {
    if (mmioSetBuffer(m_hFile, nullptr, kBufferSize, 0) != MMSYSERR_NOERROR ||
        (!m_bReadMode && mmioSetWriteBehind(m_hFile, kWriteBehindBlocks) != MMSYSERR_NOERROR)) {
      m_ErrorText = "Cannot set buffer";
    } else {
      // A recording the disk stops keeps sizes that match its frames while it stays open. Set
      // before the first block goes to the disk writer, which reads them when a write fails.
      if (!m_bReadMode)
        mmioSetFailureSizes(m_hFile, m_RiffChunk.dwDataOffset - 4, m_SubChunk.dwDataOffset - 4,
                            m_Format.nChannels * (m_Format.wBitsPerSample / 8));
      MMRESULT r = mmioAdvance(m_hFile, &m_Info, m_AdvanceFlags);
      if (r == MMSYSERR_NOERROR) r = mmioGetInfo(m_hFile, &m_Info, 0);
      if (r != MMSYSERR_NOERROR) m_ErrorText = MmioErrorText(r);
    }
  }
  if (m_hFile && !m_ErrorText.empty()) {
    m_OpenErrno = mmioLastWriteErrno(m_hFile);
    Close();
  }
  return m_ErrorText;
}

std::string CFile::EnterFormatChunk() {
  if (EnterChunk(kFmt).empty() && TransferFormat().empty())
    m_Offset8 = m_Format.wBitsPerSample == 8 ? 128 : 0;
  return m_ErrorText;
}

std::string CFile::EnterRiffChunk() {
  std::string reason;
  switch (m_ChunkState) {
    case kNone:
      m_RiffChunk.fccType = mmioStringToFOURCC("WAVE");
      reason = EnterRiff();
      if (reason.empty()) m_ChunkState = kRiff;
      break;
    case kRiff:
      break;
    case kFmt:
    case kData:
      m_ChunkState = kRiff;
      reason = MmioErrorText(mmioAscend(m_hFile, &m_SubChunk, 0));
      break;
    default:
      reason = "Invalid type of chunk";
  }
  if (!reason.empty()) m_ErrorText = "Error accessing Wav chunk.\n" + reason;
  return m_ErrorText;
}

std::string CFile::EnterChunk(int target) {
  SetFastFrames(0);
  if (target == m_ChunkState) return m_ErrorText;
  const char* id = target == kFmt ? "fmt " : target == kData ? "data" : nullptr;
  if (!id) {
    m_ErrorText = "Wrong parameter. ";
    return m_ErrorText;
  }
  std::string reason;
  if (m_ChunkState == kNone) {
    std::string text = EnterRiffChunk();
    if (!text.empty()) return text;
  } else if (m_ChunkState == kFmt || m_ChunkState == kData) {
    m_ChunkState = kRiff;
    reason = MmioErrorText(mmioAscend(m_hFile, &m_SubChunk, 0));
  }
  if (reason.empty()) {
    m_SubChunk.ckid = mmioStringToFOURCC(id);
    reason = EnterSubChunk();
    if (reason.empty()) {
      m_ChunkState = target;
      if (target == kData) SetDataLength(m_bReadMode ? WholeFrames(m_SubChunk.cksize) : m_SubChunk.cksize);
    }
  }
  if (!reason.empty()) m_ErrorText = "Cannot access " + std::string(id) + " chunk. \n" + reason;
  return m_ErrorText;
}

std::uint32_t CFile::WholeFrames(std::uint32_t bytes) const {
  const std::uint32_t frame = std::uint32_t{m_Format.nChannels} * (m_Format.wBitsPerSample / 8u);
  return frame == 0 ? bytes : bytes - bytes % frame;
}

std::string CFile::Seek(std::uint32_t position) {
  SetFastFrames(0);
  std::string reason = EnterChunk(kData);
  // A reader's buffer holds nothing to write out, and keeping it lets a rewind inside it cost
  // no file access.
  if (reason.empty() && !m_bReadMode)
    reason = MmioErrorText(mmioAdvance(m_hFile, &m_Info, m_AdvanceFlags));
  if (reason.empty() &&
      mmioSeek(m_hFile, m_SubChunk.dwDataOffset + static_cast<std::int64_t>(position), SEEK_SET) == -1)
    reason = "Cannot seek data. \n";
  if (reason.empty()) reason = MmioErrorText(mmioGetInfo(m_hFile, &m_Info, 0));
  if (reason.empty() && m_bReadMode) reason = MmioErrorText(mmioAdvance(m_hFile, &m_Info, m_AdvanceFlags));
  if (!reason.empty()) return "Cannot go to new position. \n" + reason;
  SetPosition(position);
  return "";
}

std::string CFile::Close() {
  SetFastFrames(0);
  if (m_ChunkState == kNone && !m_hFile) return "";
  std::string text;
  if (m_hFile) {
    // Only the chunks actually entered are left: a stale chunk record must not be written.
    if (m_ChunkState == kFmt || m_ChunkState == kData) mmioAscend(m_hFile, &m_SubChunk, 0);
    if (m_ChunkState != kNone) mmioAscend(m_hFile, &m_RiffChunk, 0);
    const MMRESULT r = mmioClose(m_hFile, 0);
    if (r != MMSYSERR_NOERROR) text = "Error closing file. \n" + MmioErrorText(r);
  }
  m_ChunkState = kNone;
  m_Info = MMIOINFO{};
  m_hFile = nullptr;
  return text;
}

void CFile::SetPaused(bool paused) { m_bPaused.store(paused, std::memory_order_release); }

std::string CFile::MmioErrorText(MMRESULT code) {
  switch (code) {
    case MMSYSERR_NOERROR: return "";
    case MMIOERR_OUTOFMEMORY:
      return "MMIOERR_OUTOFMEMORY \nThere was not enough memory to expand a memory file for further "
             "writing.";
    case MMIOERR_CANNOTREAD: return "MMIOERR_CANNOTREAD \nAn error occurred while refilling the buffer.";
    case MMIOERR_CANNOTWRITE:
      return "MMIOERR_CANNOTWRITE \nThe contents of the buffer could not be written to disk.";
    case MMIOERR_CANNOTSEEK:
      return "MMIOERR_CANNOTSEEK \nThere was an error while seeking to the end of the chunk.";
    case MMIOERR_CANNOTEXPAND: return "MMIOERR_CANNOTEXPAND \nThe specified memory file cannot be expanded.";
    case MMIOERR_CHUNKNOTFOUND: return "MMIOERR_CHUNKNOTFOUND \nFile is invalid or corrupted.";
    case MMIOERR_UNBUFFERED: return "MMIOERR_UNBUFFERED \nThe specified file is not opened for buffered I/O.";
    case MMIOERR_PATHNOTFOUND: return "MMIOERR_PATHNOTFOUND \nThe directory specification is incorrect.";
    case MMIOERR_ACCESSDENIED: return "MMIOERR_ACCESSDENIED \nThe file is protected and cannot be opened.";
    case MMIOERR_SHARINGVIOLATION:
      return "MMIOERR_SHARINGVIOLATION \nThe file is being used by another application and is "
             "unavailable.";
    case MMIOERR_NETWORKERROR:
      return "MMIOERR_NETWORKERROR \nThe network is not responding to the request to open a remote "
             "file.";
    case MMIOERR_TOOMANYOPENFILES:
      return "MMIOERR_TOOMANYOPENFILES \nThe number of files simultaneously open is at a maximum "
             "level. The system has run out of available file handles.";
    case MMIOERR_INVALIDFILE: return "MMIOERR_INVALIDFILE \nAn open-file failure condition occurred.";
    default: return std::to_string(code);
  }
}

}  // namespace tarvex
