#pragma once
// Reads a PCM WAV file (samples of 1, 2 or 3 bytes, mono or stereo) one frame at a time as floats of
// nominal range -1 to +1, with looping and pausing; also the format probe of files to be used.

#include <algorithm>
#include <memory>

#include "chart/COpener.h"
#include "chart/CRates.h"
#include "devices/CFile.h"

namespace tarvex {

class CReadFile : public CFile {
 public:
  static constexpr std::uint32_t kMaxSampleRate = CRates::kMaxRate;

  CReadFile();
  ~CReadFile() override;

  // Replaces the current file by the named one; "" closes and leaves the reader without a file.
  // Owner's thread.
  std::string Open(const std::string& name);
  // Takes over other's open file (and its format check); other gets this reader's, to be closed.
  // Owner's thread.
  void TakeOver(CReadFile& other);
  // The opener's work for a reader: a CPreparedReader with name open, or the reason it is not
  // (a format the reader cannot play included). Opener's worker.
  static std::unique_ptr<CPrepared> OpenPrepared(const char* name, int rate);
  std::string ReadFormat();
  // "" when the format is supported, else every problem found (bits, channels, rate); the bits
  // message also stands for a block alignment that is not one frame at the depth read.
  std::string ValidateFormat() const;

  // The next frame, left then right (a mono sample on both); copied to pair when given.
  // Audio path: no allocation, file access only to refill the buffer or rewind. Inline for the
  // frames counted after a fully checked one: inside them only the pause can change (from
  // another thread); everything else the checks look at moves only through paths that end the
  // count.
  const float* ReadFrame(float* pair = nullptr) {
    if (FastFrames() <= 0 || m_bPaused.load(std::memory_order_acquire)) return ReadFrameChecked(pair);
    SetFastFrames(FastFrames() - 1);
    DispatchFast(m_FastFormat, [this]<int B, int C>() { ReadFast<B, C>(); });
    if (pair) {
      pair[0] = m_Frame[0];
      pair[1] = m_Frame[1];
    }
    return m_Frame;
  }
  // The next frames into pairs (left, right per frame), as ReadFrame would read them one by one.
  // The pause and the format are looked at once per run of counted frames, not per frame; m_Frame
  // ends as the last frame. Audio path, as ReadFrame.
  void ReadFrames(float* pairs, int frames) {
    int i = 0;
    while (i < frames) {
      const int run = std::min(frames - i, FastFrames());
      if (run <= 0 || m_bPaused.load(std::memory_order_acquire)) {
        ReadFrameChecked(pairs + 2 * i);
        ++i;
        continue;
      }
      DispatchFast(m_FastFormat, [&]<int B, int C>() { ReadFastRun<B, C>(pairs + 2 * i, run); });
      i += run;
    }
  }
  float ReadSample();
  // The signed 24-bit value of a sample whose most significant byte is in bits 16 to 23.
  int DecodeSample(std::uint32_t word) const {
    word -= static_cast<std::uint32_t>(m_Offset8) * 65536u;
    if (word & 0x800000u) word |= 0xFF000000u;
    return static_cast<int>(word);
  }
  // Moves past the sample just read; true when the data has ended (loop off).
  bool Advance();
  // Moves the read position by n bytes that the caller took straight from the buffer; rewinds
  // at the end of the data whatever the loop field says.
  void SkipBytes(int n);

  std::string EnterSubChunk() override;
  std::string EnterRiff() override;
  std::string TransferFormat() override { return ReadFormat(); }

  float m_Frame[2] = {0.0f, 0.0f};

 private:
  // A whole sample lies at position inside the data, and in the buffer.
  bool WholeSampleLeft(std::uint32_t position) const;
  // The sample of the given width at p, as a float of nominal range -1 to +1.
  float SampleAt(const std::uint8_t* p, int bytes) const;
  template <int Bytes>
  float SampleAt(const std::uint8_t* p) const {
    std::uint32_t word = 0;
    for (int i = 0; i < Bytes; ++i) word |= std::uint32_t{p[i]} << (8 * (i + 3 - Bytes));
    return static_cast<float>(DecodeSample(word)) * (1.0f / kSampleScale);
  }
  // One counted frame of the format, straight from the buffer into m_Frame.
  template <int Bytes, int Channels>
  void ReadFast() {
    const std::uint8_t* p = m_Info.pchNext;
    m_Frame[0] = SampleAt<Bytes>(p);
    m_Frame[1] = Channels == 1 ? m_Frame[0] : SampleAt<Bytes>(p + Bytes);
    m_Info.pchNext += Bytes * Channels;
    SetPosition(Position() + static_cast<std::uint32_t>(Bytes * Channels));
  }
  // n counted frames of the format into pairs; the position is published once at the end.
  template <int Bytes, int Channels>
  void ReadFastRun(float* pairs, int n) {
    const std::uint8_t* p = m_Info.pchNext;
    for (int k = 0; k < n; ++k, p += Bytes * Channels) {
      const float left = SampleAt<Bytes>(p);
      pairs[2 * k] = left;
      pairs[2 * k + 1] = Channels == 1 ? left : SampleAt<Bytes>(p + Bytes);
    }
    SetFastFrames(FastFrames() - n);
    m_Frame[0] = pairs[2 * n - 2];
    m_Frame[1] = pairs[2 * n - 1];
    m_Info.pchNext += Bytes * Channels * n;
    SetPosition(Position() + static_cast<std::uint32_t>(Bytes * Channels * n));
  }
  // ReadFrame outside the counted frames: every check, then a new count.
  const float* ReadFrameChecked(float* pair);
  // The block alignment is one frame of the samples the average byte rate names (mono or stereo).
  bool BlockFitsTheByteRate() const;
  // Sets m_FastFrames and m_FastFormat after a frame read by ReadWholeFrame.
  void CountFastFrames();
  // Reads the next frame in one go when it and a whole sample after it lie inside the data and
  // the buffer; false (nothing read) otherwise.
  bool ReadWholeFrame(float& left, float& right);

  bool m_bSupported = false;  // the format passed validation when it was read
};

// A reader opened by the opener, waiting for the engine to take its file over.
class CPreparedReader final : public CPrepared {
 public:
  CReadFile m_Reader;
};

}  // namespace tarvex
