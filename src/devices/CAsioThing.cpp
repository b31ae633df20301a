#include "devices/CAsioThing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "chart/EngineState.h"
#include "platform/asio/AsioDrivers.h"
#include "platform/asio/AsioHostFunctions.h"
#include "platform/asio/CAsioProcess.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {
namespace {

void SetText(char (&dest)[128], const std::string& text) {
  const std::size_t n = std::min(text.size(), sizeof dest - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

// The rates probed, in the order every rate table of the program uses.
constexpr std::array<std::uint32_t, kRatesPerTable> ProbedRates() {
  std::array<std::uint32_t, kRatesPerTable> rates{11025, 22050, 44100};
  for (int i = 0; i < 100; ++i) rates[static_cast<std::size_t>(3 + i)] = 1000u * static_cast<std::uint32_t>(i + 1);
  return rates;
}

struct SampleFormat {
  ASIOSampleType type;
  const char* name;
  int bytes;
  double fullScale;
  bool bigEndian;
  bool isFloat;
};

constexpr SampleFormat kFormats[] = {
    {ASIOSTInt16MSB, "int 16 MSB", 2, 32768.0, true, false},
    {ASIOSTInt24MSB, "int 24 MSB", 3, 8388608.0, true, false},
    {ASIOSTInt32MSB, "int 32 MSB", 4, 2147483648.0, true, false},
    {ASIOSTFloat32MSB, "flt 32 MSB", 4, 1.0, true, true},
    {ASIOSTFloat64MSB, "flt 64 MSB", 8, 1.0, true, true},
    {ASIOSTInt32MSB16, "int32MSB16", 4, 32768.0, true, false},
    {ASIOSTInt32MSB18, "int32MSB18", 4, 131072.0, true, false},
    {ASIOSTInt32MSB20, "int32MSB20", 4, 524288.0, true, false},
    {ASIOSTInt32MSB24, "int32MSB24", 4, 8388608.0, true, false},
    {ASIOSTInt16LSB, "int 16 LSB", 2, 32768.0, false, false},
    {ASIOSTInt24LSB, "int 24 LSB", 3, 8388608.0, false, false},
    {ASIOSTInt32LSB, "int 32 LSB", 4, 2147483648.0, false, false},
    {ASIOSTFloat32LSB, "flt 32 LSB", 4, 1.0, false, true},
    {ASIOSTFloat64LSB, "flt 64 LSB", 8, 1.0, false, true},
    {ASIOSTInt32LSB16, "int32LSB16", 4, 32768.0, false, false},
    {ASIOSTInt32LSB18, "int32LSB18", 4, 131072.0, false, false},
    {ASIOSTInt32LSB20, "int32LSB20", 4, 524288.0, false, false},
    {ASIOSTInt32LSB24, "int32LSB24", 4, 8388608.0, false, false},
};

const SampleFormat* FindFormat(ASIOSampleType type) {
  for (const SampleFormat& f : kFormats)
    if (f.type == type) return &f;
  return nullptr;
}

// Reads bytes as an unsigned value, most significant first when bigEndian.
std::uint64_t ReadRaw(const std::uint8_t* p, int bytes, bool bigEndian) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t{p[bigEndian ? i : bytes - 1 - i]} << (8 * (bytes - 1 - i));
  return v;
}

void WriteRaw(std::uint8_t* p, int bytes, bool bigEndian, std::uint64_t v) {
  for (int i = 0; i < bytes; ++i) p[bigEndian ? i : bytes - 1 - i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

constexpr float kClip = 1.0f - 1.0f / 8388608.0f;  // 1 - 2^-23

}  // namespace

// ---- display records ----

void CAsioInfoForDisplay::CopyFrom(const CAsioInfoForDisplay& source) {
  m_bBufferInfoChanged.store(source.m_bBufferInfoChanged.load());
  m_bChannelSelectionChanged.store(source.m_bChannelSelectionChanged.load());
  m_bChannelListChanged.store(source.m_bChannelListChanged.load());
  const std::int8_t count = std::clamp<std::int8_t>(source.m_ChannelCount.load(), 0, kMaxAsioChannels);
  m_ChannelCount.store(count);
  for (int i = 0; i < count; ++i) m_ChannelNames[static_cast<std::size_t>(i)] = source.m_ChannelNames[static_cast<std::size_t>(i)];
  m_Latency.store(source.m_Latency.load());
  if (m_pCommon && source.m_pCommon) {
    const CCommonAsioInfo& from = *source.m_pCommon;
    m_pCommon->m_DriverCount = from.m_DriverCount;
    for (int i = 0; i < std::min<int>(from.m_DriverCount, kMaxAsioDrivers); ++i) {
      std::memcpy(m_pCommon->m_DriverNames[i], from.m_DriverNames[i], 32);
      m_pCommon->m_DriverNames[i][32] = '\0';
    }
    std::memcpy(m_pCommon->m_CurrentDriverName, from.m_CurrentDriverName, sizeof from.m_CurrentDriverName);
  }
}

// ---- sample formats ----

int CAsioThing::BytesPerSample(ASIOSampleType type) {
  const SampleFormat* f = FindFormat(type);
  return f ? f->bytes : 0;
}

const char* CAsioThing::SampleTypeName(ASIOSampleType type) {
  const SampleFormat* f = FindFormat(type);
  return f ? f->name : "";
}

float CAsioThing::ConvertInputSample(ASIOSampleType type, const std::uint8_t* source) {
  const SampleFormat* f = FindFormat(type);
  if (!f) return 0.0f;
  const std::uint64_t raw = ReadRaw(source, f->bytes, f->bigEndian);
  if (f->isFloat) {
    if (f->bytes == 4) {
      const auto bits = static_cast<std::uint32_t>(raw);
      float v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    double v;
    std::memcpy(&v, &raw, sizeof v);
    return static_cast<float>(v);
  }
  // Sign-extend from the sample's top bit.
  const int bits = 8 * f->bytes;
  const auto value = static_cast<std::int64_t>(raw << (64 - bits)) >> (64 - bits);
  return static_cast<float>(static_cast<double>(value) / f->fullScale);
}

void CAsioThing::ConvertOutputSample(ASIOSampleType type, float value, std::uint8_t* destination) {
  const SampleFormat* f = FindFormat(type);
  if (!f) return;
  if (f->isFloat) {
    if (f->bytes == 4) {
      std::uint32_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      WriteRaw(destination, 4, f->bigEndian, bits);
    } else {
      const double v = value;
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      WriteRaw(destination, 8, f->bigEndian, bits);
    }
    return;
  }
  const auto v = static_cast<std::int64_t>(std::trunc(static_cast<double>(value) * f->fullScale));
  WriteRaw(destination, f->bytes, f->bigEndian, static_cast<std::uint64_t>(v));
}

std::string CAsioThing::AsioErrorText(ASIOError code) {
  switch (code) {
    case ASE_OK: return "";
    case ASE_NotPresent: return "hardware is malfunctioning (can be returned by any JACK function)";
    case ASE_HWMalfunction: return "ASE_HWMalfunction";
    case ASE_InvalidParameter: return "input parameter invalid";
    case ASE_InvalidMode: return "hardware is in a bad mode or used in a bad mode";
    case ASE_SPNotAdvancing: return "hardware is not running when sample position is inquired";
    case ASE_NoClock: return "sample clock or rate cannot be determined or is not present";
    case ASE_NoMemory: return "not enough memory for completing the request";
    default: return std::to_string(code);
  }
}

void CAsioThing::OfferBufferSizes(double rate, std::int32_t minimum, std::int32_t maximum,
                                  std::int32_t preferred, std::int32_t granularity,
                                  std::uint32_t (&offered)[kOfferedSizes]) {
  std::fill(std::begin(offered), std::end(offered), 0u);
  if (granularity == -1) return;
  const std::int64_t g = granularity;
  std::int64_t s = preferred;
  if (g != 0)
    while (s >= 1 && s - g > minimum) s -= g;
  constexpr std::int64_t kTargetsMs[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
  constexpr int kTargets = 10;
  const auto perMs = static_cast<std::int64_t>(0.001 * rate);
  int target = 0;
  while (target < kTargets && kTargetsMs[target] * perMs < s) ++target;
  int count = 0;
  if (g != 0) {
    std::int64_t best = 1000000;
    // Each offered size is the candidate nearest its target duration; on a tie the larger wins.
    for (std::int64_t c = s - g; c <= rate && c <= maximum && target < kTargets && count < kOfferedSizes - 1;
         c += g) {
      const std::int64_t d = std::llabs(c + g - kTargetsMs[target] * perMs);
      if (best < d) {
        offered[count++] = static_cast<std::uint32_t>(c);
        ++target;
        best = 1000000;
      } else {
        best = d;
      }
    }
  }
  if (count == 0) {
    offered[0] = static_cast<std::uint32_t>(preferred);
  } else if (rate * 1.1 > maximum && offered[count - 1] * 1.5 < maximum && count < kOfferedSizes - 1) {
    offered[count] = static_cast<std::uint32_t>(maximum);
  }
}

// ---- life ----

CAsioThing::CAsioThing() {
  m_InputNames.m_pCommon = &m_Common;
  m_OutputNames.m_pCommon = &m_Common;
  for (ChannelSet& set : m_ChannelSets) set.in.m_bIsInput = true;
}

CAsioThing::CAsioThing(bool probeOnly, float rate, std::uint32_t bufferSize, std::uint8_t driverIndex,
                       std::uint32_t inputMask, std::uint32_t outputMask, EngineCallback callback)
    : CAsioThing() {
  m_bProbeOnly = probeOnly;
  m_pEngineCallback.store(callback, std::memory_order_release);
  // One host at a time: the driver list and the loaded driver are process-wide, and a second
  // list would take the running host's driver away.
  if ((Devices().m_pAsioThing.load(std::memory_order_acquire) && !probeOnly) ||
      g_Asio.asioDrivers.load(std::memory_order_acquire)) {
    SetText(m_Message, "Can only create one instance of the JACK host");
    return;
  }
  m_Callbacks = {&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};
  if (Init(probeOnly, rate, bufferSize, driverIndex, inputMask, outputMask) && Start())
    Devices().m_pAsioThing.store(this, std::memory_order_release);
}

CAsioThing::~CAsioThing() {
  if (!m_bProbeOnly) {
    CAsioThing* self = this;
    Devices().m_pAsioThing.compare_exchange_strong(self, nullptr, std::memory_order_seq_cst);
    while (Devices().m_bGuiReadingHost.load(std::memory_order_seq_cst)) Sleep(1);
    // The driver stops before the buffers go: no buffer switch can use them afterwards.
    if (m_pDrivers) Unload();
  } else if (m_pDrivers) {
    ExitDriver();  // a probe that failed half-way still holds the process-wide driver list
  }
}

// ---- requests of the sound cards ----

void CAsioThing::SetDriver(std::uint8_t driverIndex, std::uint32_t bufferSize) {
  ClearTexts();
  m_DriverIndex.store(driverIndex, std::memory_order_release);
  m_PendingRate.store(m_SampleRate.load(std::memory_order_acquire), std::memory_order_release);
  m_ChosenSize.store(bufferSize, std::memory_order_release);
  m_bResetRequest.store(true, std::memory_order_release);
}

void CAsioThing::SetChannelMask(bool isInput, std::uint32_t mask) {
  m_RequestedMask[isInput ? 0 : 1].store(mask, std::memory_order_release);
  m_bChannelsRequest.store(true, std::memory_order_release);
}

std::uint32_t CAsioThing::SetBufferSize(std::uint32_t size) {
  const std::uint32_t runs = SizeFor(size);
  m_ChosenSize.store(runs, std::memory_order_release);
  // The size in use (a JACK server's period is the only size it offers) needs no rebuild, whose
  // buffer switches would play silence.
  if (runs != m_BufferSize.load(std::memory_order_acquire)) m_bSizePending.store(true, std::memory_order_release);
  return runs;
}

std::uint32_t CAsioThing::Restart() {
  // The failure that made the card switch off and on is history once the reload is queued.
  ClearTexts();
  m_PendingRate.store(static_cast<float>(m_SampleRate.load(std::memory_order_acquire)), std::memory_order_release);
  m_bRestartRequest.store(true, std::memory_order_release);
  WakeProcessing();
  return m_BufferSize.load(std::memory_order_acquire);
}

bool CAsioThing::RequestsPending() const {
  return m_bResetRequest.load(std::memory_order_acquire) || m_bUnloadRequest.load(std::memory_order_acquire) ||
         m_bChannelsRequest.load(std::memory_order_acquire) ||
         m_bRestartRequest.load(std::memory_order_acquire) || m_bRebuildRequest.load(std::memory_order_acquire) ||
         m_bHousekeeping.load(std::memory_order_acquire);
}

void CAsioThing::ClearTexts() {
  m_ErrorText[0] = '\0';
  m_Message[0] = '\0';
}

// ---- driver set-up (processing thread) ----

void CAsioThing::FormatError(const char* action) {
  SetText(m_ErrorText, std::string(" JACK error: Cannot ") + action + ".");
}

bool CAsioThing::LoadDriver(std::uint8_t driverIndex) {
  m_pDrivers = std::make_unique<AsioDrivers>();
  g_Asio.asioDrivers.store(m_pDrivers.get(), std::memory_order_release);
  char* names[kMaxAsioDrivers];
  for (int i = 0; i < kMaxAsioDrivers; ++i) {
    m_Common.m_DriverNames[i][0] = '\0';
    names[i] = m_Common.m_DriverNames[i];
  }
  const std::int32_t count = m_pDrivers->getDriverNames(names, kMaxAsioDrivers);
  m_Common.m_DriverCount = static_cast<std::uint8_t>(count);
  m_LoadedDriverIndex = driverIndex;
  m_DriverIndex.store(driverIndex, std::memory_order_release);
  const ASIOError rc = m_pDrivers->loadDriver(driverIndex);
  if (rc == ASE_OK) return true;
  if (rc == DRVERR_device_already_open) SetText(m_Message, "Device already open ");
  else if (rc == DRVERR_device_not_found) SetText(m_Message, "Device not found ");
  else SetText(m_Message, AsioErrorText(rc));
  FormatError("load JACK driver");
  // The process-wide list must not outlive this host, nor keep the next host from loading.
  g_Asio.asioDrivers.store(nullptr, std::memory_order_release);
  m_pDrivers.reset();
  return false;
}

void CAsioThing::ExitDriver() {
  ASIOExit();
  g_Asio.asioDrivers.store(nullptr, std::memory_order_release);
  m_pDrivers.reset();
}

void CAsioThing::ChannelName(bool isInput, int channel, std::array<char, 64>& name) {
  ASIOChannelInfo info{channel, isInput ? ASIOTrue : ASIOFalse, 0, 0, 0, {}};
  ASIOGetChannelInfo(&info);
  char text[40];
  std::memset(text, ' ', 31);
  text[31] = '\0';
  const std::size_t n = strnlen(info.name, 31);
  std::memcpy(text, info.name, n);  // its terminator becomes a blank
  const char* type = SampleTypeName(info.type);
  std::memcpy(text + 29, type, std::min<std::size_t>(std::strlen(type), 10));
  text[29 + std::min<std::size_t>(std::strlen(type), 10)] = '\0';
  text[39] = '\0';
  name.fill('\0');
  std::memcpy(name.data(), text, sizeof text);
}

void CAsioThing::ProbeSampleRates() {
  if (m_LoadedDriverIndex >= kMaxAsioDrivers) return;
  auto& table = Devices().RateTables[m_LoadedDriverIndex];
  for (auto& r : table) r.store(0, std::memory_order_relaxed);
  std::size_t n = 0;
  for (const std::uint32_t rate : ProbedRates())
    if (ASIOCanSampleRate(rate) == ASE_OK) table[n++].store(rate, std::memory_order_release);
}

void CAsioThing::BuildBufferSizes() {
  std::int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  if (const ASIOError rc = ASIOGetBufferSize(&minimum, &maximum, &preferred, &granularity); rc != ASE_OK) {
    SetText(m_Message, AsioErrorText(rc));
    FormatError("get buffer sizes");
    return;
  }
  m_PreferredSize.store(static_cast<std::uint32_t>(std::max(preferred, 0)), std::memory_order_release);
  std::uint32_t offered[kOfferedSizes] = {};
  OfferBufferSizes(m_SampleRate.load(std::memory_order_acquire), minimum, maximum, preferred, granularity, offered);
  for (std::size_t i = 0; i < kOfferedSizes; ++i) m_Common.m_OfferedSizes[i].store(offered[i], std::memory_order_release);
}

std::array<std::uint32_t, kOfferedSizes> CAsioThing::OfferedSizes() const {
  std::array<std::uint32_t, kOfferedSizes> sizes{};
  for (std::size_t i = 0; i < kOfferedSizes; ++i) sizes[i] = m_Common.m_OfferedSizes[i].load(std::memory_order_acquire);
  return sizes;
}

std::uint32_t CAsioThing::SizeFor(std::uint32_t requested) const {
  for (std::size_t i = 0; requested != 0 && i < kOfferedSizes - 1; ++i)
    if (m_Common.m_OfferedSizes[i].load(std::memory_order_acquire) == requested) return requested;
  return m_PreferredSize.load(std::memory_order_acquire);
}

void CAsioThing::MakeFloatBuffers(std::uint32_t size) {
  for (auto* buffer : {&m_InLeft, &m_InRight, &m_OutLeft, &m_OutRight}) *buffer = std::make_unique<float[]>(size);
  m_Common.m_BufferSize.store(size, std::memory_order_release);
}

bool CAsioThing::Init(bool probeOnly, double rate, std::uint32_t bufferSize, std::uint8_t driverIndex,
                      std::uint32_t inputMask, std::uint32_t outputMask) {
  m_Message[0] = '\0';
  m_ErrorText[0] = '\0';
  if (!LoadDriver(driverIndex)) return false;

  ASIODriverInfo info{};
  info.asioVersion = 2;
  if (const ASIOError rc = ASIOInit(&info); rc != ASE_OK) {
    SetText(m_Message, AsioErrorText(rc));
    FormatError("initialize the driver");
    return false;
  }
  if (const ASIOError rc = ASIOGetChannels(&m_InputCount, &m_OutputCount); rc != ASE_OK) {
    SetText(m_Message, AsioErrorText(rc));
    FormatError("read number of inputs and outputs");
    ASIOExit();
    return false;
  }
  m_InputCount = std::clamp(m_InputCount, 0, kMaxAsioChannels);
  m_OutputCount = std::clamp(m_OutputCount, 0, kMaxAsioChannels);
  std::memcpy(m_Common.m_CurrentDriverName, info.name, 32);
  m_Common.m_CurrentDriverName[32] = '\0';
  for (int i = 0; i < m_InputCount; ++i) ChannelName(true, i, m_InputNames.m_ChannelNames[static_cast<std::size_t>(i)]);
  for (int i = 0; i < m_OutputCount; ++i) ChannelName(false, i, m_OutputNames.m_ChannelNames[static_cast<std::size_t>(i)]);
  m_InputNames.m_ChannelCount.store(static_cast<std::int8_t>(m_InputCount));
  m_OutputNames.m_ChannelCount.store(static_cast<std::int8_t>(m_OutputCount));

  ProbeSampleRates();
  m_bInitialised.store(true, std::memory_order_release);
  m_bProbeOnly = probeOnly;
  if (probeOnly) {
    ExitDriver();
    return false;
  }

  LiveSet().Select(m_InputCount, m_OutputCount, inputMask, outputMask);
  m_bOutputReadySupported = ASIOOutputReady() == ASE_OK;

  ASIOSampleRate current = 0.0;
  ASIOGetSampleRate(&current);
  if (rate == 0.0) rate = current;
  m_SampleRate.store(current, std::memory_order_release);
  if (rate != current) {
    const auto r = static_cast<long>(rate);
    if (ASIOCanSampleRate(static_cast<ASIOSampleRate>(r)) != ASE_OK) {
      SetText(m_Message, "Sample rate of " + std::to_string(r) +
                             " not supported.\nDefault sample rate of this JACK driver= " +
                             std::to_string(static_cast<long>(current)) + "\n\n");
      ASIOExit();
      return false;
    }
    m_PendingRate.store(rate, std::memory_order_release);
    if (!SetSampleRate(rate)) return false;
  }

  BuildBufferSizes();
  const std::uint32_t chosen = SizeFor(bufferSize);
  m_ChosenSize.store(chosen, std::memory_order_release);
  if (chosen != m_BufferSize.load(std::memory_order_acquire)) {
    m_BufferSize.store(chosen, std::memory_order_release);
    MakeFloatBuffers(chosen);
  }
  if (chosen == 0) {
    FormatError("set buffer size");
    ASIOExit();
    return false;
  }
  m_bSizePending.store(true, std::memory_order_release);
  m_RequestedMask[0].store(inputMask, std::memory_order_release);
  m_RequestedMask[1].store(outputMask, std::memory_order_release);
  m_bChannelsPending.store(true, std::memory_order_release);
  m_bDriverLoaded.store(true, std::memory_order_release);
  return true;
}

bool CAsioThing::SetSampleRate(double rate) {
  const std::uint32_t size = m_BufferSize.load(std::memory_order_acquire);
  if (m_InLeft) {
    std::fill_n(m_InLeft.get(), size, 0.0f);
    std::fill_n(m_InRight.get(), size, 0.0f);
  }
  const CI_OrOInfo& outputs = LiveSet().out;
  for (int i = 0; i < outputs.m_ActiveCount; ++i) {
    const CChannelInfoForIO& ch = outputs.m_Records[static_cast<std::size_t>(i)];
    for (void* half : ch.m_Buffers)
      if (half) std::memset(half, 0, size * static_cast<std::size_t>(BytesPerSample(ch.m_SampleType)));
  }
  if (const ASIOError rc = ASIOSetSampleRate(rate); rc != ASE_OK) {
    // The driver runs on at the rate it had. Its texts are built in strings: on the buffer switch
    // (a rate handed to it, or set by a cycle) the processing thread's Poll writes them instead.
    if (t_bInHostCallback) {
      m_RefusedRate.store(rc, std::memory_order_release);
      return false;
    }
    SetText(m_Message, AsioErrorText(rc));
    FormatError("set sample rate");
    return false;
  }
  m_SampleRate.store(rate, std::memory_order_release);
  BuildBufferSizes();
  EngineState().m_MsPerSample.store(1000.0 / rate, std::memory_order_release);
  EngineState().m_StreamBlockMs.store(m_ChosenSize.load(std::memory_order_acquire) * (1000.0 / rate), std::memory_order_release);
  return true;
}

void CAsioThing::ChannelSet::Select(std::int32_t inputs, std::int32_t outputs, std::uint32_t inputMask,
                                    std::uint32_t outputMask) {
  in = CI_OrOInfo{};
  in.m_bIsInput = true;
  in.m_ChannelCount = inputs;
  in.m_Mask = inputMask;
  out = CI_OrOInfo{};
  out.m_ChannelCount = outputs;
  out.m_Mask = outputMask;
}

int CAsioThing::FillBufferInfos(CI_OrOInfo& info, int next) {
  info.m_ActiveCount = 0;
  for (int i = 0; i < std::min(info.m_ChannelCount, kMaxAsioChannels); ++i) {
    if (!(info.m_Mask & (1u << i))) continue;
    m_BufferInfos[static_cast<std::size_t>(next++)] = {info.m_bIsInput ? ASIOTrue : ASIOFalse, i, {nullptr, nullptr}};
    ++info.m_ActiveCount;
  }
  return next;
}

bool CAsioThing::CreateBuffers() {
  m_BufferInfos.fill(ASIOBufferInfo{});
  ChannelSet& set = LiveSet();
  const int inputs = FillBufferInfos(set.in, 0);
  const int count = FillBufferInfos(set.out, inputs);
  if (count == 0) return false;  // no channel: the driver stays initialised, ASIO mode off
  if (const ASIOError rc = ASIOCreateBuffers(m_BufferInfos.data(), count,
                                             static_cast<std::int32_t>(m_BufferSize.load()), &m_Callbacks);
      rc != ASE_OK) {
    SetText(m_Message, AsioErrorText(rc));
    FormatError("create buffers");
    set.in.m_ActiveCount = set.out.m_ActiveCount = 0;
    return false;
  }
  RecordChannels(set, inputs, count);
  return true;
}

void CAsioThing::RecordChannels(ChannelSet& set, int inputs, int count) {
  for (int i = 0; i < count; ++i) {
    const ASIOBufferInfo& b = m_BufferInfos[static_cast<std::size_t>(i)];
    CI_OrOInfo& dir = b.isInput ? set.in : set.out;
    CChannelInfoForIO& ch = dir.m_Records[static_cast<std::size_t>(b.isInput ? i : i - inputs)];
    ASIOChannelInfo info{b.channelNum, b.isInput, 0, 0, 0, {}};
    ASIOGetChannelInfo(&info);
    ch = {info.type, {b.buffers[0], b.buffers[1]}, static_cast<std::uint32_t>(b.channelNum)};
  }
}

bool CAsioThing::Start() {
  // The pending flags are taken before the driver starts, so that its first buffer switch does
  // not find them still set and ask for another rebuild.
  const bool channels = m_bChannelsPending.exchange(false, std::memory_order_acq_rel);
  const bool size = m_bSizePending.exchange(false, std::memory_order_acq_rel);
  ChannelSet& set = LiveSet();  // the driver is stopped: no buffer switch reads it
  if (channels) {
    set.in.m_Mask = m_RequestedMask[0].load(std::memory_order_acquire);
    set.out.m_Mask = m_RequestedMask[1].load(std::memory_order_acquire);
  }
  if (size) {
    const std::uint32_t chosen = SizeFor(m_ChosenSize.load(std::memory_order_acquire));
    m_ChosenSize.store(chosen, std::memory_order_release);
    m_BufferSize.store(chosen, std::memory_order_release);
    MakeFloatBuffers(chosen);
  }
  const double rate = m_SampleRate.load(std::memory_order_acquire);
  EngineState().m_MsPerSample.store(1000.0 / rate, std::memory_order_release);
  EngineState().m_StreamBlockMs.store(m_ChosenSize.load(std::memory_order_acquire) * (1000.0 / rate), std::memory_order_release);

  // Every start after a stop creates the buffers and starts the driver again.
  m_ErrorText[0] = '\0';
  bool failed = false;
  if (!m_bStarted.load(std::memory_order_acquire) && g_Asio.theAsioDriver.load(std::memory_order_acquire)) {
    if (CreateBuffers()) {
      for (int i = 0; i < set.out.m_ActiveCount; ++i) {
        const CChannelInfoForIO& ch = set.out.m_Records[static_cast<std::size_t>(i)];
        for (void* half : ch.m_Buffers)
          std::memset(half, 0, m_BufferSize.load() * static_cast<std::size_t>(BytesPerSample(ch.m_SampleType)));
      }
      m_bFirstSwitch.store(true, std::memory_order_release);
      Devices().m_bAsioMode.store(true, std::memory_order_release);
      if (const ASIOError rc = ASIOStart(); rc != ASE_OK) {
        Devices().m_bAsioMode.store(false, std::memory_order_release);
        SetText(m_Message, AsioErrorText(rc));
        FormatError("start");
        failed = true;
      } else {
        m_bStarted.store(true, std::memory_order_release);
      }
    } else {
      failed = m_ErrorText[0] != '\0';
    }
  }
  if (failed) {
    ASIOExit();
    return false;
  }
  if (size) {
    std::int32_t in = 0, out = 0;
    if (const ASIOError rc = ASIOGetLatencies(&in, &out); rc != ASE_OK) {
      SetText(m_Message, AsioErrorText(rc));
      FormatError("get latencies");
    }
    m_InputLatency = static_cast<std::uint32_t>(in);
    m_OutputLatency = static_cast<std::uint32_t>(out);
    m_InputNames.m_Latency.store(m_InputLatency);
    m_OutputNames.m_Latency.store(m_OutputLatency);
    m_InputNames.m_bBufferInfoChanged.store(true);
    m_OutputNames.m_bBufferInfoChanged.store(true);
  }
  if (channels) {
    m_InputNames.m_bChannelSelectionChanged.store(true);
    m_OutputNames.m_bChannelSelectionChanged.store(true);
  }
  if (m_bDriverLoaded.exchange(false)) {
    m_InputNames.m_bChannelListChanged.store(true);
    m_OutputNames.m_bChannelListChanged.store(true);
  }
  Devices().m_bAsioMode.store(m_bStarted.load() && set.in.m_ActiveCount + set.out.m_ActiveCount != 0,
                    std::memory_order_release);
  return true;
}

void CAsioThing::Stop() {
  Devices().m_bAsioMode.store(false, std::memory_order_release);
  m_bInitialised.store(false, std::memory_order_release);
  ASIOStop();
  ASIODisposeBuffers();
  m_bStarted.store(false, std::memory_order_release);
  ChannelSet& set = LiveSet();
  set.in.m_ActiveCount = set.out.m_ActiveCount = 0;
}

void CAsioThing::Unload() {
  while (m_bInSwitch.load(std::memory_order_acquire)) Sleep(1);
  if (m_bStarted.load(std::memory_order_acquire)) Stop();
  ExitDriver();
}

void CAsioThing::Reinit() {
  m_bChannelsPending.store(true);
  m_bSizePending.store(true);
  m_bRatePending.store(true);
  const double current = m_SampleRate.load(std::memory_order_acquire);
  if (Init(false, current, m_ChosenSize.load(), m_DriverIndex.load(), m_RequestedMask[0].load(), m_RequestedMask[1].load())) {
    const double pending = m_PendingRate.load(std::memory_order_acquire);
    const bool rateSet = SetSampleRate(pending > 0.0 ? pending : m_SampleRate.load());
    m_bRatePending.store(false, std::memory_order_release);
    std::int32_t inputs = 0, outputs = 0;
    if (const ASIOError rc = ASIOGetChannels(&inputs, &outputs); rc != ASE_OK) {
      SetText(m_Message, AsioErrorText(rc));
      FormatError("read number of inputs and outputs");
      ASIOExit();
    } else if (rateSet) {
      Start();
    }
  } else {
    m_bRatePending.store(false, std::memory_order_release);
  }
}

bool CAsioThing::Poll() {
  // Raised before a request is taken, lowered after its texts are written: a card that finds
  // neither a request nor this flag reads the outcome.
  m_bHousekeeping.store(true, std::memory_order_seq_cst);
  const PollOutcome outcome = RunRequests();
  m_bHousekeeping.store(false, std::memory_order_release);
  if (outcome == PollOutcome::Idle && m_bDeleteRequest.load(std::memory_order_acquire)) {
    delete this;
    return false;
  }
  return outcome == PollOutcome::Reset;
}

CAsioThing::PollOutcome CAsioThing::RunRequests() {
  if (const ASIOError rc = m_RefusedRate.exchange(ASE_OK, std::memory_order_acq_rel); rc != ASE_OK) {
    SetText(m_Message, AsioErrorText(rc));
    FormatError("set sample rate");
  }
  if (m_bLatenciesChanged.exchange(false, std::memory_order_acq_rel)) {
    std::int32_t in = 0, out = 0;
    if (ASIOGetLatencies(&in, &out) == ASE_OK) {
      m_InputNames.m_Latency.store(static_cast<std::uint32_t>(in));
      m_OutputNames.m_Latency.store(static_cast<std::uint32_t>(out));
    }
    m_InputNames.m_bBufferInfoChanged.store(true);
    m_OutputNames.m_bBufferInfoChanged.store(true);
  }
  Devices().m_bAsioResetInProgress.store(m_bResetRequest.load() || m_bUnloadRequest.load(), std::memory_order_release);
  if (m_bChannelsRequest.exchange(false, std::memory_order_acq_rel)) {
    // A reload queued as well takes the requested masks itself.
    const bool reload = m_bResetRequest.load() || m_bUnloadRequest.load() || m_bRestartRequest.load();
    if (reload || !ChangeChannelsLive()) {
      m_bChannelsPending.store(true, std::memory_order_release);
      // A running driver's next buffer switch asks for the rebuild; a stopped one has none.
      if (!reload && !m_bStarted.load(std::memory_order_acquire)) m_bRebuildRequest.store(true, std::memory_order_release);
    }
  }
  if (m_bRebuildRequest.exchange(false, std::memory_order_acq_rel)) {
    if (m_bStarted.load(std::memory_order_acquire)) Stop();
    Start();
    return PollOutcome::Rebuilt;
  }
  if (m_bResetRequest.exchange(false, std::memory_order_acq_rel)) {
    Unload();
    Reinit();
    Devices().m_bAsioResetInProgress.store(false, std::memory_order_release);
    return PollOutcome::Reset;
  }
  if (m_bUnloadRequest.exchange(false, std::memory_order_acq_rel)) {
    Unload();
    Devices().m_bAsioResetInProgress.store(false, std::memory_order_release);
  }
  // A restart queued by the sound card (switched off and on again): load the driver anew.
  if (m_bRestartRequest.exchange(false, std::memory_order_acq_rel)) {
    if (m_pDrivers) Unload();
    Reinit();
    return PollOutcome::Reset;
  }
  return PollOutcome::Idle;
}

bool CAsioThing::ChangeChannelsLive() {
  if (!m_bStarted.load(std::memory_order_acquire) || !Devices().m_bAsioMode.load(std::memory_order_acquire)) return false;
  const int live = m_LiveSet.load(std::memory_order_relaxed);
  ChannelSet& next = m_ChannelSets[static_cast<std::size_t>(live ^ 1)];
  next.Select(m_InputCount, m_OutputCount, m_RequestedMask[0].load(std::memory_order_acquire),
              m_RequestedMask[1].load(std::memory_order_acquire));
  m_BufferInfos.fill(ASIOBufferInfo{});
  const int inputs = FillBufferInfos(next.in, 0);
  const int count = FillBufferInfos(next.out, inputs);
  // No channel left: the rebuild leaves the driver initialised and the host's mode off.
  if (count == 0 || ASIOChangeChannels(m_BufferInfos.data(), count) != ASE_OK) return false;
  RecordChannels(next, inputs, count);
  m_LiveSet.store(live ^ 1, std::memory_order_seq_cst);
  // The switch-over waits for the period inside, which also ends the last switch of the old set.
  if (const ASIOError rc = ASIOCommitChannels(); rc != ASE_OK) {
    SetText(m_Message, AsioErrorText(rc));
    FormatError("connect the channels");
  }
  m_InputNames.m_bChannelSelectionChanged.store(true);
  m_OutputNames.m_bChannelSelectionChanged.store(true);
  return true;
}

// ---- the buffer switch (driver thread) ----

void CAsioThing::BufferSwitch(std::int32_t index, ASIOBool processNow) {
  CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire);
  if (Devices().m_bInBufferSwitch.load(std::memory_order_acquire) || !host || !processNow ||
      host->m_BufferSize.load(std::memory_order_acquire) == 0xFFFFFFFFu)
    return;
  Devices().m_bInBufferSwitch.store(true, std::memory_order_release);
  t_bInHostCallback = true;
  ASIOTime time{};
  if (ASIOGetSamplePosition(&time.timeInfo.samplePosition, &time.timeInfo.systemTime) == ASE_OK)
    time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
  BufferSwitchTimeInfo(&time, index, processNow);
  t_bInHostCallback = false;
  Devices().m_bInBufferSwitch.store(false, std::memory_order_release);
}

ASIOTime* CAsioThing::BufferSwitchTimeInfo(ASIOTime*, std::int32_t index, ASIOBool) {
  if (CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire)) host->OnBufferSwitch(index);
  return nullptr;
}

void CAsioThing::SampleRateDidChange(ASIOSampleRate) {}

std::int32_t CAsioThing::AsioMessage(std::int32_t selector, std::int32_t value, void*, double*) {
  CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire);
  switch (selector) {
    case kAsioSelectorSupported:
      return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioResyncRequest ||
                     value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo ||
                     value == kAsioSupportsTimeCode || value == kAsioMMCCommand
                 ? 1
                 : 0;
    case kAsioEngineVersion:
      return 2;
    case kAsioResetRequest:
      // A driver that stopped (its server died, its period changed) calls no buffer switch any
      // more: wake the processing thread from here.
      if (host) {
        host->m_bResetRequest.store(true, std::memory_order_release);
        host->WakeProcessing();
      }
      return 1;
    case kAsioLatenciesChanged:
      if (host) {
        host->m_bLatenciesChanged.store(true, std::memory_order_release);
        host->WakeProcessing();
      }
      return 1;
    default:
      return 0;
  }
}

void CAsioThing::WakeProcessing() {
  if (EngineCallback wake = m_pWakeProcessing.load(std::memory_order_acquire)) wake();
  else WakeEngine();
}

void CAsioThing::SilenceOutputs(std::int32_t index) {
  const std::uint32_t size = m_BufferSize.load(std::memory_order_acquire);
  const CI_OrOInfo& outputs = m_ChannelSets[m_SwitchSet].out;
  for (int i = 0; i < outputs.m_ActiveCount; ++i) {
    const CChannelInfoForIO& ch = outputs.m_Records[static_cast<std::size_t>(i)];
    if (void* half = ch.m_Buffers[index & 1])
      std::memset(half, 0, size * static_cast<std::size_t>(BytesPerSample(ch.m_SampleType)));
  }
}

// Audio path: no allocation, no lock, no I/O.
void CAsioThing::OnBufferSwitch(std::int32_t index) {
  m_bInSwitch.store(true, std::memory_order_release);
  m_SwitchSet = m_LiveSet.load(std::memory_order_seq_cst);
  const double blockMs = EngineState().m_StreamBlockMs.load(std::memory_order_acquire);
  const double clock = m_bFirstSwitch.exchange(false, std::memory_order_acq_rel)
                           ? static_cast<double>(EngineTickCount()) - blockMs - 5.0
                           : EngineState().m_StreamClockMs.load(std::memory_order_acquire) + blockMs;
  EngineState().m_StreamClockMs.store(clock, std::memory_order_release);
  EngineState().m_FrameTimeMs.store(clock, std::memory_order_release);

  const bool channels = m_bChannelsPending.load(std::memory_order_acquire);
  const bool size = m_bSizePending.load(std::memory_order_acquire);
  if (m_bRatePending.load(std::memory_order_acquire) || channels || size) {
    // The engine does not run in this switch; the outputs play silence.
    if (m_bRatePending.exchange(false, std::memory_order_acq_rel))
      SetSampleRate(m_PendingRate.load(std::memory_order_acquire));
    if (channels || size) m_bRebuildRequest.store(true, std::memory_order_release);
    SilenceOutputs(index);
  } else if (Devices().m_bAsioMode.load(std::memory_order_acquire)) {
    m_HalfIndex = index & 1;
    ReadInputs();
    // An engine that wrote fewer frames than the buffer holds still hands over a full buffer.
    if (!m_bOutputsConverted) ConvertOutputs();
  }
  m_bInSwitch.store(false, std::memory_order_release);
  if (m_bLatenciesChanged.load() || m_bRebuildRequest.load() || m_bResetRequest.load() || m_bChannelsRequest.load() ||
      m_bUnloadRequest.load() || m_bDeleteRequest.load() || m_bRestartRequest.load() || m_RefusedRate.load() != ASE_OK)
    WakeProcessing();
}

void CAsioThing::ReadInputs() {
  const std::uint32_t size = m_BufferSize.load(std::memory_order_acquire);
  std::fill_n(m_InLeft.get(), size, 0.0f);
  std::fill_n(m_InRight.get(), size, 0.0f);
  m_InRead[0] = m_InRead[1] = 0;
  const CI_OrOInfo& inputs = m_ChannelSets[m_SwitchSet].in;
  for (int i = 0; i < inputs.m_ActiveCount; ++i) {
    const CChannelInfoForIO& ch = inputs.m_Records[static_cast<std::size_t>(i)];
    const int bytes = BytesPerSample(ch.m_SampleType);
    float* dest = (ch.m_ChannelNumber % 2 == 0) ? m_InLeft.get() : m_InRight.get();
    const auto* src = static_cast<const std::uint8_t*>(ch.m_Buffers[m_HalfIndex]);
    if (ch.m_SampleType == ASIOSTFloat32LSB) {
      const auto* samples = reinterpret_cast<const float*>(src);
      for (std::uint32_t f = 0; f < size; ++f) dest[f] += samples[f];
    } else {
      for (std::uint32_t f = 0; f < size; ++f) dest[f] += ConvertInputSample(ch.m_SampleType, src + f * static_cast<std::uint32_t>(bytes));
    }
  }
  std::fill_n(m_OutLeft.get(), size, 0.0f);
  std::fill_n(m_OutRight.get(), size, 0.0f);
  m_OutWrite[0] = m_OutWrite[1] = 0;
  m_FramesLeft = size;
  m_bOutputsConverted = false;
  m_bBufferReady.store(true, std::memory_order_release);
  if (EngineCallback engine = m_pEngineCallback.load(std::memory_order_acquire)) engine();
}

float CAsioThing::ReadInputSample(int channel) {
  const int side = channel & 1;
  std::uint32_t& pos = m_InRead[side];
  if (pos >= m_BufferSize.load(std::memory_order_relaxed)) return 0.0f;
  return (side == 0 ? m_InLeft : m_InRight)[pos++];
}

void CAsioThing::WriteOutputSample(int channel, float value) {
  const int side = channel & 1;
  const float v = std::clamp(value, -kClip, kClip);
  std::uint32_t& pos = m_OutWrite[side];
  if (pos < m_BufferSize.load(std::memory_order_relaxed)) (side == 0 ? m_OutLeft : m_OutRight)[pos++] = v;
  if (side == 1 && m_FramesLeft > 0 && --m_FramesLeft == 0) ConvertOutputs();
}

void CAsioThing::ConvertOutputs() {
  const std::uint32_t size = m_BufferSize.load(std::memory_order_acquire);
  const CI_OrOInfo& outputs = m_ChannelSets[m_SwitchSet].out;
  for (int i = 0; i < outputs.m_ActiveCount; ++i) {
    const CChannelInfoForIO& ch = outputs.m_Records[static_cast<std::size_t>(i)];
    const float* src = (ch.m_ChannelNumber % 2 == 0) ? m_OutLeft.get() : m_OutRight.get();
    auto* dest = static_cast<std::uint8_t*>(ch.m_Buffers[m_HalfIndex]);
    if (ch.m_SampleType == ASIOSTFloat32LSB) {
      std::memcpy(dest, src, size * sizeof(float));
    } else {
      const int bytes = BytesPerSample(ch.m_SampleType);
      for (std::uint32_t f = 0; f < size; ++f) ConvertOutputSample(ch.m_SampleType, src[f], dest + f * static_cast<std::uint32_t>(bytes));
    }
  }
  m_bOutputsConverted = true;
  if (m_bOutputReadySupported) ASIOOutputReady();
}

CClockHost* ClockHost() { return Devices().m_pAsioThing.load(std::memory_order_acquire); }

bool HostRunsCycles() { return Devices().m_bAsioMode.load(std::memory_order_acquire); }

bool HostInBufferSwitch() { return Devices().m_bInBufferSwitch.load(std::memory_order_acquire); }

}  // namespace tarvex
