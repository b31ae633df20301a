#pragma once
// A polled looping sound buffer over ALSA, for playback or capture: the caller writes or reads
// blocks of the loop through Lock and Unlock and asks for the play (or capture) and write (or
// read) cursors. The stream has no thread of its own: each cursor query moves audio between the
// loop and a non-blocking ALSA stream, so the owner must ask more often than its stream ring lasts (about 80 ms).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/AlsaPcm.h"
#include "platform/audio/WaveFormat.h"

namespace tarvex {

class TSoundBuffer {
 public:
  static constexpr unsigned kPeriodMs = 30;
  static constexpr unsigned kPeriods = 4;

  TSoundBuffer() = default;
  TSoundBuffer(const TSoundBuffer&) = delete;
  TSoundBuffer& operator=(const TSoundBuffer&) = delete;

  // The PCM name of device `deviceIndex` of the polled numbering (TAudioDeviceList::LoopDevices);
  // DSERR_NODRIVER when there is no such device.
  static std::uint32_t FindDevice(unsigned deviceIndex, bool capture, std::string& pcm);

  // Opens `pcm` in the format with a loop of bufferBytes (whole frames). DSERR_INVALIDPARAM for
  // a format the device refuses, DSERR_ALLOCATED when busy, DSERR_NODRIVER for a missing device.
  std::uint32_t Create(const std::string& pcm, bool capture, const TWaveFormat& format,
                       std::uint32_t bufferBytes);
  void Release();
  bool IsCreated() const { return m_Pcm.IsOpen(); }

  // Starts looping: playback plays the loop from its start, capture records into it.
  std::uint32_t Play();
  // Playback: the play cursor and the write cursor (everything before it is committed to the
  // stream). Capture: the capture cursor and the read cursor, both the end of the recorded data.
  // Moves audio between the loop and the stream first.
  std::uint32_t GetCurrentPosition(std::uint32_t* playOrCapture, std::uint32_t* writeOrRead);
  // Playback: moves the play cursor (skips or repeats audio).
  std::uint32_t SetCurrentPosition(std::uint32_t play);
  // The loop region [offset, offset + bytes), as up to two parts when it wraps.
  std::uint32_t Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
                     void** part2, std::uint32_t* bytes2);
  std::uint32_t Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2);
  // The loop memory is never lost; kept for callers that restore after a lost buffer.
  std::uint32_t Restore() { return DS_OK; }

  std::uint32_t BufferBytes() const { return static_cast<std::uint32_t>(m_Loop.size()); }
  unsigned long Xruns() const { return m_Pcm.Xruns(); }
  // The stream's server died: it is let go of, never stopped or closed (TAlsaPcm::MarkDead).
  void MarkDead() { m_Pcm.MarkDead(); }

 private:
  void Pump();
  std::uint32_t Wrap(std::int64_t pos) const;

  TAlsaPcm m_Pcm;
  bool m_bCapture = false;
  bool m_bPlaying = false;
  unsigned m_FrameBytes = 4;
  std::vector<char> m_Loop;
  std::uint32_t m_StreamPos = 0;  // loop offset of the next byte to move to or from the stream
};

// Maps an ALSA open error to the polled devices' result codes.
std::uint32_t SoundResultOf(int alsaError);

}  // namespace tarvex
