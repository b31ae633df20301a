#pragma once
// A callback-driven wave device over ALSA: buffers queued by the caller are played or recorded in
// queue order by the device's own I/O thread, which marks each done and calls the caller's
// function as it finishes. Input and output alike; one open stream per object.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AlsaPcm.h"
#include "platform/audio/WaveFormat.h"

namespace tarvex {

// Header flags.
enum : std::uint32_t { WHDR_DONE = 0x1, WHDR_PREPARED = 0x2, WHDR_INQUEUE = 0x10 };

// Messages of the callback function.
enum : std::uint32_t {
  WOM_OPEN = 0x3BB, WOM_CLOSE = 0x3BC, WOM_DONE = 0x3BD,
  WIM_OPEN = 0x3BE, WIM_CLOSE = 0x3BF, WIM_DATA = 0x3C0
};

// One buffer handed to the device. The caller owns it; between AddBuffer and its done
// callback the device owns its data.
struct TWaveHeader {
  char* lpData = nullptr;
  std::uint32_t dwBufferLength = 0;
  std::atomic<std::uint32_t> dwBytesRecorded{0};
  std::uintptr_t dwUser = 0;
  std::atomic<std::uint32_t> dwFlags{0};  // written by the I/O thread, read by any thread
  TWaveHeader* lpNext = nullptr;          // the device's queue link
};

class TWaveDevice;
// Called on the device's I/O thread for WOM_DONE / WIM_DATA (param1: the header), on the thread
// that opens or closes for the open and close messages. It must not close the device.
using TWaveProc = void (*)(TWaveDevice* device, std::uint32_t message, std::uintptr_t instance,
                           std::uintptr_t param1, std::uintptr_t param2);

class TWaveDevice {
 public:
  // Periods of the ALSA stream under the queue: short, so a done buffer has nearly been heard,
  // yet long enough that a late JACK cycle on a loaded machine drops nothing.
  static constexpr unsigned kPeriodMs = 20;
  static constexpr unsigned kPeriods = 4;

  TWaveDevice() = default;
  TWaveDevice(const TWaveDevice&) = delete;
  TWaveDevice& operator=(const TWaveDevice&) = delete;
  ~TWaveDevice() { Close(); }

  // Opens device `deviceIndex` of the direction's numbering (TAudioDeviceList::WaveDevices).
  // Returns a result code: MMSYSERR_BADDEVICEID for an index past the list, WAVERR_BADFORMAT for
  // a format the device refuses, MMSYSERR_ALLOCATED when it is busy. Not on the I/O thread.
  std::uint32_t Open(unsigned deviceIndex, bool capture, const TWaveFormat& format, TWaveProc proc,
                     std::uintptr_t instance);
  // Opens an ALSA PCM by its name; the same results.
  std::uint32_t OpenPcm(const std::string& pcm, bool capture, const TWaveFormat& format,
                        TWaveProc proc, std::uintptr_t instance);
  // Returns every queued buffer as done, stops the stream; the device stays open. Not on the
  // I/O thread.
  std::uint32_t Reset();
  // Resets and closes; the close message follows. Not on the I/O thread.
  std::uint32_t Close();
  bool IsOpen() const { return m_bOpen.load(std::memory_order_acquire); }

  std::uint32_t PrepareHeader(TWaveHeader* header);
  std::uint32_t UnprepareHeader(TWaveHeader* header);
  // Queues a prepared buffer: for output it is played after those queued before it, for input it
  // is filled. Any thread, the callback included; never blocks, never allocates.
  std::uint32_t AddBuffer(TWaveHeader* header);
  // Input: starts recording into the queued buffers. Output plays as soon as buffers come.
  std::uint32_t Start();

  // Under- and overruns of the stream since the open. Any thread.
  unsigned long Xruns() const { return m_Pcm.Xruns(); }
  // The stream's server died: it is let go of, never stopped or closed (TAlsaPcm::MarkDead).
  void MarkDead() { m_Pcm.MarkDead(); }

 private:
  void Run();
  TWaveHeader* TakeQueued();
  void Finish(TWaveHeader* header);
  void FinishAll();
  void Post(std::uint32_t message);

  TAlsaPcm m_Pcm;
  bool m_bCapture = false;
  unsigned m_FrameBytes = 4;
  TWaveProc m_pProc = nullptr;
  std::uintptr_t m_Instance = 0;
  std::vector<char> m_Scratch;  // input read while no buffer is queued

  std::atomic<TWaveHeader*> m_pIncoming{nullptr};  // pushed by AddBuffer, newest first
  TWaveHeader* m_pQueueHead = nullptr;             // I/O thread: oldest first
  TWaveHeader* m_pQueueTail = nullptr;
  std::atomic<std::uint32_t> m_Signal{0};          // bumped to wake the I/O thread
  std::atomic<bool> m_bOpen{false};
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bStarted{false};
  std::atomic<std::uint32_t> m_ResetAsked{0};
  std::atomic<std::uint32_t> m_ResetDone{0};
  std::thread m_Thread;
};

// Maps an ALSA open error to the device layer's result codes.
std::uint32_t WaveResultOf(int alsaError);

}  // namespace tarvex
