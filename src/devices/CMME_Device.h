#pragma once
// The callback-driven sound-card device: the ring's buffers go to a wave device whose I/O thread
// plays or records them in ring order and calls back as each finishes; the callback queues the
// buffers the engine has finished and wakes the processing thread when the device clocks a
// group. An output primes the driver with eight silent buffers (the engine stays 800 ms ahead);
// an input keeps fourteen buffers queued for recording.

#include <array>
#include <atomic>

#include "devices/TAudioDeviceA_CPP.h"
#include "platform/audio/TWaveDevice.h"

namespace tarvex {

class CMME_Device : public TAudioDeviceA_CPP {
 public:

  ~CMME_Device() override;

  // Kicks the device when its driver has not called back for more than 500 ms. GUI thread.
  // Kicks a driver silent for more than kWatchdogMs; one that is silent while it holds queued
  // buffers has died and is reported.
  void Watchdog() override;
  // Whether the wave device is open. Any thread.
  bool IsDeviceOpen() const override { return m_Wave.IsOpen(); }
  // Under- and overruns of the stream since the open. Any thread.
  unsigned long Xruns() const { return m_Wave.Xruns(); }
  // Tick count (ms) of the last callback or kick. Any thread.
  std::uint32_t LastCallback() const { return m_LastCallback.load(std::memory_order_acquire); }

 protected:
  CMME_Device(bool isInput, std::uint32_t rate, std::uint8_t bits, std::uint8_t channels, bool off,
              std::uint8_t deviceIndex);

  bool IsBufferDone(std::uint32_t index, bool peek) override;
  void AbandonStream() override { m_Wave.MarkDead(); }
  bool Start() override;
  void Stop() override;
  // Driver callback (the I/O thread), or a kick (instance 0) from the thread that reopens or
  // runs the watchdog.
  void OnDriverMessage(std::uint32_t message, std::uintptr_t instance, std::uintptr_t param) override;
  void QueueBuffer(std::uint32_t index);
  void RequeueBuffers();

  static void WaveProc(TWaveDevice* device, std::uint32_t message, std::uintptr_t instance,
                       std::uintptr_t param1, std::uintptr_t param2);

  TWaveDevice m_Wave;
  std::array<TWaveHeader, kBufferCount> m_Headers;
  std::uint32_t m_DriverIndex = kBufferCount - 1;  // requeue only
  std::atomic<std::uint32_t> m_LastCallback{0};
  // Buffers to hand to the driver at the next callback or kick: raised by the engine at its
  // buffer boundaries, lowered by the requeue.
  std::atomic<std::uint32_t> m_OwedCount{0};
  // Silence pre-roll of an output: queued by the requeue, taken back by the engine.
  std::atomic<std::uint32_t> m_SilenceIndex{0};
  std::atomic<std::uint32_t> m_SilencePending{0};
  std::atomic<std::uint32_t> m_SilenceCollectIndex{0};
  std::atomic<std::uint32_t> m_SilenceInDriver{0};

 private:
  // Serialises the requeue between the I/O thread's callbacks and the GUI's kicks.
  std::atomic_flag m_Requeueing;
};

class CMME_Input final : public CMME_Device {
 public:
  CMME_Input(bool isInput, std::uint32_t rate, std::uint8_t bits, std::uint8_t channels, bool off,
             std::uint8_t deviceIndex)
      : CMME_Device(isInput, rate, bits, channels, off, deviceIndex) {}
  ~CMME_Input() override { Close(); }

 protected:
  void BufferBoundary() override;
};

class CMME_Output final : public CMME_Device {
 public:
  CMME_Output(bool isInput, std::uint32_t rate, std::uint8_t bits, std::uint8_t channels, bool off,
              std::uint8_t deviceIndex)
      : CMME_Device(isInput, rate, bits, channels, off, deviceIndex) {}
  ~CMME_Output() override { Close(); }

 protected:
  int TakeFinishedBuffer() override;
  void QueueSilence() override;
  void BufferBoundary() override { SubmitFilled(); }
  bool CanSyncPosition() override { return false; }
  void SubmitBuffer() override { m_OwedCount.fetch_add(1, std::memory_order_acq_rel); }
};

}  // namespace tarvex
