#pragma once
// The low-latency host: loads one driver of the driver list, creates its double buffers for the
// channels the sound cards selected and runs one engine cycle in each buffer switch on the
// driver's thread, converting the driver's samples to two float input buffers (left, right) and
// two float output buffers back. The processing thread does its housekeeping (a new channel
// selection, rebuild, reset, unload, deletion) in Poll.
//
// Threads: the buffer switch (OnBufferSwitch, the engine callback, ReadInputSample,
// WriteOutputSample) runs on the driver's thread; Poll, Start, Stop and the destructor on the
// processing thread (or the GUI thread for a host that failed); the Set operations and the
// request flags are for the sound cards on the engine's thread. Flags crossing threads are atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "chart/CClockDevice.h"
#include "chart/CInfoForDisplay.h"
#include "devices/CDevicesContext.h"
#include "platform/asio/AsioTypes.h"

namespace tarvex {

class AsioDrivers;

constexpr int kMaxAsioChannels = 32;     // per direction
constexpr int kOfferedSizes = 11;        // buffer sizes offered, zero-terminated

// Driver information shared by both channel tables of the host (and copied into a card's own).
struct CCommonAsioInfo {
  std::uint8_t m_DriverCount = 0;
  // The size of the host's float buffers. Written by the host on the processing thread when it
  // makes them; read meanwhile by the editor window (GUI thread).
  std::atomic<std::uint32_t> m_BufferSize{0};
  // The buffer sizes the driver offers, zero-terminated. Written by the host on the processing
  // thread whenever it reads the driver's size limits; read meanwhile by the sound cards' size
  // requests (engine thread) and the editor window (GUI thread), each entry on its own.
  std::array<std::atomic<std::uint32_t>, kOfferedSizes> m_OfferedSizes{};
  char m_DriverNames[kMaxAsioDrivers][33] = {};
  char m_CurrentDriverName[33] = {};
};

// The channel names of one direction, with the changes the editor window has still to show.
// Written by the host (processing thread), read and the flags cleared by the GUI thread.
class CAsioInfoForDisplay : public CInfoForDisplay {
 public:
  std::atomic<bool> m_bBufferInfoChanged{false};
  std::atomic<bool> m_bChannelSelectionChanged{false};
  std::atomic<bool> m_bChannelListChanged{false};
  std::atomic<std::int8_t> m_ChannelCount{0};
  // Each: the channel name in its first 29 characters, the sample type's name from 29 on.
  std::array<std::array<char, 64>, kMaxAsioChannels> m_ChannelNames{};
  std::atomic<std::uint32_t> m_Latency{0};
  CCommonAsioInfo* m_pCommon = nullptr;  // not owned

  // Copies everything but the driver-information object, whose driver names and current name it
  // fills instead (the destination must have one).
  void CopyFrom(const CAsioInfoForDisplay& source);
};

// One active channel: its sample type, the driver's two buffer halves, its number.
struct CChannelInfoForIO {
  ASIOSampleType m_SampleType = 0;
  void* m_Buffers[2] = {nullptr, nullptr};
  std::uint32_t m_ChannelNumber = 0;
};

// The active channels of one direction.
struct CI_OrOInfo {
  bool m_bIsInput = false;
  int m_ActiveCount = 0;
  int m_ChannelCount = 0;
  std::uint32_t m_Mask = 0;  // bit i (byte i / 8, bit i mod 8 of the stored bytes) = channel i
  std::array<CChannelInfoForIO, kMaxAsioChannels> m_Records{};
};

class CAsioThing : public CClockHost {
 public:
  // An idle host without a driver (for stand-ins in tests of the engine).
  CAsioThing();
  // Loads driver driverIndex, initialises it at rate (0: the driver's) with bufferSize (0: the
  // driver's preferred size) and the channel masks, and starts it; when both succeed it becomes
  // the host object (m_pAsioThing). A probe-only host reads the driver's channels and rates and
  // exits the driver again. Masks are 32-bit values, bit i selecting channel i.
  CAsioThing(bool probeOnly, float rate, std::uint32_t bufferSize, std::uint8_t driverIndex,
             std::uint32_t inputMask, std::uint32_t outputMask, EngineCallback callback = nullptr);
  CAsioThing(const CAsioThing&) = delete;
  CAsioThing& operator=(const CAsioThing&) = delete;
  // Stops and unloads the driver first (the driver's thread is then done with the buffers).
  virtual ~CAsioThing();

  // Housekeeping (rebuild, reset, unload, deletion) on the processing thread, before each of its
  // loop passes; true when it has just reset the driver, after which the engine re-times every
  // group with the host's buffer size. A delete request deletes this object.
  bool Poll() override;

