#include "devices/CMME_Device.h"

#include "platform/kernel/Kernel.h"

namespace tarvex {

CMME_Device::CMME_Device(bool isInput, std::uint32_t rate, std::uint8_t bits, std::uint8_t channels,
                         bool off, std::uint8_t deviceIndex)
    : TAudioDeviceA_CPP(isInput, rate, bits, channels, off, deviceIndex) {}

CMME_Device::~CMME_Device() {
  // A start that failed half-way (after the open) leaves the wave device open.
  if (m_Wave.IsOpen()) Stop();
}

void CMME_Device::WaveProc(TWaveDevice*, std::uint32_t message, std::uintptr_t instance,
                           std::uintptr_t param1, std::uintptr_t) {
  if (instance == 0) return;
  reinterpret_cast<CMME_Device*>(instance)->OnDriverMessage(message, instance, param1);
}

bool CMME_Device::Start() {
  m_OpenError[0] = '\0';
  m_ExpectedLead = kExpectedLead;
  m_DriverIndex = kBufferCount - 1;
  m_InDriver.store(0, std::memory_order_release);
  if (m_bIsInput) {
    m_OwedCount.store(kBufferCount - 1, std::memory_order_release);  // all but one to the driver
  } else {
    m_OwedCount.store(0, std::memory_order_release);
    m_SilenceIndex.store(kBufferCount - 1 - kExpectedLead, std::memory_order_release);
    m_SilencePending.store(kExpectedLead, std::memory_order_release);
    m_SilenceInDriver.store(0, std::memory_order_release);
  }
  m_EngineBuffer = 0;
  m_pEnginePos = m_pSampleBlock.get();
  for (std::uint32_t i = 0; i < kBufferCount; ++i) {
    TWaveHeader& h = m_Headers[i];
    h.lpData = Buffer(i);
    h.dwBufferLength = static_cast<std::uint32_t>(m_BytesPerBuffer);
    h.dwFlags.store(0, std::memory_order_release);
    h.dwUser = i;
    FillSilence(i);
  }
  char code[16];
  std::uint32_t r = m_Wave.Open(m_DeviceIndex, m_bIsInput, m_Format, &CMME_Device::WaveProc,
                                reinterpret_cast<std::uintptr_t>(this));
  if (r != MMSYSERR_NOERROR) {
    FormatOpenError("open", ErrorText(r, code));
    return false;
  }
  for (TWaveHeader& h : m_Headers) {
    if ((r = m_Wave.PrepareHeader(&h)) != MMSYSERR_NOERROR) {
      FormatOpenError("prepare header for", ErrorText(r, code));
      return false;
    }
  }
  if (m_bIsInput && (r = m_Wave.Start()) != MMSYSERR_NOERROR) {
    FormatOpenError("start", ErrorText(r, code));
    return false;
  }
  return true;
}

void CMME_Device::Stop() {
  m_Wave.Reset();
  for (TWaveHeader& h : m_Headers) m_Wave.UnprepareHeader(&h);
  m_Wave.Close();
  if (m_bIsInput) Devices().InputLead.store(0, std::memory_order_release);
}

bool CMME_Device::IsBufferDone(std::uint32_t index, bool) {
  return m_Wave.IsOpen() && (m_Headers[index].dwFlags.load(std::memory_order_acquire) & WHDR_DONE);
}

void CMME_Device::QueueBuffer(std::uint32_t index) {
  // A failure while running is not reported; the buffer still counts as handed over.
  m_Wave.AddBuffer(&m_Headers[index]);
}

void CMME_Device::OnDriverMessage(std::uint32_t message, std::uintptr_t instance, std::uintptr_t) {
  m_LastCallback.store(GetTickCount(), std::memory_order_release);
  bool wake = instance == 0 || message == WOM_CLOSE || message == WIM_CLOSE;
  if (m_bRunning.load(std::memory_order_acquire)) {
    RequeueBuffers();
    wake = wake || m_bClocking.load(std::memory_order_acquire);
  }
  if (wake) WakeEngine();
}

void CMME_Device::RequeueBuffers() {
  // One requeue at a time per device; a caller that finds one running leaves the work to it, and
  // the runner looks again after it lets go, so no owed buffer waits for a later callback.
  while (!m_Requeueing.test_and_set(std::memory_order_acquire)) {
    if (m_SilencePending.load(std::memory_order_acquire) != 0) QueueSilence();
    while (m_OwedCount.load(std::memory_order_acquire) != 0) {
      const std::uint32_t i = (m_DriverIndex + 1) % kBufferCount;
      QueueBuffer(i);
      m_InDriver.fetch_add(1, std::memory_order_acq_rel);
      m_DriverIndex = i;
      m_OwedCount.fetch_sub(1, std::memory_order_acq_rel);
    }
    m_Requeueing.clear(std::memory_order_release);
    if (m_OwedCount.load(std::memory_order_acquire) == 0 &&
        m_SilencePending.load(std::memory_order_acquire) == 0)
      return;
  }
}

void CMME_Device::Watchdog() {
  if (GetTickCount() - m_LastCallback.load(std::memory_order_acquire) <= kWatchdogMs) return;
  // A driver that plays or records hands a buffer back every 100 ms; one that holds buffers and
  // is silent this long has lost its server. Without queued buffers (a paused engine) it is idle.
  bool queued = false;
  for (const TWaveHeader& h : m_Headers) queued = queued || (h.dwFlags.load(std::memory_order_acquire) & WHDR_INQUEUE);
  if (queued && m_bRunning.load(std::memory_order_acquire)) ReportDeadDriver();
  else OnDriverMessage(0, 0, 0);
}

void CMME_Input::BufferBoundary() {
  // The buffer the engine has just read goes back to the driver at the next callback.
  m_OwedCount.fetch_add(1, std::memory_order_acq_rel);
  m_ConsumerIndex = (m_ConsumerIndex + 1) % kBufferCount;
  const std::int32_t ready = m_ReadyCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  Devices().InputLead.store(static_cast<std::uint32_t>(ready + 1), std::memory_order_release);
}

void CMME_Output::QueueSilence() {
  m_SilenceCollectIndex.store(m_SilenceIndex.load(std::memory_order_acquire), std::memory_order_release);
  while (m_SilencePending.load(std::memory_order_acquire) != 0) {
    const std::uint32_t i = (m_SilenceIndex.load(std::memory_order_relaxed) + 1) % kBufferCount;
    m_SilenceIndex.store(i, std::memory_order_release);
    FillSilence(i);
    QueueBuffer(i);
    m_SilenceInDriver.fetch_add(1, std::memory_order_acq_rel);
    m_SilencePending.fetch_sub(1, std::memory_order_acq_rel);
  }
}

int CMME_Output::TakeFinishedBuffer() {
  if (m_SilenceInDriver.load(std::memory_order_acquire) == 0 ||
      m_SilencePending.load(std::memory_order_acquire) != 0)
    return -1;
  const std::uint32_t i = (m_SilenceCollectIndex.load(std::memory_order_acquire) + 1) % kBufferCount;
  if (!IsBufferDone(i, false)) return -1;
  m_SilenceInDriver.fetch_sub(1, std::memory_order_acq_rel);
  m_SilenceCollectIndex.store(i, std::memory_order_release);
  FillSilence(i);
  return static_cast<int>(i);
}

}  // namespace tarvex
