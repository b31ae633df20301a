#pragma once
// One ALSA PCM stream in interleaved read/write access, opened non-blocking, for the device
// layers above it: open with a PCM format, write or read frames with under- and overrun recovery,
// and the position queries they need.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/audio/WaveFormat.h"

typedef struct _snd_pcm snd_pcm_t;

namespace tarvex {

class TAlsaPcm {
 public:
  TAlsaPcm() = default;
  TAlsaPcm(const TAlsaPcm&) = delete;
  TAlsaPcm& operator=(const TAlsaPcm&) = delete;
  ~TAlsaPcm() { Close(); }

  // Opens the PCM `name` for capture or playback in the given format with a ring of about
  // `periods` periods of about periodMs (the device may choose fewer). Returns 0 or a negative
  // errno.
  int Open(const std::string& name, bool capture, const TWaveFormat& format, unsigned periodMs,
           unsigned periods);
  void Close();
  bool IsOpen() const { return m_pPcm != nullptr; }

  // Frames written or read (0 when the stream has no room or no data now), or a negative errno.
  // An under- or overrun is counted and recovered from; it is not an error.
  long Write(const void* data, unsigned long frames);
  long Read(void* data, unsigned long frames);
  // Frames that can be written or read now, or a negative errno (after recovery, 0).
  long Avail();
  // Frames written but not yet played (playback); 0 on error.
  long Delay();
  // Waits up to ms milliseconds until the stream can be written or read.
  void Wait(int ms);
  // Starts a capture stream; playback starts itself when its ring is full.
  int Start();
  // Stops at once, dropping what is queued, and prepares the stream for a new start.
  void Drop();
  // The stream's server died (its device fell silent with buffers queued). From here on the
  // stream is never dropped or closed: ALSA's JACK plug-in crashes inside libjack when it stops a
  // client whose server is gone. Close only lets go of it. Any thread.
  void MarkDead() { m_bDead.store(true, std::memory_order_release); }
  bool IsDead() const { return m_bDead.load(std::memory_order_acquire); }

  unsigned long BufferFrames() const { return m_BufferFrames; }
  unsigned FrameBytes() const { return m_FrameBytes; }
  // Under- and overruns since the open. Any thread.
  unsigned long Xruns() const { return m_Xruns.load(std::memory_order_relaxed); }

 private:
  int Recover(int err);

  snd_pcm_t* m_pPcm = nullptr;
  bool m_bCapture = false;
  unsigned m_FrameBytes = 0;
  unsigned long m_BufferFrames = 0;
  std::atomic<unsigned long> m_Xruns{0};
  std::atomic<bool> m_bDead{false};
};

// Opening a JACK-backed PCM must never launch a JACK server as a side effect: sets
// JACK_NO_START_SERVER unless the user set it, and keeps ALSA's error lines off standard error
// (a failed open reports through its device). Called before every open.
void PrepareAlsaOpen();

// The ALSA sample format name for 8, 16 or 24 bits per sample; 0 bits or others: nullptr.
const char* AlsaFormatName(unsigned bits);

}  // namespace tarvex