  // Sound card, engine thread.
  void SetDriver(std::uint8_t driverIndex, std::uint32_t bufferSize);
  // A new selection of one direction's channels. Poll asks the running driver to add and drop
  // the channels while its buffer switches go on (the others keep playing); a driver that cannot,
  // or a host not started, takes it with a rebuild, whose buffer switches play silence.
  void SetChannelMask(bool isInput, std::uint32_t mask);
  // Returns the size the host runs with once the request is carried out: the size asked for when
  // the driver offers it, else the driver's preferred size.
  std::uint32_t SetBufferSize(std::uint32_t size);
  // Changes the rate now (inside the buffer switch while the host runs the engine). False when the
  // driver refuses it: the rate stays, and the error text is set (on the buffer switch, by the
  // next Poll: m_RefusedRate).
  bool SetSampleRate(double rate);
  // After an unload request: queues the driver's reload for the processing thread (it never
  // waits here, so the buffer switch may call it) and returns the buffer size in use.
  std::uint32_t Restart();

  // Engine's components, during a cycle on the driver's thread. Positions never pass the end of
  // the buffers: reads past it give 0, writes past it are dropped.
  float ReadInputSample(int channel);
  void WriteOutputSample(int channel, float value);

  // Both texts of the last failure; the card shows ErrorText() + Message(). Any thread once the
  // host is idle.
  std::string ErrorText() const { return m_ErrorText; }
  std::string Message() const { return m_Message; }
  bool IsInitialised() const { return m_bInitialised.load(std::memory_order_acquire); }
  // True while a reset, reload, unload or rebuild is queued or being carried out: the texts then
  // still belong to the state before it. Any thread.
  bool RequestsPending() const;
  double SampleRate() const override { return m_SampleRate.load(std::memory_order_acquire); }
  // What the engine asks of the host as its clock (see CClockHost). Engine thread.
  std::uint32_t BlockSize() const override { return m_BufferSize.load(std::memory_order_acquire); }
  bool TakeBufferReady() override { return m_bBufferReady.exchange(false, std::memory_order_acq_rel); }
  EngineCallback InstalledCallback() const override {
    return m_pEngineCallback.load(std::memory_order_acquire);
  }
  void InstallCallback(EngineCallback callback) override {
    m_pEngineCallback.store(callback, std::memory_order_release);
  }
  // The sizes offered now, zero-terminated. Any thread.
  std::array<std::uint32_t, kOfferedSizes> OfferedSizes() const;

  // Sample conversion of the driver formats (tables of the sample types).
  static int BytesPerSample(ASIOSampleType type);
  static const char* SampleTypeName(ASIOSampleType type);
  static float ConvertInputSample(ASIOSampleType type, const std::uint8_t* source);
  static void ConvertOutputSample(ASIOSampleType type, float value, std::uint8_t* destination);
  static std::string AsioErrorText(ASIOError code);
  // The buffer sizes offered for a driver's size limits at a rate, zero-terminated.
  static void OfferBufferSizes(double rate, std::int32_t minimum, std::int32_t maximum,
                               std::int32_t preferred, std::int32_t granularity,
                               std::uint32_t (&offered)[kOfferedSizes]);

  // Frames per buffer half in use.
  std::atomic<std::uint32_t> m_BufferSize{0};
  // Written by the processing thread, called by the buffer switch.
  std::atomic<EngineCallback> m_pEngineCallback{nullptr};
  // Ends the processing thread's self-suspension when housekeeping is due (called by the buffer
  // switch and the driver's messages); when none is installed, the process-wide processing
  // thread is woken.
  std::atomic<EngineCallback> m_pWakeProcessing{nullptr};
  // Set by the buffer switch before it runs the engine callback; the first group to ask whether it
  // is due takes it and clears it.
  std::atomic<bool> m_bBufferReady{false};

  // Requests, set by the sound cards or the driver, carried out by Poll.
  std::atomic<bool> m_bUnloadRequest{false};
  std::atomic<bool> m_bRebuildRequest{false};
  std::atomic<bool> m_bDeleteRequest{false};
  std::atomic<bool> m_bResetRequest{false};
  // A rate for the next buffer switch to apply.
  std::atomic<double> m_PendingRate{0.0};
  std::atomic<bool> m_bRatePending{false};

  // Channel names per direction, for the sound card's editor window.
  CAsioInfoForDisplay m_InputNames;
  CAsioInfoForDisplay m_OutputNames;

 private:
  // The active channels of both directions.
  struct ChannelSet {
    CI_OrOInfo in;
    CI_OrOInfo out;
    // No channel active yet, the driver's channel counts and the masks asked for.
    void Select(std::int32_t inputs, std::int32_t outputs, std::uint32_t inputMask, std::uint32_t outputMask);
  };

  static void BufferSwitch(std::int32_t index, ASIOBool processNow);
  static ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, std::int32_t index, ASIOBool processNow);
  static void SampleRateDidChange(ASIOSampleRate rate);
  static std::int32_t AsioMessage(std::int32_t selector, std::int32_t value, void* message, double* opt);

