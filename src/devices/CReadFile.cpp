#include "devices/CReadFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace tarvex {

CReadFile::CReadFile() : CFile(true) {
  m_OpenFlags = MMIO_ALLOCBUF | MMIO_READ;
  m_AdvanceFlags = MMIO_READ;
  Open("");
}

CReadFile::~CReadFile() {
  if (m_hFile) Close();
}

std::string CReadFile::Open(const std::string& name) {
  SetDataLength(0);
  const bool fits = SetFileName(name);
  if (m_hFile || m_ChunkState != kNone) Close();
  m_Format.wBitsPerSample = 0;
  m_Format.wFormatTag = 0;
  m_Format.nSamplesPerSec = 0;
  m_bSupported = false;
  if (!fits) return "File name is too long.";
  if (name.empty()) return "";
  return CFile::Open();
}

void CReadFile::TakeOver(CReadFile& other) {
  SwapOpenFile(other);
  std::swap(m_bSupported, other.m_bSupported);
}

std::unique_ptr<CPrepared> CReadFile::OpenPrepared(const char* name, int) {
  auto prepared = std::make_unique<CPreparedReader>();
  CReadFile& reader = prepared->m_Reader;
  std::string reason = reader.Open(name);
  if (reason.empty()) reason = reader.ValidateFormat();
  prepared->m_Error = reason;
  return prepared;
}

std::string CReadFile::ReadFormat() {
  std::uint8_t raw[CPcmFormat::kSize] = {};
  // Never read past the chunk: a short "fmt " chunk gives a short format block.
  const long want = std::min<long>(CPcmFormat::kSize, m_SubChunk.cksize);
  const long got = mmioRead(m_hFile, raw, want);
  if (got < CPcmFormat::kSize) m_ErrorText = "Cannot read format. ";
  m_Format.Decode(raw);
  // The bit depth follows the average byte rate, not the bits field; 64-bit arithmetic, and a
  // result too large for the field saturates so that validation refuses it.
  const std::uint64_t perSecond = std::uint64_t{m_Format.nChannels} * m_Format.nSamplesPerSec;
  if (perSecond != 0) {
    const std::uint64_t bits = m_Format.nAvgBytesPerSec / perSecond * 8;
    m_Format.wBitsPerSample = static_cast<std::uint16_t>(std::min<std::uint64_t>(bits, 0xFFFF));
  }
  m_bSupported = m_ErrorText.empty() && ValidateFormat().empty();
  return m_ErrorText;
}

std::string CReadFile::ValidateFormat() const {
  if (m_Format.wFormatTag != 1) return "File does not have PCM format.";
  std::string text;
  const int bits = m_Format.wBitsPerSample;
  if (bits == 0) text = "Number of bits cannot be zero.";
  else if (bits != 8 && bits != 16 && bits != 24) text = "\nFile format must be either 8, 16 or 24 bits.";
  else if (!BlockFitsTheByteRate())
    text = "\nFile format must be either 8, 16 or 24 bits.";
  if (m_Format.nChannels == 0) text += "\nNumber of channels cannot be zero.";
  else if (m_Format.nChannels > 2) text += "\nFile format must be either one channel or 2 channels.";
  if (m_Format.nSamplesPerSec == 0) text += "\nSample rate of file cannot be zero.";
  else if (m_Format.nSamplesPerSec > kMaxSampleRate)
    text += "\nSample rate of file cannot be greater than 100000.";
  return text;
}

// The samples are read by the average byte rate's depth; the bits field is not used, so a 12-bit
// file in 2-byte containers plays as 16 bits. A block alignment of another width (a byte rate
// that counts 1.5 bytes a sample, say) would read the samples out of step.
bool CReadFile::BlockFitsTheByteRate() const {
  const int channels = m_Format.nChannels;
  if (channels != 1 && channels != 2) return true;  // refused for its channels
  return m_Format.nBlockAlign == channels * (m_Format.wBitsPerSample / 8);
}

const float* CReadFile::ReadFrameChecked(float* pair) {
  float left = 0.0f;
  float right = 0.0f;
  SetFastFrames(0);
  if (ReadWholeFrame(left, right)) {
    CountFastFrames();
  } else {
    left = ReadSample();
    right = m_Format.nChannels == 1 ? left : ReadSample();
  }
  m_Frame[0] = left;
  m_Frame[1] = right;
  if (pair) {
    pair[0] = left;
    pair[1] = right;
  }
  return m_Frame;
}

// The frames after the one just read that ReadWholeFrame would read too: each with a whole sample
// after it inside the data and the buffer.
void CReadFile::CountFastFrames() {
  const auto bytes = static_cast<std::int64_t>(m_BytesPerSample);
  const std::int64_t frame = bytes * m_Format.nChannels;
  const std::int64_t inData = std::int64_t{DataLength()} - Position() - bytes;
  const std::int64_t inBuffer = (m_Info.pchEndRead - m_Info.pchNext) - bytes;
  const std::int64_t frames = std::min(inData, inBuffer) / frame;
  SetFastFrames(frames > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(frames, INT32_MAX)) : 0);
  m_FastFormat = FastFormatOf(static_cast<int>(bytes), m_Format.nChannels);
}

