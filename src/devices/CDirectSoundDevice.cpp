#include "devices/CDirectSoundDevice.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/Kernel.h"

namespace tarvex {

CDirectSoundDevice::CDirectSoundDevice(bool isInput, std::uint32_t rate, std::uint8_t bits,
                                       std::uint8_t channels, bool off, std::uint8_t deviceIndex)
    : TAudioDeviceA_CPP(isInput, rate, bits, channels, off, deviceIndex) {
  // The format record is part of the device and cannot fail; a ring that could not be had leaves
  // the device unable to open, and the person is told at once.
  if (!m_pSampleBlock) ShowMessage("", "Cannot allocate memory for data");
}

CDirectSoundDevice::~CDirectSoundDevice() {
  ReleaseBuffer();
  ReleaseInterface();
}

std::uint32_t CDirectSoundDevice::CreateInterface() {
  return TSoundBuffer::FindDevice(m_DeviceIndex, m_bIsInput, m_Pcm);
}

std::uint32_t CDirectSoundDevice::CreateBuffer() {
  return m_Buffer.Create(m_Pcm, m_bIsInput, m_Format,
                         static_cast<std::uint32_t>(m_BytesPerBuffer) * kBufferCount);
}

bool CDirectSoundDevice::Start() {
  m_OpenError[0] = '\0';
  if (m_bIsInput) {
    m_InDriver.store(kBufferCount - 1, std::memory_order_release);
    m_pEnginePos = m_pSampleBlock.get();
    m_EngineBuffer = 0;
  } else {
    m_ExpectedLead = kExpectedLead;
    m_InDriver.store(kExpectedLead, std::memory_order_release);
    m_pEnginePos = Buffer(kExpectedLead);
    m_EngineBuffer = kExpectedLead;
  }
  for (std::uint32_t i = 0; i < kBufferCount; ++i) FillSilence(i);
  m_LastCursor = 0;
  m_LastPoll.store(GetTickCount(), std::memory_order_release);
  m_LastProgress.store(GetTickCount(), std::memory_order_release);
  char code[16];
  std::uint32_t r = CreateInterface();
  if (r != DS_OK) {
    FormatOpenError("obtain DirectSound interface in", ErrorText(r, code));
    return false;
  }
  r = CreateBuffer();
  if (r != DS_OK) {
    char reason[kOpenErrorSize];
    std::snprintf(reason, sizeof reason, "%s%s", ErrorText(r, code),
                  r == DSERR_INVALIDPARAM ? " Format not supported?" : "");
    ReleaseInterface();
    FormatOpenError("create DirectSound buffer in", reason);
    return false;
  }
  r = Play();
  if (r != DS_OK) {
    ReleaseBuffer();
    ReleaseInterface();
    FormatOpenError("begin DirectSound in", ErrorText(r, code));
    return false;
  }
  return true;
}

void CDirectSoundDevice::Stop() {
  ReleaseBuffer();
  ReleaseInterface();
  // A stopped input is ahead of nothing: a lead left behind would make the output skip audio.
  if (m_bIsInput) Devices().InputLead.store(0, std::memory_order_release);
}

void CDirectSoundDevice::Watchdog() {
  if (!m_bRunning.load(std::memory_order_acquire)) return;
  // Only polls count: an engine that stopped polling (paused) leaves a still stream alone.
  const auto stuck = static_cast<std::int32_t>(m_LastPoll.load(std::memory_order_acquire) -
                                               m_LastProgress.load(std::memory_order_acquire));
  if (stuck > static_cast<std::int32_t>(kWatchdogMs)) ReportDeadDriver();
}

std::uint32_t CDirectSoundDevice::GetCursorBlock(bool) {
  if (!m_Buffer.IsCreated()) return 0;
  m_Buffer.GetCurrentPosition(&m_PlayCursor, &m_WriteCursor);
  const std::uint32_t now = GetTickCount();
  m_LastPoll.store(now, std::memory_order_release);
  if (m_PlayCursor != m_LastCursor) {
    m_LastCursor = m_PlayCursor;
    m_LastProgress.store(now, std::memory_order_release);
  }
  return CursorBlock(m_WriteCursor);
}

bool CDirectSoundDevice::IsBufferDone(std::uint32_t index, bool peek) {
  const bool done = index != GetCursorBlock(peek);
  if (done && m_bIsInput && !peek) TransferBlock(index);
  return done;
}

void CDS_Output::TransferBlock(std::uint32_t k) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  std::uint32_t n1 = 0, n2 = 0;
  const auto bytes = static_cast<std::uint32_t>(m_BytesPerBuffer);
  if (m_Buffer.Lock(k * bytes, 2 * bytes, &p1, &n1, &p2, &n2) != DS_OK) return;
  std::memcpy(p1, Buffer(k), bytes);
  // The following block is cleared to silence (128 for unsigned 8-bit samples, never 0), so a
  // late engine leaves silence rather than old audio or a full-scale offset.
  char* next = n1 >= 2 * bytes ? static_cast<char*>(p1) + bytes : static_cast<char*>(p2);
  if (next) std::memset(next, static_cast<int>(m_Silence), bytes);
  m_Buffer.Unlock(p1, n1, p2, n2);
}

