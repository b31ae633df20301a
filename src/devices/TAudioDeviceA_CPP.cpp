#include "devices/TAudioDeviceA_CPP.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "chart/EngineState.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

namespace {

constexpr float kScale = 8388608.0f;  // 2^23, the full scale of the 24-bit integer form
constexpr float kClipLimit = 1.0f - 1.0f / 8388608.0f;

// Clears slot when it names device.
void Release(std::atomic<TAudioDeviceA_CPP*>& slot, TAudioDeviceA_CPP* device) {
  slot.compare_exchange_strong(device, nullptr, std::memory_order_seq_cst);
}

}  // namespace

TAudioDeviceA_CPP::TAudioDeviceA_CPP(bool isInput, std::uint32_t rate, std::uint8_t bits,
                                     std::uint8_t channels, bool off, std::uint8_t deviceIndex)
    : m_RequestedRate(rate),
      m_RequestedBits(bits),
      m_RequestedChannels(channels),
      m_RequestedDeviceIndex(deviceIndex),
      m_bRequestedOff(off),
      m_Direction(isInput ? kDirInput : kDirOutput),
      m_bIsInput(isInput),
      m_pSampleBlock(new (std::nothrow) char[kSampleBlockBytes]) {
  if (Devices().OpenDevice[m_Direction].load(std::memory_order_acquire) != nullptr)
    ShowMessage(isInput ? "Only one input device is allowed." : "Only one output device is allowed.",
                      "Fail");
}

TAudioDeviceA_CPP::~TAudioDeviceA_CPP() {
  Release(Devices().OpenDevice[m_Direction], this);
  Release(Devices().ClaimedDevice[m_Direction], this);
  Release(Devices().ParkedDevice[m_Direction], this);
}

void TAudioDeviceA_CPP::ShowMessage(const char* text, const char* caption) {
  if (DeviceMessageFn fn = Devices().m_pDeviceMessage.load(std::memory_order_acquire)) fn(text, caption);
}

void TAudioDeviceA_CPP::WakeEngine() {
  if (auto hook = Devices().m_pWakeEngineHook.load(std::memory_order_acquire)) {
    hook();
    return;
  }
  tarvex::WakeEngine();
}

bool TAudioDeviceA_CPP::EnterEngine() {
  // Dekker-style hand-shake with Reopen: both sides write their own flag before reading the other's.
  m_EngineInside.store(true, std::memory_order_seq_cst);
  if (m_bRunning.load(std::memory_order_seq_cst)) return true;
  LeaveEngine();
  return false;
}