  enum class PollOutcome { Idle, Rebuilt, Reset };
  // Carries out the queued requests other than deletion.
  PollOutcome RunRequests();
  // Has the running driver change to the requested channels without stopping: the new records
  // are written into the set no buffer switch reads, made the one the switches read, and the
  // driver lets go of the channels left out once no switch uses them. False when the driver
  // cannot (the rebuild then does it). Processing thread.
  bool ChangeChannelsLive();
  void ClearTexts();
  bool Init(bool probeOnly, double rate, std::uint32_t bufferSize, std::uint8_t driverIndex,
            std::uint32_t inputMask, std::uint32_t outputMask);
  bool LoadDriver(std::uint8_t driverIndex);
  void ExitDriver();
  bool Start();
  void Stop();
  void Unload();
  void Reinit();
  bool CreateBuffers();
  // Copies the buffers m_BufferInfos[0, count) got into the set's records (the first inputs of
  // them are inputs).
  void RecordChannels(ChannelSet& set, int inputs, int count);
  int FillBufferInfos(CI_OrOInfo& info, int next);
  void ProbeSampleRates();
  void BuildBufferSizes();
  // The size a request of requested frames runs with (see SetBufferSize). Any thread.
  std::uint32_t SizeFor(std::uint32_t requested) const;
  void ChannelName(bool isInput, int channel, std::array<char, 64>& name);
  void MakeFloatBuffers(std::uint32_t size);
  void FormatError(const char* action);
  void OnBufferSwitch(std::int32_t index);
  void ReadInputs();
  void ConvertOutputs();
  void SilenceOutputs(std::int32_t index);
  void WakeProcessing();

  std::unique_ptr<AsioDrivers> m_pDrivers;  // the driver list, while this host has one
  ASIOCallbacks m_Callbacks{};
  std::atomic<bool> m_bFirstSwitch{false};
  bool m_bProbeOnly = false;
  std::atomic<bool> m_bDriverLoaded{false};
  bool m_bOutputReadySupported = false;
  // A channel selection for the rebuild (the buffer switch plays silence until it is done).
  std::atomic<bool> m_bChannelsPending{false};
  // A channel selection for Poll to apply while the driver runs (SetChannelMask).
  std::atomic<bool> m_bChannelsRequest{false};
  std::atomic<bool> m_bSizePending{false};
  std::atomic<bool> m_bRestartRequest{false};
  // Set by Poll while it carries out a request (the texts are being rewritten).
  std::atomic<bool> m_bHousekeeping{false};
  std::atomic<bool> m_bStarted{false};  // the driver's buffers exist and it was started
  std::array<ASIOBufferInfo, 2 * kMaxAsioChannels> m_BufferInfos{};
  std::int32_t m_InputCount = 0;
  std::int32_t m_OutputCount = 0;
  std::uint32_t m_InputLatency = 0;
  std::uint32_t m_OutputLatency = 0;
  // The driver's preferred size, written with m_Common's offered sizes and read by the sound
  // cards' requests (SizeFor).
  std::atomic<std::uint32_t> m_PreferredSize{0};
  std::atomic<double> m_SampleRate{0.0};
  std::atomic<std::uint32_t> m_ChosenSize{0};
  std::int32_t m_HalfIndex = 0;
  std::atomic<std::uint32_t> m_RequestedMask[2] = {0, 0};  // input, output
  std::atomic<std::uint8_t> m_DriverIndex{0};  // requested by the sound card
  std::uint8_t m_LoadedDriverIndex = 0;
  std::uint32_t m_FramesLeft = 0;
  std::unique_ptr<float[]> m_InLeft, m_InRight, m_OutLeft, m_OutRight;
  // The channel records, twice: the buffer switches read the set m_LiveSet
  // names (taken once per switch into m_SwitchSet, the driver's thread's own); the processing
  // thread writes the other one only while no switch can read it (see ChangeChannelsLive), and
  // the live one only while the driver is stopped.
  std::array<ChannelSet, 2> m_ChannelSets{};
  std::atomic<int> m_LiveSet{0};
  int m_SwitchSet = 0;
  ChannelSet& LiveSet() { return m_ChannelSets[static_cast<std::size_t>(m_LiveSet.load(std::memory_order_seq_cst))]; }
  std::uint32_t m_InRead[2] = {0, 0};     // read positions of the input buffers
  std::uint32_t m_OutWrite[2] = {0, 0};   // write positions of the output buffers
  bool m_bOutputsConverted = false;
  // Fixed arrays: the card may read them while the processing thread rewrites them.
  char m_Message[128] = {};
  char m_ErrorText[128] = {};
  CCommonAsioInfo m_Common;
  std::atomic<bool> m_bInSwitch{false};
  std::atomic<bool> m_bInitialised{false};
  std::atomic<bool> m_bLatenciesChanged{false};
  // The driver's answer to a rate the buffer switch could not set (ASE_OK: none), for Poll's texts.
  std::atomic<ASIOError> m_RefusedRate{ASE_OK};
};

// True on the driver's thread while it runs the buffer switch: code there must not wait.
// Thread-local rather than in the devices context: it tells which thread is running, not a state
// of the devices.
inline thread_local bool t_bInHostCallback = false;

}  // namespace tarvex
