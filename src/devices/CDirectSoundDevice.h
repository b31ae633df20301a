#pragma once
// The polled sound-card device: one looping device buffer exactly as large as the ring (15
// blocks of 100 ms), so ring buffer i and device block i cover the same samples. It never calls
// back: the engine polls it once per cycle, compares the device cursor with the ring counters
// and copies whole blocks between the ring and the device buffer. The output keeps the engine
// eight blocks ahead and moves the play cursor when the lead is off by more than two blocks.

#include <atomic>
#include <string>

#include "devices/TAudioDeviceA_CPP.h"
#include "platform/audio/TSoundBuffer.h"

namespace tarvex {

class CDirectSoundDevice : public TAudioDeviceA_CPP {
 public:
  ~CDirectSoundDevice() override;
  bool IsPolled() const override { return true; }
  // Under- and overruns of the stream since the open. Engine thread.
  unsigned long Xruns() const { return m_Buffer.Xruns(); }
  // Reports the device dead when the engine has polled it for more than kWatchdogMs without its
  // stream moving (its server is gone). GUI thread.
  void Watchdog() override;

 protected:
  CDirectSoundDevice(bool isInput, std::uint32_t rate, std::uint8_t bits, std::uint8_t channels,
                     bool off, std::uint8_t deviceIndex);

  bool IsBufferDone(std::uint32_t index, bool peek) override;
  bool Start() override;
  void Stop() override;
  bool IsDeviceOpen() const override { return m_Buffer.IsCreated(); }
  void AbandonStream() override { m_Buffer.MarkDead(); }

  // Finds the device of the device index; a result code.
  std::uint32_t CreateInterface();
  // Creates the looping buffer in the device's format; a result code.
  std::uint32_t CreateBuffer();
  // Starts looping; a result code.
  std::uint32_t Play() { return m_Buffer.Play(); }
  void ReleaseBuffer() { m_Buffer.Release(); }
  void ReleaseInterface() { m_Pcm.clear(); }
  // The device block of the cursor in use (output: write cursor; input: read cursor).
  std::uint32_t GetCursorBlock(bool peek) override;
  std::uint32_t CursorBlock(std::uint32_t cursor) const {
    return cursor / static_cast<std::uint32_t>(m_BytesPerBuffer) % kBufferCount;
  }

  TSoundBuffer m_Buffer;
  std::string m_Pcm;  // the device found by CreateInterface; empty when none
  std::uint32_t m_PlayCursor = 0;
  std::uint32_t m_WriteCursor = 0;
  // Tick counts (ms) of the engine's last poll and of the last poll that found the stream moved.
  // Engine thread writes, the watchdog reads.
  std::atomic<std::uint32_t> m_LastPoll{0};
  std::atomic<std::uint32_t> m_LastProgress{0};
  std::uint32_t m_LastCursor = 0;  // engine thread
};

class CDS_Output final : public CDirectSoundDevice {
 public:
  CDS_Output(bool isInput, std::uint32_t rate, std::uint8_t bits, std::uint8_t channels, bool off,
             std::uint8_t deviceIndex)
      : CDirectSoundDevice(isInput, rate, bits, channels, off, deviceIndex) {}
  ~CDS_Output() override { Close(); }

  // Play-cursor moves of the drift correction since construction. Any thread.
  unsigned long Adjustments() const { return m_Adjustments.load(std::memory_order_relaxed); }

 protected:
  void BufferBoundary() override { SubmitFilled(); }
  void TransferBlock(std::uint32_t index) override;
  std::int32_t GetPositionLead() override;
  void AdjustPosition(std::int32_t buffers) override;
  void SubmitBuffer() override;

 private:
  std::atomic<unsigned long> m_Adjustments{0};
};

class CDS_Input final : public CDirectSoundDevice {
 public:
  CDS_Input(bool isInput, std::uint32_t rate, std::uint8_t bits, std::uint8_t channels, bool off,
            std::uint8_t deviceIndex)
      : CDirectSoundDevice(isInput, rate, bits, channels, off, deviceIndex) {}
  ~CDS_Input() override { Close(); }

 protected:
  void BufferBoundary() override;
  void TransferBlock(std::uint32_t index) override;
};

}  // namespace tarvex
