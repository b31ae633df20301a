#pragma once
// The low-latency driver interface the sound cards use: error codes, sample types, the records
// passed between host and driver, the host's four callbacks and the driver operations (IASIO).
// Our only driver is a JACK client (CJackAsioDriver); the interface keeps the host independent
// of it, so the host can be tested against the real server.

#include <cstdint>

namespace tarvex {

using ASIOError = std::int32_t;
using ASIOBool = std::int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = std::int32_t;
using ASIOSamples = std::int64_t;    // frames since the driver started
using ASIOTimeStamp = std::int64_t;  // system time in nanoseconds

constexpr ASIOBool ASIOFalse = 0;
constexpr ASIOBool ASIOTrue = 1;

constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_NotPresent = -1000;        // no driver loaded, or no such function
constexpr ASIOError ASE_HWMalfunction = -999;
constexpr ASIOError ASE_InvalidParameter = -998;
constexpr ASIOError ASE_InvalidMode = -997;
constexpr ASIOError ASE_SPNotAdvancing = -996;
constexpr ASIOError ASE_NoClock = -995;            // the rate is not available
constexpr ASIOError ASE_NoMemory = -994;

// Errors of the driver list.
constexpr ASIOError DRVERR_invalid_param = -5001;
constexpr ASIOError DRVERR_device_already_open = -5002;
constexpr ASIOError DRVERR_device_not_found = -5003;

// Sample types, by their codes.
constexpr ASIOSampleType ASIOSTInt16MSB = 0;
constexpr ASIOSampleType ASIOSTInt24MSB = 1;
constexpr ASIOSampleType ASIOSTInt32MSB = 2;
constexpr ASIOSampleType ASIOSTFloat32MSB = 3;
constexpr ASIOSampleType ASIOSTFloat64MSB = 4;
constexpr ASIOSampleType ASIOSTInt32MSB16 = 8;
constexpr ASIOSampleType ASIOSTInt32MSB18 = 9;
constexpr ASIOSampleType ASIOSTInt32MSB20 = 10;
constexpr ASIOSampleType ASIOSTInt32MSB24 = 11;
constexpr ASIOSampleType ASIOSTInt16LSB = 16;
constexpr ASIOSampleType ASIOSTInt24LSB = 17;
constexpr ASIOSampleType ASIOSTInt32LSB = 18;
constexpr ASIOSampleType ASIOSTFloat32LSB = 19;
constexpr ASIOSampleType ASIOSTFloat64LSB = 20;
constexpr ASIOSampleType ASIOSTInt32LSB16 = 24;
constexpr ASIOSampleType ASIOSTInt32LSB18 = 25;
constexpr ASIOSampleType ASIOSTInt32LSB20 = 26;
constexpr ASIOSampleType ASIOSTInt32LSB24 = 27;

// Message selectors of the host's message callback.
constexpr std::int32_t kAsioSelectorSupported = 1;
constexpr std::int32_t kAsioEngineVersion = 2;
constexpr std::int32_t kAsioResetRequest = 3;
constexpr std::int32_t kAsioBufferSizeChange = 4;
constexpr std::int32_t kAsioResyncRequest = 5;
constexpr std::int32_t kAsioLatenciesChanged = 6;
constexpr std::int32_t kAsioSupportsTimeInfo = 7;
constexpr std::int32_t kAsioSupportsTimeCode = 8;
constexpr std::int32_t kAsioMMCCommand = 9;

// Flags of AsioTimeInfo.
constexpr std::uint32_t kSystemTimeValid = 1;
constexpr std::uint32_t kSamplePositionValid = 2;

struct ASIODriverInfo {
  std::int32_t asioVersion = 0;    // in: the host's interface version
  std::int32_t driverVersion = 0;  // out
  char name[32] = {};              // out
  char errorMessage[124] = {};     // out
  void* sysRef = nullptr;          // in: the host's window, unused here
};

struct ASIOChannelInfo {
  std::int32_t channel = 0;  // in
  ASIOBool isInput = 0;      // in
  ASIOBool isActive = 0;     // out: the channel has buffers
  std::int32_t channelGroup = 0;
  ASIOSampleType type = 0;
  char name[32] = {};
};

// One channel's double buffer: the driver fills in the two halves.
struct ASIOBufferInfo {
  ASIOBool isInput = 0;
  std::int32_t channelNum = 0;
  void* buffers[2] = {nullptr, nullptr};
};

struct AsioTimeInfo {
  double speed = 0.0;
  ASIOTimeStamp systemTime = 0;
  ASIOSamples samplePosition = 0;
  ASIOSampleRate sampleRate = 0.0;
  std::uint32_t flags = 0;
};

struct ASIOTime {
  AsioTimeInfo timeInfo;
};

// The host's callbacks. bufferSwitch and bufferSwitchTimeInfo run on the driver's real-time
// thread; sampleRateDidChange and asioMessage on whatever thread the driver learns of a change.
struct ASIOCallbacks {
  void (*bufferSwitch)(std::int32_t doubleBufferIndex, ASIOBool directProcess) = nullptr;
  void (*sampleRateDidChange)(ASIOSampleRate rate) = nullptr;
  std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message,
                              double* opt) = nullptr;
  ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, std::int32_t doubleBufferIndex,
                                    ASIOBool directProcess) = nullptr;
};

// A driver, as the driver list creates it. Not thread-safe: the host calls it from one thread
// at a time; the driver calls back on its own threads.
class IASIO {
 public:
  virtual ~IASIO() = default;
  virtual ASIOBool init(void* sysRef) = 0;
  virtual void getDriverName(char* name) = 0;  // at most 32 characters with the terminator
  virtual std::int32_t getDriverVersion() = 0;
  virtual void getErrorMessage(char* string) = 0;  // at most 124 characters with the terminator
  virtual ASIOError start() = 0;
  virtual ASIOError stop() = 0;
  virtual ASIOError getChannels(std::int32_t* numInputChannels, std::int32_t* numOutputChannels) = 0;
  virtual ASIOError getLatencies(std::int32_t* inputLatency, std::int32_t* outputLatency) = 0;
  virtual ASIOError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize,
                                  std::int32_t* preferredSize, std::int32_t* granularity) = 0;
  virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;
  virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;
  virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
  virtual ASIOError getSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) = 0;
  virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
  virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, std::int32_t numChannels,
                                  std::int32_t bufferSize, ASIOCallbacks* callbacks) = 0;
  virtual ASIOError disposeBuffers() = 0;
  virtual ASIOError outputReady() = 0;
  // Beyond the published interface: a new channel selection while the driver runs. The first
  // call makes the buffers of the channels given (those already in use keep theirs) without
  // playing them yet; the second makes them the ones every later buffer switch plays and lets go
  // of the channels no longer given, once no buffer switch uses them. A driver that cannot answers
  // ASE_NotPresent, and the host then disposes of its buffers and makes them anew.
  virtual ASIOError changeChannels(ASIOBufferInfo* bufferInfos, std::int32_t numChannels) {
    (void)bufferInfos;
    (void)numChannels;
    return ASE_NotPresent;
  }
  virtual ASIOError commitChannels() { return ASE_NotPresent; }
};

}  // namespace tarvex
