#pragma once
// Common base of the WAV reader and writer: one RIFF/WAVE file with its PCM format, a small
// chunk state machine (none, RIFF, "fmt ", "data") and direct access to the file's buffer.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/mmio/Mmio.h"

namespace tarvex {

// The 16-byte PCM format block of a "fmt " chunk.
struct CPcmFormat {
  static constexpr int kSize = 16;
  std::uint16_t wFormatTag = 0;
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;
  std::uint32_t nAvgBytesPerSec = 0;
  std::uint16_t nBlockAlign = 0;
  std::uint16_t wBitsPerSample = 0;

  void Decode(const std::uint8_t* bytes);
  void Encode(std::uint8_t* bytes) const;
};

class CFile {
 public:
  enum ChunkState : int { kNone, kRiff, kFmt, kData };
  static constexpr long kBufferSize = 18000;
  // A writer's full buffers waiting for the disk writer: about two seconds of 24-bit stereo at
  // 48 kHz before frames are dropped.
  static constexpr int kWriteBehindBlocks = 32;
  static constexpr std::size_t kFileNameLength = 256;  // with the terminator
  static constexpr float kSampleScale = 8388608.0f;    // a 24-bit full-scale value

  explicit CFile(bool readMode);
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  virtual ~CFile();

  // Opens the file named by m_FileName, positioned at the start of its sample data. "" on success.
  std::string Open();
  std::string EnterFormatChunk();
  std::string EnterRiffChunk();
  std::string EnterChunk(int target);
  // Moves to a byte position inside the data chunk. Only the returned text reports a failure.
  std::string Seek(std::uint32_t position);
  // Leaves every chunk (a writer's sizes are written) and closes.
  std::string Close();
  static std::string MmioErrorText(MMRESULT code);

  virtual std::string EnterSubChunk() = 0;
  virtual std::string EnterRiff() = 0;
  virtual std::string TransferFormat() = 0;
  virtual void SetPaused(bool paused);

  // The display reads these from the GUI thread while the owner's thread moves them.
  std::uint32_t Position() const { return m_Position.load(std::memory_order_acquire); }
  std::uint32_t DataLength() const { return m_DataLength.load(std::memory_order_acquire); }
  bool IsOpen() const { return m_hFile != nullptr; }
  bool InDataChunk() const { return m_ChunkState == kData && m_hFile != nullptr; }
  const char* FileName() const { return m_FileName; }

  const bool m_bReadMode;
  std::atomic<bool> m_bLoop{false};
  std::atomic<bool> m_bPaused{false};
  std::string m_ErrorText;
  int m_BytesPerSample = 0;
  int m_Offset8 = 0;  // 128 for 8-bit files, whose samples are unsigned
  CPcmFormat m_Format;
  std::uint32_t m_OpenFlags = 0;
  std::uint32_t m_AdvanceFlags = 0;
  int m_ChunkState = kNone;
  MMIOINFO m_Info{};
  // The system's reason when the last Open failed: the refused open's, or the failed write's of
  // a new file's header; 0 when there was none.
  int m_OpenErrno = 0;

 protected:
  // Exchanges the open file with other's: handle, buffer state, chunks, format, name, position
  // and length (not the pause and loop flags). The owner's thread, other not in use.
  void SwapOpenFile(CFile& other);
  // Stores name, or returns false (and stores "") when it does not fit the name field. Allocates
  // nothing (the engine starts files with it).
  bool SetFileName(std::string_view name);
  void SetPosition(std::uint32_t position) { m_Position.store(position, std::memory_order_release); }
  void SetDataLength(std::uint32_t length) { m_DataLength.store(length, std::memory_order_release); }
  // Bytes rounded down to whole frames of the format. A reader's data ends on a whole frame: a
  // data chunk that ends inside one (a damaged or cut-off file) would otherwise swap the channels
  // at every loop, and a copy block by block would read past the chunk.
  std::uint32_t WholeFrames(std::uint32_t bytes) const;

  // Frames the reader or writer may move straight through the buffer without the full checks:
  // whole frames left in the buffer and the data (or before the maximum length). Written only by
  // the thread that holds the file: the engine's while it records, a writer's copy or Finish
  // while its rearranging flag hands the file over (that flag's release and acquire order the
  // hand-over); relaxed loads and stores, so that the counted frames cost no locked operation.
  // Every path that moves the file, the chunk or the buffer sets it to 0.
  std::atomic<std::int32_t> m_FastFrames{0};
  std::int32_t FastFrames() const { return m_FastFrames.load(std::memory_order_relaxed); }
  void SetFastFrames(std::int32_t n) { m_FastFrames.store(n, std::memory_order_relaxed); }
  // The sample width and channel count of the counted frames, one code for each.
  enum FastFormat : int { kMono8, kStereo8, kMono16, kStereo16, kMono24, kStereo24 };
  static FastFormat FastFormatOf(int bytes, int channels) {
    return static_cast<FastFormat>((bytes - 1) * 2 + (channels - 1));
  }
  FastFormat m_FastFormat = kStereo16;
  // Calls fn.template operator()<bytes per sample, channels>() for the format.
  template <typename F>
  static void DispatchFast(FastFormat format, F&& fn) {
    switch (format) {
      case kMono8: fn.template operator()<1, 1>(); break;
      case kStereo8: fn.template operator()<1, 2>(); break;
      case kMono16: fn.template operator()<2, 1>(); break;
      case kStereo16: fn.template operator()<2, 2>(); break;
      case kMono24: fn.template operator()<3, 1>(); break;
      default: fn.template operator()<3, 2>(); break;
    }
  }
  HMMIO m_hFile = nullptr;
  MMCKINFO m_RiffChunk{};
  MMCKINFO m_SubChunk{};
  char m_FileName[kFileNameLength] = {};

 private:
  // The reader's end (the data chunk in whole frames); the writer's highest position.
  std::atomic<std::uint32_t> m_DataLength{0};
  std::atomic<std::uint32_t> m_Position{0};    // byte position inside the data chunk
};

}  // namespace tarvex
