#pragma once
// Base of the callback-driven and polled audio devices: one direction of one sound card. This
// part holds what the engine reads of a device and the per-direction process-wide slots.

#include <atomic>
#include <cstdint>

namespace tarvex {

class CSoundCard;

enum : std::uint32_t { kDirInput = 0, kDirOutput = 1 };

class TAudioDeviceA_CPP {
 public:
  TAudioDeviceA_CPP(const TAudioDeviceA_CPP&) = delete;
  TAudioDeviceA_CPP& operator=(const TAudioDeviceA_CPP&) = delete;
  virtual ~TAudioDeviceA_CPP() = default;

  // True for devices that never call back (the engine polls them and never suspends for them).
  virtual bool IsPolled() const { return false; }
  // Takes the buffers the driver has finished and counts them as ready. Engine thread, once per
  // cycle on the device of each direction's current card.
  virtual void CollectBuffers() = 0;

  // 0 input, 1 output; indexes the process-wide slots. Fixed at construction.
  const std::uint32_t m_Direction;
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

 protected:
  explicit TAudioDeviceA_CPP(bool isInput) : m_Direction(isInput ? kDirInput : kDirOutput) {}
};

// The sound card whose device is open in each direction (set when a card creates its device,
// cleared when that card is destroyed); the engine collects their devices' buffers.
inline std::atomic<CSoundCard*> CurrentCard[2] = {nullptr, nullptr};
// The device queued for reconfiguration in each direction; a queued device is never due.
inline std::atomic<TAudioDeviceA_CPP*> ClaimedDevice[2] = {nullptr, nullptr};
// Set when a device was reopened or a sound card destroyed; the engine clears it and picks every
// group's clocking card again.
inline std::atomic<bool> DeviceChanged{false};

}  // namespace tarvex