bool TAudioDeviceA_CPP::Claim(std::uint32_t timeoutMs) {
  for (std::uint32_t waited = 0; !TryClaim(); waited += 10) {
    if (waited >= timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

void ParkPendingDeletion(TAudioDeviceA_CPP* device) {
  std::atomic<TAudioDeviceA_CPP*>& top = Devices().ParkedDevice[device->m_Direction];
  TAudioDeviceA_CPP* below = top.load(std::memory_order_acquire);
  do {
    device->m_pNextParked.store(below, std::memory_order_relaxed);
  } while (!top.compare_exchange_weak(below, device, std::memory_order_acq_rel, std::memory_order_acquire));
}

bool TAudioDeviceA_CPP::TryClaim() {
  TAudioDeviceA_CPP* expected = nullptr;
  return Devices().ClaimedDevice[m_Direction].compare_exchange_strong(expected, this, std::memory_order_acq_rel) ||
         expected == this;
}

void TAudioDeviceA_CPP::Reopen() {
  if (m_bReopening.exchange(true, std::memory_order_acq_rel)) return;
  Release(Devices().OpenDevice[m_Direction], this);
  if (IsDeviceOpen() && m_bRunning.load(std::memory_order_acquire)) {
    m_bRunning.store(false, std::memory_order_seq_cst);
    // The engine may be inside a frame operation that found the device open: let it leave
    // before the ring and the counters are reset under it.
    while (m_EngineInside.load(std::memory_order_seq_cst)) Sleep(1);
    try {
      Stop();
    } catch (...) {
      ShowMessage("", "ERROR");
    }
  }
  m_DeviceIndex = m_RequestedDeviceIndex.load(std::memory_order_acquire);
  m_bOff = m_bRequestedOff.load(std::memory_order_acquire);
  if (!m_bOff) {
    Open();
    OnDriverMessage(0, 0, 0);  // the kick that queues the first buffers at once
  }
  Release(Devices().ClaimedDevice[m_Direction], this);
  EngineState().DeviceChanged.store(true, std::memory_order_release);
  WakeEngine();
  m_bReopening.store(false, std::memory_order_release);
}

void TAudioDeviceA_CPP::Open() {
  m_Rate = m_RequestedRate.load(std::memory_order_acquire);
  m_NumChannels = m_RequestedChannels.load(std::memory_order_acquire);
  m_Bits = m_RequestedBits.load(std::memory_order_acquire);
  m_SamplesPerBuffer = m_Rate * 100 / 1000;
  m_BytesPerBuffer = static_cast<std::int32_t>(m_SamplesPerBuffer * m_NumChannels * m_Bits / 8);
  m_Silence = m_Bits == 8 ? 128 : 0;
  if (m_Rate == 0) return;
  char code[16];
  // A format the conversions do not handle, or a ring that would not fit the sample block (a
  // rate from a damaged chart file), never opens.
  const bool formatOk = (m_Bits == 8 || m_Bits == 16 || m_Bits == 24) &&
                        (m_NumChannels == 1 || m_NumChannels == 2) &&
                        static_cast<std::size_t>(m_BytesPerBuffer) * kBufferCount <= kSampleBlockBytes &&
                        m_BytesPerBuffer > 0;
  if (!m_pSampleBlock || !formatOk) {
    FormatOpenError("open", ErrorText(m_pSampleBlock ? WAVERR_BADFORMAT : MMSYSERR_NOMEM, code));
    return;
  }
  m_ReadyCount.store(0, std::memory_order_release);
  m_CollectIndex = kBufferCount - 1;
  m_ConsumerIndex = kBufferCount - 1;
  m_Format.wFormatTag = 1;
  m_Format.nChannels = m_NumChannels;
  m_Format.nSamplesPerSec = m_Rate;
  m_Format.wBitsPerSample = static_cast<std::uint16_t>(m_Bits);
  m_Format.nBlockAlign = static_cast<std::uint16_t>(m_NumChannels * m_Bits / 8);
  m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_Rate;
  m_Format.cbSize = 0;
  m_bDriverFailed.store(false, std::memory_order_release);
  const bool opened = Start();
  m_OpenTime.store(EngineTickCount(), std::memory_order_release);
  m_bRunning.store(opened, std::memory_order_seq_cst);
  if (opened) Devices().OpenDevice[m_Direction].store(this, std::memory_order_release);
}

void TAudioDeviceA_CPP::Close() {
  m_bRequestedOff.store(true, std::memory_order_release);
  for (;;) {
    if (m_bRunning.load(std::memory_order_acquire)) {
      Claim();
      Reopen();
    }
    // The GUI's idle work must not reach a device that is going away: take it out of the slots
    // the GUI reads, then let a reopen or kick the GUI has already begun finish.
    Release(Devices().ClaimedDevice[m_Direction], this);
    Release(Devices().OpenDevice[m_Direction], this);
    while (Devices().GuiUsingDevice[m_Direction].load(std::memory_order_seq_cst)) Sleep(1);
    if (!m_bRunning.load(std::memory_order_acquire)) return;
  }
}

void TAudioDeviceA_CPP::MakeReady(std::uint32_t index) {
  if (m_bClocking.load(std::memory_order_acquire) && m_bRunning.load(std::memory_order_acquire))
    m_ReadyCount.fetch_add(1, std::memory_order_acq_rel);
  // An output buffer the engine does not overwrite plays as silence.
  if (!m_bIsInput) FillSilence(index);
}

void TAudioDeviceA_CPP::FillSilence(std::uint32_t index) {
  if (m_pSampleBlock && index < kBufferCount)
    std::memset(Buffer(index), static_cast<int>(m_Silence), static_cast<std::size_t>(m_BytesPerBuffer));
}

void TAudioDeviceA_CPP::CollectBuffers() {
  if (!EnterEngine()) return;
  bool took = false;
  for (int i = TakeFinishedBuffer(); i >= 0; i = TakeFinishedBuffer()) {
    MakeReady(static_cast<std::uint32_t>(i));
    took = true;
  }
  if (!took) {
    while (m_InDriver.load(std::memory_order_acquire) != 0 &&
           IsBufferDone((m_CollectIndex + 1) % kBufferCount, false)) {
      m_InDriver.fetch_sub(1, std::memory_order_acq_rel);
      m_CollectIndex = (m_CollectIndex + 1) % kBufferCount;
      BufferDone(m_CollectIndex);
      MakeReady(m_CollectIndex);
    }
  }
  BuffersCollected(m_CollectIndex);
  LeaveEngine();
}

float TAudioDeviceA_CPP::ReadSample() {
  const auto* p = reinterpret_cast<const unsigned char*>(m_pEnginePos);
  std::int32_t v = 0;
  switch (m_Bits) {
    case 8: v = p[0] << 16; break;
    case 16: v = (p[0] << 8) | (p[1] << 16); break;
    default: v = p[0] | (p[1] << 8) | (p[2] << 16); break;
  }
  v -= static_cast<std::int32_t>(m_Silence) * 65536;
  v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 8) >> 8;  // sign-extend bit 23
  Advance();
  return static_cast<float>(v) / kScale;
}

void TAudioDeviceA_CPP::WriteSample(float value) {
  if (value <= -1.0f) value = -kClipLimit;
  else if (value >= 1.0f) value = kClipLimit;
  const auto v = static_cast<std::int32_t>(value * kScale + static_cast<float>(m_Silence) * 65536.0f);
  auto* p = reinterpret_cast<unsigned char*>(m_pEnginePos);
  switch (m_Bits) {
    case 8: p[0] = static_cast<unsigned char>(v >> 16); break;
    case 16: p[0] = static_cast<unsigned char>(v >> 8); p[1] = static_cast<unsigned char>(v >> 16); break;
    default:
      p[0] = static_cast<unsigned char>(v);
      p[1] = static_cast<unsigned char>(v >> 8);
      p[2] = static_cast<unsigned char>(v >> 16);
      break;
  }
  Advance();
}

void TAudioDeviceA_CPP::Advance() {
  m_pEnginePos += m_Bits / 8;
  const auto number = static_cast<std::uint32_t>((m_pEnginePos - m_pSampleBlock.get()) / m_BytesPerBuffer);
  if (number == m_EngineBuffer) return;
  // Wraps once the position reaches or passes the end of the ring.
  if (number >= kBufferCount) m_pEnginePos = m_pSampleBlock.get();
  m_EngineBuffer = (m_EngineBuffer + 1) % kBufferCount;
  BufferBoundary();
}

const float* TAudioDeviceA_CPP::ReadFrame(float* frame) {
  if (!m_bClocking.load(std::memory_order_acquire)) return nullptr;
  if (!EnterEngine()) return nullptr;
  if (m_pEnginePos == nullptr) {
    LeaveEngine();
    return nullptr;
  }
  m_ReadFrame[0] = ReadSample();
  m_ReadFrame[1] = m_NumChannels == 1 ? m_ReadFrame[0] : ReadSample();
  LeaveEngine();
  if (frame) {
    frame[0] = m_ReadFrame[0];
    frame[1] = m_ReadFrame[1];
  }
  return m_ReadFrame;
}

void TAudioDeviceA_CPP::WriteFrame(float left, float right) {
  if (!EnterEngine()) return;
  if (m_pEnginePos != nullptr) {
    m_WrittenFrame[0] = left;
    m_WrittenFrame[1] = right;
    if (m_NumChannels == 1) {
      WriteSample((left + right) * 0.5f);
    } else {
      WriteSample(left);
      WriteSample(right);
    }
  }
  LeaveEngine();
}

void TAudioDeviceA_CPP::ReportDeadDriver() {
  if (m_bDriverFailed.exchange(true, std::memory_order_acq_rel)) return;
  char code[16];
  FormatOpenError("start", ErrorText(MMSYSERR_NODRIVER, code));
  AbandonStream();
  // The processing thread may wait for this device's callbacks, which will not come.
  WakeEngine();
}

void TAudioDeviceA_CPP::SubmitFilled() {
  // An output that clocks its own group cannot drift from it: the engine refills every block the
  // device frees, so moving the play cursor only frees more blocks, and the correction would skip
  // audio at every boundary while the group ran faster than the device.
  if (CanSyncPosition() && !m_bClocking.load(std::memory_order_acquire)) {
    const std::int32_t d = GetPositionLead() - static_cast<std::int32_t>(m_ExpectedLead);
    if (d > 2 || d < -2) AdjustPosition(d);
  }
  SubmitBuffer();
  if (m_bClocking.load(std::memory_order_acquire)) {
    m_ReadyCount.fetch_sub(1, std::memory_order_acq_rel);
    m_ConsumerIndex = (m_ConsumerIndex + 1) % kBufferCount;
  }
}

std::int32_t TAudioDeviceA_CPP::PositionLead(std::uint32_t engineBuffer, std::uint32_t inputLead,
                                             std::uint32_t playBlock) {
  return static_cast<std::int32_t>((engineBuffer + inputLead + kBufferCount - playBlock % kBufferCount) % kBufferCount);
}

std::uint32_t TAudioDeviceA_CPP::AdjustedBlock(std::uint32_t playBlock, std::int32_t buffers) {
  const auto n = static_cast<std::int32_t>(kBufferCount);
  std::int32_t block = (static_cast<std::int32_t>(playBlock % kBufferCount) + buffers % n) % n;
  if (block < 0) block += n;
  return static_cast<std::uint32_t>(block);
}

const char* TAudioDeviceA_CPP::FormatOpenError(const char* action, const char* reason) {
  std::snprintf(m_OpenError, sizeof m_OpenError, "Cannot %s%s device.\n\n%s", action,
                m_bIsInput ? " input" : " output", reason);
  return m_OpenError;
}

const char* TAudioDeviceA_CPP::ErrorText(std::uint32_t code, char (&buffer)[16]) {
  switch (code) {
    case 0: return "";
    case 2: return "Specified device identifier is out of range.";
    case 4: return "Specified resource is already allocated.";
    case 5: return "Specified device handle is invalid.";
    case 6: return "No device driver is present.";
    case 7: return "Unable to allocate or lock memory.";
    case 8: return "Specified device is synchronous and does not support pausing.";
    case 9: return "Specified error number is out of range.";
    case 32: return "Attempted to open with an unsupported waveform-audio format.";
    case 33: return "There are still buffers in the queue.";
    case 34: return "The buffer pointed to by the pwh parameter hasn't been prepared.";
    case 35: return "The device is synchronous but waveOutOpen was called without using the WAVE_ALLOWSYNC flag.";
    case 0x8878000A: return "The request failed because resources, such as a priority level, were already in use by another caller.";
    case 0x8878001E: return "The buffer control (volume, pan, and so on) requested by the caller is not available.";
    case 0x88780032: return "This function is not valid for the current state of this object.";
    case 0x88780046: return "The caller does not have the priority level required for the function to succeed.";
    case 0x88780064: return "The specified wave format is not supported.";
    case 0x88780078: return "No sound driver is available for use, or the given GUID is not a valid DirectSound device ID.";
    case 0x88780082: return "The object is already initialized.";
    case 0x88780096: return "The buffer memory has been lost and must be restored.";
    case 0x887800A0: return "Another application has a higher priority level, preventing this call from succeeding.";
    case 0x887800AA: return "The IDirectSound8::Initialize method has not been called or has not been called successfully before other methods were called.";
    case 0x80004001: return "The function called is not supported at this time.";
    case 0x80004002: return "The requested COM interface is not available.";
    case 0x80004005: return "An undetermined error occurred inside the DirectSound subsystem.";
    case 0x8007000E: return "The DirectSound subsystem could not allocate sufficient memory to complete the caller's request.";
    case 0x80070057: return "An invalid parameter was passed to the returning function.";
    case 0x80040110: return "The object does not support aggregation.";
    default:
      std::snprintf(buffer, sizeof buffer, "%d", static_cast<std::int32_t>(code));
      return buffer;
  }
}

bool TAudioDeviceA_CPP::IsClaimed() const {
  return Devices().ClaimedDevice[m_Direction & 1].load(std::memory_order_acquire) == this;
}

}  // namespace tarvex
