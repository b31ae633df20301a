#pragma once
// The PCM format record the audio devices fill at every open, and the result codes of the audio
// layer, numbered as the device classes' error-text table expects them.

#include <cstdint>

#include "platform/kernel/MmResult.h"

namespace tarvex {

// Little-endian interleaved PCM: format tag 1, 8 (unsigned), 16 or 24 (packed) bits per sample.
struct TWaveFormat {
  std::uint16_t wFormatTag = 1;
  std::uint16_t nChannels = 2;
  std::uint32_t nSamplesPerSec = 44100;
  std::uint32_t nAvgBytesPerSec = 176400;
  std::uint16_t nBlockAlign = 4;
  std::uint16_t wBitsPerSample = 16;
  std::uint16_t cbSize = 0;
};

// Result codes of the callback-driven devices beyond the shared ones (0 is success).
enum : std::uint32_t {
  WAVERR_BADFORMAT = 32,
  WAVERR_STILLPLAYING = 33,
  WAVERR_UNPREPARED = 34,
};

// Result codes of the polled devices (0 is success), as 32-bit values.
enum : std::uint32_t {
  DS_OK = 0,
  DSERR_ALLOCATED = 0x8878000A,
  DSERR_INVALIDCALL = 0x88780032,
  DSERR_BADFORMAT = 0x88780064,
  DSERR_NODRIVER = 0x88780078,
  DSERR_BUFFERLOST = 0x88780096,
  DSERR_GENERIC = 0x80004005,
  DSERR_OUTOFMEMORY = 0x8007000E,
  DSERR_INVALIDPARAM = 0x80070057,
};

}  // namespace tarvex
