#pragma once
// Base of the callback-driven and polled audio devices: one direction of one sound card in one
// PCM format, with a ring of 15 buffers of 100 ms in one sample block. The engine reads or writes
// one frame at a time at its own position in the ring while the driver side fills or plays
// whole buffers; this class keeps the counters that hand buffers between the two, converts
// between 8-, 16- and 24-bit PCM and float samples, and runs the open, close and reopen life
// cycle with the per-direction process-wide slots.
//
// Threads: the engine (processing thread) constructs, claims, collects, reads and writes frames;
// the GUI thread reopens, kicks the watchdog and deletes; a callback device's I/O thread runs
// OnDriverMessage. Every value two of them share is atomic.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "chart/CClockDevice.h"
#include "chart/EngineState.h"
#include "devices/CDevicesContext.h"
#include "platform/audio/WaveFormat.h"

namespace tarvex {

class CSoundCard;

enum : std::uint32_t { kDirInput = 0, kDirOutput = 1 };

class TAudioDeviceA_CPP : public CClockDevice {
 public:
  static constexpr std::uint32_t kBufferCount = 15;
  // Holds 15 buffers of 100 ms for every supported format.
  static constexpr std::size_t kSampleBlockBytes = 1800000;
  // Holds the longest composed message (action, direction and the longest reason) uncut.
  static constexpr std::size_t kOpenErrorSize = 256;
  static constexpr std::uint32_t kExpectedLead = 8;

  TAudioDeviceA_CPP(const TAudioDeviceA_CPP&) = delete;
  TAudioDeviceA_CPP& operator=(const TAudioDeviceA_CPP&) = delete;
  // Clears every process-wide slot that still names this device (open, claimed, parked).
  virtual ~TAudioDeviceA_CPP();

  // True for devices that never call back (the engine polls them and never suspends for them).
  bool IsPolled() const override { return false; }
  // Takes the buffers the driver has finished and counts them as ready. Engine thread, once per
  // cycle on the device of each direction's current card.
  void CollectBuffers() override;

  // Queues the device for reconfiguration, waiting in 10 ms sleeps while another device of the
  // direction is queued; false when that lasted timeoutMs (only the GUI's idle work frees the
  // slot, and a process without one would wait for ever). Engine thread (the card), or the
  // thread that closes.
  static constexpr std::uint32_t kClaimWaitMs = 2000;
  bool Claim(std::uint32_t timeoutMs = kClaimWaitMs);
  // Queues the device unless another device of the direction is queued; never waits. Any thread.
  bool TryClaim();
  // Empties the open-error text. GUI thread, which alone writes it (opens and watchdog).
  void ClearOpenError() { m_OpenError[0] = '\0'; }
  // The driver died under a running device (its watchdog found it silent): a retry reopens it.
  bool DriverFailed() const override { return m_bDriverFailed.load(std::memory_order_acquire); }
  // What the engine asks of the device as a group's clock (see CClockDevice). Engine thread.
  bool IsRunning() const override { return m_bRunning.load(std::memory_order_acquire); }
  bool IsClaimed() const override;
  bool InCallback() const override { return m_InDriver.load(std::memory_order_acquire) != 0; }
  std::int32_t ReadyCount() const override { return m_ReadyCount.load(std::memory_order_acquire); }
  void SetClocking(bool clocking) override { m_bClocking.store(clocking, std::memory_order_release); }
  std::uint64_t OpenTime() const override { return m_OpenTime.load(std::memory_order_acquire); }
  // Closes the device if open and opens it with the requested fields unless switched off; frees
  // the claim and sets DeviceChanged. GUI thread (idle work), or the thread that closes.
  void Reopen();
  // Switches the device off, closes it and takes it out of the open and claimed slots, waiting
  // for a reopen or kick the GUI has begun on the direction. Leaf destructors call it first.
  void Close();
  // The next input frame (left, right), or null when the device is not the clock of a group, not
  // open, or has no position; copies it into frame when given. Engine thread; allocates nothing.
  const float* ReadFrame(float* frame = nullptr);
  // Writes one output frame (a one-channel device writes their mean). Engine thread.
  void WriteFrame(float left, float right);
  // Kicks a device whose driver has been silent too long, or reports the driver dead. GUI
  // thread (idle work).
  virtual void Watchdog() {}
  // A driver silent for longer than this while it holds buffers has died (its server is gone).
  static constexpr std::uint32_t kWatchdogMs = 500;

  // A polled output's lead: buffers the engine's buffer (with the input's lead) stands ahead of
  // the block the device plays, 0 to 14.
  static std::int32_t PositionLead(std::uint32_t engineBuffer, std::uint32_t inputLead, std::uint32_t playBlock);
  // The block a drift correction of `buffers` moves the play cursor to from playBlock, 0 to 14.
  static std::uint32_t AdjustedBlock(std::uint32_t playBlock, std::int32_t buffers);

  // The text of a driver result code ("" for success, the decimal code when unknown).
  static const char* ErrorText(std::uint32_t code, char (&buffer)[16]);
  // Sets and returns the open-error text: "Cannot <action> input|output device.\n\n<reason>",
  // cut to kOpenErrorSize - 1 characters.
  const char* FormatOpenError(const char* action, const char* reason);
  // The message of the last failed open ("" after a successful start). GUI thread.
  const char* OpenError() const { return m_OpenError; }

