#pragma once
// What the engine asks of the devices that can clock its groups: a sound card's device
// (CClockDevice) and the low-latency host (CClockHost), and where it finds them.
//
// Threads: the engine thread (or the host's buffer switch) asks; the devices answer from atomics
// their own threads write. The lookups below are defined by the devices layer.

#include <cstdint>

namespace tarvex {

// Runs one engine cycle; installed by the processing thread, called from the host's buffer switch.
using EngineCallback = void (*)();

class CClockDevice {
 public:
  // Open and streaming.
  virtual bool IsRunning() const = 0;
  // True for devices that never call back: the engine polls them and never suspends for them.
  virtual bool IsPolled() const = 0;
  // The driver died under the running device.
  virtual bool DriverFailed() const = 0;
  // Queued for reconfiguration: never due meanwhile.
  virtual bool IsClaimed() const = 0;
  // Its driver has delivered since it opened: the device, not the tick clock, wakes the engine.
  virtual bool InCallback() const = 0;
  // Finished buffers not yet processed (a block is due when any).
  virtual std::int32_t ReadyCount() const = 0;
  // Marks the device as clocking a group (or not).
  virtual void SetClocking(bool clocking) = 0;
  // Tick-clock time the device opened at, in ms.
  virtual std::uint64_t OpenTime() const = 0;
  // Takes the buffers the driver has finished and counts them as ready. Once per cycle.
  virtual void CollectBuffers() = 0;

 protected:
  ~CClockDevice() = default;
};

class CClockHost {
 public:
  // Housekeeping before each pass of the processing thread; true when the driver was just reset
  // (every group is then re-timed with the host's block size). May delete the host.
  virtual bool Poll() = 0;
  // Frames per block in use.
  virtual std::uint32_t BlockSize() const = 0;
  virtual double SampleRate() const = 0;
  // Whether the buffer switch has brought a block since the last call; clears it.
  virtual bool TakeBufferReady() = 0;
  // The engine cycle the buffer switch calls.
  virtual EngineCallback InstalledCallback() const = 0;
  virtual void InstallCallback(EngineCallback callback) = 0;

 protected:
  ~CClockHost() = default;
};

// The devices of the current sound cards of both directions (0 input, 1 output; null: none),
// found on construction and kept alive until destruction: a card leaving its slot, or dropping its
// device, waits until no such reader is left before freeing it (or parking the device for the
// window's timer). Any thread, the host's callback included: takes no lock, never waits and
// allocates nothing. Keep it to a few calls on the devices: a card's end waits for it.
class CCurrentClockDevices {
 public:
  CCurrentClockDevices();
  ~CCurrentClockDevices();
  CCurrentClockDevices(const CCurrentClockDevices&) = delete;
  CCurrentClockDevices& operator=(const CCurrentClockDevices&) = delete;
  CClockDevice* operator[](int direction) const { return m_pDevices[direction & 1]; }

 private:
  CClockDevice* m_pDevices[2] = {nullptr, nullptr};
};
// The low-latency host, or null when none is in use.
CClockHost* ClockHost();
// Whether the host runs the engine's cycles in its buffer switch (the processing thread then only
// does the housekeeping).
bool HostRunsCycles();
// Whether the host's buffer switch is running now.
bool HostInBufferSwitch();

}  // namespace tarvex
