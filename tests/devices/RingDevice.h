#pragma once
// Test device over the audio device base whose driver side is a table of done flags.

#include <array>
#include <chrono>
#include <thread>

#include "devices/TAudioDeviceA_CPP.h"

namespace tarvex {

// Opens unless told to fail; counts starts, stops, boundaries and kicks.
class RingDevice final : public TAudioDeviceA_CPP {
 public:
  RingDevice(bool input, std::uint32_t rate, std::uint8_t bits, std::uint8_t channels, bool off = false)
      : TAudioDeviceA_CPP(input, rate, bits, channels, off, 0) {}
  ~RingDevice() override { Close(); }

  bool failStart = false;
  // An output whose boundaries submit and correct drift against `lead`.
  bool submitAtBoundary = false;
  std::int32_t lead = 8;
  // The buffer the engine starts writing in (a polled output starts at its expected lead).
  std::uint32_t startBuffer = 0;
  // From 0 on, the block of a play cursor: the lead is then a polled output's, from that cursor
  // and the engine's buffer, and a correction moves the cursor.
  std::int32_t playBlock = -1;
  int starts = 0, stops = 0, boundaries = 0, kicks = 0, movedWhileStopped = 0, adjustments = 0;
  std::array<bool, kBufferCount> done{};

  char* Block() { return m_pSampleBlock.get(); }
  char* EnginePos() { return m_pEnginePos; }
  std::uint32_t EngineBuffer() const { return m_EngineBuffer; }
  using TAudioDeviceA_CPP::Buffer;

 protected:
  bool Start() override {
    ++starts;
    m_OpenError[0] = '\0';
    m_pEnginePos = Buffer(startBuffer);
    m_EngineBuffer = startBuffer;
    m_InDriver.store(kBufferCount - 1);
    if (failStart) FormatOpenError("open", "Attempted to open with an unsupported waveform-audio format.");
    return !failStart;
  }
  // While the device is stopped the engine must keep off the ring: the position must not move.
  void Stop() override {
    ++stops;
    char* const before = m_pEnginePos;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (m_pEnginePos != before) ++movedWhileStopped;
  }
  void BufferBoundary() override {
    ++boundaries;
    if (submitAtBoundary) SubmitFilled();
  }
  std::int32_t GetPositionLead() override {
    if (playBlock < 0) return lead;
    return PositionLead(m_EngineBuffer, Devices().InputLead.load(), static_cast<std::uint32_t>(playBlock));
  }
  void AdjustPosition(std::int32_t buffers) override {
    ++adjustments;
    if (playBlock >= 0) playBlock = static_cast<std::int32_t>(AdjustedBlock(static_cast<std::uint32_t>(playBlock), buffers));
  }
  bool IsBufferDone(std::uint32_t i, bool) override { return done[i]; }
  void OnDriverMessage(std::uint32_t, std::uintptr_t instance, std::uintptr_t) override {
    if (instance == 0) ++kicks;
  }
};

}  // namespace tarvex