  // The device parked before this one in its direction's parked stack (ParkPendingDeletion).
  std::atomic<TAudioDeviceA_CPP*> m_pNextParked{nullptr};
  // Requested format, written by the sound card (engine thread) before it claims the device and
  // read by the reopen (GUI thread).
  std::atomic<std::uint32_t> m_RequestedRate{0};
  std::atomic<std::uint8_t> m_RequestedBits{16};
  std::atomic<std::uint8_t> m_RequestedChannels{2};
  std::atomic<std::uint8_t> m_RequestedDeviceIndex{0};
  std::atomic<bool> m_bRequestedOff{false};

  // 0 input, 1 output; indexes the process-wide slots. Fixed at construction.
  const std::uint32_t m_Direction;
  const bool m_bIsInput;
  // The open flag: the device is open and running.
  std::atomic<bool> m_bRunning{false};
  // Buffers handed to the driver and not yet collected as finished.
  std::atomic<std::uint32_t> m_InDriver{0};
  // Collected buffers the engine has not consumed; a group clocked by this device is due while
  // it is not 0.
  std::atomic<std::int32_t> m_ReadyCount{0};
  // Set by the engine on the device that clocks a group: it then counts finished buffers as ready
  // and its driver callback wakes the processing thread.
  std::atomic<bool> m_bClocking{false};
  // Engine tick count of the last open.
  std::atomic<std::uint64_t> m_OpenTime{0};

  // Current format, set at each open (GUI thread) while the engine keeps off the device.
  std::uint32_t m_Rate = 0;
  std::uint32_t m_Bits = 16;
  std::uint8_t m_NumChannels = 2;
  std::uint8_t m_DeviceIndex = 0;
  bool m_bOff = false;
  std::uint32_t m_SamplesPerBuffer = 0;
  std::int32_t m_BytesPerBuffer = 0;
  // A silent sample byte: 128 for unsigned 8-bit samples, else 0.
  std::uint32_t m_Silence = 0;
  TWaveFormat m_Format;

  float m_WrittenFrame[2] = {};
  float m_ReadFrame[2] = {};

 protected:
  // Requested fields as given; rate 0 keeps the device closed. Shows the one-device message
  // when a device of the direction is already open. The sample block is allocated here.
  TAudioDeviceA_CPP(bool isInput, std::uint32_t rate = 0, std::uint8_t bits = 16,
                    std::uint8_t channels = 2, bool off = false, std::uint8_t deviceIndex = 0);

  // Driver side, in the subclasses. Defaults are the base's behaviour.
  virtual void BuffersCollected(std::uint32_t lastIndex) { (void)lastIndex; }
  virtual int TakeFinishedBuffer() { return -1; }
  virtual void QueueSilence() {}
  // The engine position entered the next buffer.
  virtual void BufferBoundary() {}
  virtual void BufferDone(std::uint32_t index) { (void)index; }
  virtual bool IsDeviceOpen() const { return true; }
  virtual bool IsBufferDone(std::uint32_t index, bool peek) {
    (void)index;
    (void)peek;
    return false;
  }
  virtual void TransferBlock(std::uint32_t index) { (void)index; }
  virtual std::uint32_t GetCursorBlock(bool peek) {
    (void)peek;
    return 0;
  }
  // Opens and starts the driver; sets the engine position, the in-driver count and the lead.
  virtual bool Start() { return false; }
  virtual void Stop() {}
  virtual bool CanSyncPosition() { return true; }
  virtual std::int32_t GetPositionLead() { return 0; }
  virtual void AdjustPosition(std::int32_t buffers) { (void)buffers; }
  // Hands the buffer just filled to the driver side.
  virtual void SubmitBuffer() {}
  virtual void OnDriverMessage(std::uint32_t message, std::uintptr_t instance, std::uintptr_t param) {
    (void)message;
    (void)instance;
    (void)param;
  }

  // The buffer boundary of both output kinds: drift correction (only while another card clocks
  // the group), submit, consume.
  void SubmitFilled();
  // The watchdog found the driver dead: sets the open-error text, marks the device failed and
  // lets the subclass give up its stream (AbandonStream). GUI thread.
  void ReportDeadDriver();
  virtual void AbandonStream() {}
  // Fills ring buffer i with the silence value.
  void FillSilence(std::uint32_t index);
  char* Buffer(std::uint32_t index) { return m_pSampleBlock.get() + index * m_BytesPerBuffer; }
  // Wakes the processing thread for a device callback.
  static void WakeEngine();
  // A message box through the devices' message hook (none when no window installed it).
  static void ShowMessage(const char* text, const char* caption);

  std::unique_ptr<char[]> m_pSampleBlock;
  char* m_pEnginePos = nullptr;
  std::uint32_t m_EngineBuffer = 0;
  std::uint32_t m_CollectIndex = kBufferCount - 1;
  std::uint32_t m_ConsumerIndex = kBufferCount - 1;
  std::uint32_t m_ExpectedLead = kExpectedLead;
  char m_OpenError[kOpenErrorSize] = {};
  // Set by the watchdog when the driver stopped calling back; cleared by the next start.
  std::atomic<bool> m_bDriverFailed{false};

 private:
  void Open();
  void MakeReady(std::uint32_t index);
  float ReadSample();
  void WriteSample(float value);
  void Advance();
  // Keeps a reopen off the ring while the engine is inside a frame or collect operation.
  bool EnterEngine();
  void LeaveEngine() { m_EngineInside.store(false, std::memory_order_seq_cst); }

  std::atomic<bool> m_bReopening{false};
  std::atomic<bool> m_EngineInside{false};
};

// Pushes a device onto its direction's parked stack. Engine thread.
void ParkPendingDeletion(TAudioDeviceA_CPP* device);

}  // namespace tarvex
