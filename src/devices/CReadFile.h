#pragma once
// Reads a PCM WAV file (8, 16 or 24 bits, mono or stereo) one frame at a time as floats of
// nominal range -1 to +1, with looping and pausing; also the format probe of files to be used.

#include "devices/CFile.h"

namespace tarvex {

class CReadFile : public CFile {
 public:
  static constexpr std::uint32_t kMaxSampleRate = 100000;

  CReadFile();
  ~CReadFile() override;

  // Replaces the current file by the named one; "" closes and leaves the reader without a file.
  // Owner's thread.
  std::string Open(const std::string& name);
  std::string ReadFormat();
  // "" when the format is supported, else every problem found (bits, channels, rate).
  std::string ValidateFormat() const;

  // The next frame, left then right (a mono sample on both); copied to pair when given.
  // Audio path: no allocation, file access only to refill the buffer or rewind.
  const float* ReadFrame(float* pair = nullptr);
  float ReadSample();
  // The signed 24-bit value of a sample whose most significant byte is in bits 16 to 23.
  int DecodeSample(std::uint32_t word) const;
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
  float SampleAt(const std::uint8_t* p) const;
  // One counted frame of the format, straight from the buffer.
  template <int Bytes, int Channels>
  void ReadFast(float& left, float& right);
  // Sets m_FastFrames and m_FastFormat after a frame read by ReadWholeFrame.
  void CountFastFrames();
  // Reads the next frame in one go when it and a whole sample after it lie inside the data and
  // the buffer; false (nothing read) otherwise.
  bool ReadWholeFrame(float& left, float& right);

  bool m_bSupported = false;  // the format passed validation when it was read
};

}  // namespace tarvex