void CDS_Output::SubmitBuffer() {
  const std::uint32_t inDriver = m_InDriver.fetch_add(1, std::memory_order_acq_rel) + 1;
  TransferBlock((m_CollectIndex + inDriver) % kBufferCount);
}

std::int32_t CDS_Output::GetPositionLead() {
  if (m_Buffer.IsCreated()) m_Buffer.GetCurrentPosition(&m_PlayCursor, &m_WriteCursor);
  return PositionLead(m_EngineBuffer, Devices().InputLead.load(std::memory_order_acquire), CursorBlock(m_PlayCursor));
}

void CDS_Output::AdjustPosition(std::int32_t d) {
  if (!m_Buffer.IsCreated()) return;
  m_Adjustments.fetch_add(1, std::memory_order_relaxed);
  m_Buffer.GetCurrentPosition(&m_PlayCursor, &m_WriteCursor);
  m_Buffer.SetCurrentPosition(AdjustedBlock(CursorBlock(m_PlayCursor), d) * static_cast<std::uint32_t>(m_BytesPerBuffer));
}

void CDS_Input::TransferBlock(std::uint32_t k) {
  const std::uint32_t p = (k + kBufferCount - 1) % kBufferCount;
  const auto bytes = static_cast<std::uint32_t>(m_BytesPerBuffer);
  void* p1 = nullptr;
  void* p2 = nullptr;
  std::uint32_t n1 = 0, n2 = 0;
  if (m_Buffer.Lock(p * bytes, 2 * bytes, &p1, &n1, &p2, &n2) != DS_OK) return;
  m_Buffer.GetCurrentPosition(&m_PlayCursor, &m_WriteCursor);
  if (CursorBlock(m_WriteCursor) != p) std::memset(p1, static_cast<int>(m_Silence), bytes);
  const char* block = n1 >= 2 * bytes ? static_cast<const char*>(p1) + bytes : static_cast<const char*>(p2);
  if (block) std::memcpy(Buffer(k), block, bytes);
  m_Buffer.Unlock(p1, n1, p2, n2);
}

void CDS_Input::BufferBoundary() {
  m_InDriver.fetch_add(1, std::memory_order_acq_rel);  // the block goes back to the capture side
  m_ConsumerIndex = (m_ConsumerIndex + 1) % kBufferCount;
  m_ReadyCount.fetch_sub(1, std::memory_order_acq_rel);
  if (m_Buffer.IsCreated()) m_Buffer.GetCurrentPosition(&m_PlayCursor, &m_WriteCursor);
  Devices().InputLead.store((CursorBlock(m_PlayCursor) + 1 + kBufferCount - m_EngineBuffer) % kBufferCount,
                  std::memory_order_release);
}

}  // namespace tarvex