// Nearly every frame of a file lies well inside the data and the buffer: reading it sample by
// sample would find no end, refill or rewind, so the per-sample checks are done once for the
// frame with the same result.
bool CReadFile::ReadWholeFrame(float& left, float& right) {
  const int channels = m_Format.nChannels;
  const int bytes = m_Format.wBitsPerSample / 8;
  if (!m_bSupported || bytes < 1 || (channels != 1 && channels != 2) ||
      m_bPaused.load(std::memory_order_acquire) || m_FileName[0] == '\0' ||
      m_Format.nSamplesPerSec == 0 || !InDataChunk())
    return false;
  const std::uint32_t position = Position();
  const int frameBytes = channels * bytes;
  if (std::uint64_t{position} + static_cast<std::uint64_t>(frameBytes + bytes) > DataLength() ||
      m_Info.pchEndRead - m_Info.pchNext < frameBytes + bytes)
    return false;
  m_BytesPerSample = bytes;
  left = SampleAt(m_Info.pchNext, bytes);
  right = channels == 1 ? left : SampleAt(m_Info.pchNext + bytes, bytes);
  m_Info.pchNext += frameBytes;
  SetPosition(position + static_cast<std::uint32_t>(frameBytes));
  return true;
}

float CReadFile::ReadSample() {
  SetFastFrames(0);
  if (m_bPaused.load(std::memory_order_acquire) || m_FileName[0] == '\0' ||
      m_Format.nSamplesPerSec == 0 || Position() >= DataLength() || !InDataChunk())
    return 0.0f;
  // A format the validation refuses is never read.
  if (!m_bSupported) return 0.0f;
  m_BytesPerSample = m_Format.wBitsPerSample / 8;
  const int bytes = m_BytesPerSample;
  if (!WholeSampleLeft(Position())) {
    // The data or the file holds less than one more whole sample: the data ends here.
    SetPosition(DataLength());
    return 0.0f;
  }
  const float value = SampleAt(m_Info.pchNext, bytes);
  m_Info.pchNext += bytes;
  if (m_Info.pchNext >= m_Info.pchEndRead && Position() + bytes < DataLength())
    mmioAdvance(m_hFile, &m_Info, MMIO_READ);
  // The sample that reaches the end of the data is returned too (the position stays at the end):
  // a copy of the file keeps its last sample.
  Advance();
  return value;
}

float CReadFile::SampleAt(const std::uint8_t* p, int bytes) const {
  std::uint32_t word = 0;
  for (int i = 0; i < bytes; ++i) word |= std::uint32_t{p[i]} << (8 * (i + 3 - bytes));
  return static_cast<float>(DecodeSample(word)) * (1.0f / kSampleScale);  // exact: a power of two
}

bool CReadFile::WholeSampleLeft(std::uint32_t position) const {
  const auto bytes = static_cast<std::uint32_t>(m_BytesPerSample);
  return std::uint64_t{position} + bytes <= DataLength() && m_Info.pchEndRead - m_Info.pchNext >= m_BytesPerSample;
}

bool CReadFile::Advance() {
  const std::uint32_t position = Position() + static_cast<std::uint32_t>(m_BytesPerSample);
  SetPosition(position);
  if (WholeSampleLeft(position)) return false;
  if (m_bLoop.load(std::memory_order_acquire)) {
    Seek(0);
    return false;
  }
  SetPosition(DataLength());
  return true;
}

void CReadFile::SkipBytes(int n) {
  SetFastFrames(0);
  if (!InDataChunk() || n <= 0) return;
  const auto available = static_cast<int>(std::max<std::ptrdiff_t>(m_Info.pchEndRead - m_Info.pchNext, 0));
  m_Info.pchNext += std::min(n, available);
  const std::uint32_t position = Position() + static_cast<std::uint32_t>(n);
  SetPosition(position);
  if (m_Info.pchNext >= m_Info.pchEndRead && position < DataLength()) mmioAdvance(m_hFile, &m_Info, MMIO_READ);
  if (position >= DataLength() || m_Info.pchNext >= m_Info.pchEndRead) Seek(0);
}

std::string CReadFile::EnterSubChunk() {
  return MmioErrorText(mmioDescend(m_hFile, &m_SubChunk, &m_RiffChunk, MMIO_FINDCHUNK));
}

std::string CReadFile::EnterRiff() {
  return MmioErrorText(mmioDescend(m_hFile, &m_RiffChunk, nullptr, MMIO_FINDRIFF));
}

}  // namespace tarvex
