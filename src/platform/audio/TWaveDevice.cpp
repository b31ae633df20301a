#include "platform/audio/TWaveDevice.h"

#include <cerrno>

#include "platform/audio/AudioDeviceList.h"

namespace tarvex {

std::uint32_t WaveResultOf(int alsaError) {
  switch (-alsaError) {
    case 0: return MMSYSERR_NOERROR;
    case ENOENT: case ENODEV: case ENXIO: return MMSYSERR_BADDEVICEID;
    case EBUSY: case EAGAIN: return MMSYSERR_ALLOCATED;
    case ENOMEM: return MMSYSERR_NOMEM;
    case EINVAL: return WAVERR_BADFORMAT;
    default: return MMSYSERR_NODRIVER;
  }
}

std::uint32_t TWaveDevice::Open(unsigned deviceIndex, bool capture, const TWaveFormat& format,
                                TWaveProc proc, std::uintptr_t instance) {
  const auto& list = TAudioDeviceList::WaveDevices(capture);
  if (deviceIndex >= list.size()) return MMSYSERR_BADDEVICEID;
  return OpenPcm(list[deviceIndex].pcm, capture, format, proc, instance);
}

std::uint32_t TWaveDevice::OpenPcm(const std::string& pcm, bool capture, const TWaveFormat& format,
                                   TWaveProc proc, std::uintptr_t instance) {
  if (IsOpen()) return MMSYSERR_ALLOCATED;
  const int err = m_Pcm.Open(pcm, capture, format, kPeriodMs, kPeriods);
  if (err < 0) return WaveResultOf(err);
  m_bCapture = capture;
  m_FrameBytes = m_Pcm.FrameBytes();
  m_pProc = proc;
  m_Instance = instance;
  m_Scratch.assign(static_cast<std::size_t>(m_FrameBytes) * (m_Pcm.BufferFrames() + 1), 0);
  m_pQueueHead = m_pQueueTail = nullptr;
  m_pIncoming.store(nullptr, std::memory_order_relaxed);
  m_bStop.store(false, std::memory_order_relaxed);
  m_bStarted.store(false, std::memory_order_relaxed);
  m_bOpen.store(true, std::memory_order_release);
  m_Thread = std::thread([this] { Run(); });
  Post(capture ? WIM_OPEN : WOM_OPEN);
  return MMSYSERR_NOERROR;
}

void TWaveDevice::Post(std::uint32_t message) {
  if (m_pProc) m_pProc(this, message, m_Instance, 0, 0);
}

std::uint32_t TWaveDevice::Reset() {
  if (!IsOpen()) return MMSYSERR_INVALHANDLE;
  const std::uint32_t ticket = m_ResetAsked.fetch_add(1, std::memory_order_acq_rel) + 1;
  m_Signal.fetch_add(1, std::memory_order_release);
  m_Signal.notify_one();
  for (std::uint32_t done = m_ResetDone.load(std::memory_order_acquire);
       static_cast<std::int32_t>(done - ticket) < 0; done = m_ResetDone.load(std::memory_order_acquire))
    m_ResetDone.wait(done, std::memory_order_acquire);
  return MMSYSERR_NOERROR;
}

std::uint32_t TWaveDevice::Close() {
  if (!IsOpen()) return MMSYSERR_INVALHANDLE;
  m_bStop.store(true, std::memory_order_release);
  m_Signal.fetch_add(1, std::memory_order_release);
  m_Signal.notify_one();
  if (m_Thread.joinable()) m_Thread.join();
  m_bOpen.store(false, std::memory_order_release);  // the close callbacks cannot queue again
  FinishAll();
  m_Pcm.Close();
  Post(m_bCapture ? WIM_CLOSE : WOM_CLOSE);
  m_pProc = nullptr;
  return MMSYSERR_NOERROR;
}

std::uint32_t TWaveDevice::PrepareHeader(TWaveHeader* header) {
  if (!header || !header->lpData) return MMSYSERR_INVALPARAM;
  header->dwFlags.fetch_or(WHDR_PREPARED, std::memory_order_acq_rel);
  return MMSYSERR_NOERROR;
}

std::uint32_t TWaveDevice::UnprepareHeader(TWaveHeader* header) {
  if (!header) return MMSYSERR_INVALPARAM;
  if (header->dwFlags.load(std::memory_order_acquire) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags.fetch_and(~WHDR_PREPARED, std::memory_order_acq_rel);
  return MMSYSERR_NOERROR;
}

std::uint32_t TWaveDevice::AddBuffer(TWaveHeader* header) {
  if (!IsOpen()) return MMSYSERR_INVALHANDLE;
  if (!header) return MMSYSERR_INVALPARAM;
  const std::uint32_t flags = header->dwFlags.load(std::memory_order_acquire);
  if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwBytesRecorded.store(0, std::memory_order_relaxed);
  header->dwFlags.store((flags & ~WHDR_DONE) | WHDR_INQUEUE, std::memory_order_release);
  TWaveHeader* top = m_pIncoming.load(std::memory_order_relaxed);
  do {
    header->lpNext = top;
  } while (!m_pIncoming.compare_exchange_weak(top, header, std::memory_order_release,
                                              std::memory_order_relaxed));
  m_Signal.fetch_add(1, std::memory_order_release);
  m_Signal.notify_one();
  return MMSYSERR_NOERROR;
}

std::uint32_t TWaveDevice::Start() {
  if (!IsOpen()) return MMSYSERR_INVALHANDLE;
  if (m_bCapture) {
    m_bStarted.store(true, std::memory_order_release);
    m_Signal.fetch_add(1, std::memory_order_release);
    m_Signal.notify_one();
  }
  return MMSYSERR_NOERROR;
}

TWaveHeader* TWaveDevice::TakeQueued() {
  // The incoming stack holds the newest first: reverse it onto the queue's tail.
  TWaveHeader* stack = m_pIncoming.exchange(nullptr, std::memory_order_acquire);
  TWaveHeader* ordered = nullptr;
  while (stack) {
    TWaveHeader* next = stack->lpNext;
    stack->lpNext = ordered;
    ordered = stack;
    stack = next;
  }
  if (ordered) {
    if (m_pQueueTail) m_pQueueTail->lpNext = ordered; else m_pQueueHead = ordered;
    m_pQueueTail = ordered;
    while (m_pQueueTail->lpNext) m_pQueueTail = m_pQueueTail->lpNext;
  }
  return m_pQueueHead;
}

void TWaveDevice::Finish(TWaveHeader* header) {
  m_pQueueHead = header->lpNext;
  if (!m_pQueueHead) m_pQueueTail = nullptr;
  header->lpNext = nullptr;
  header->dwFlags.store((header->dwFlags.load(std::memory_order_relaxed) & ~WHDR_INQUEUE) | WHDR_DONE,
                        std::memory_order_release);
  if (m_pProc)
    m_pProc(this, m_bCapture ? WIM_DATA : WOM_DONE, m_Instance,
            reinterpret_cast<std::uintptr_t>(header), 0);
}

void TWaveDevice::FinishAll() {
  // Only what is queued now: a callback that queues a buffer again leaves it for later.
  TWaveHeader* h = TakeQueued();
  m_pQueueHead = m_pQueueTail = nullptr;
  while (h) {
    TWaveHeader* next = h->lpNext;
    m_pQueueHead = h;  // Finish pops the head
    Finish(h);
    h = next;
  }
  m_pQueueHead = m_pQueueTail = nullptr;
}

void TWaveDevice::Run() {
  std::size_t offset = 0;  // bytes of the queue's head already played or recorded
  // Resets are counted from the last one answered, so one asked before this thread ran is seen.
  std::uint32_t resetsSeen = m_ResetDone.load(std::memory_order_acquire);
  while (!m_bStop.load(std::memory_order_acquire)) {
    const std::uint32_t signal = m_Signal.load(std::memory_order_acquire);
    const std::uint32_t resets = m_ResetAsked.load(std::memory_order_acquire);
    if (resets != resetsSeen) {
      resetsSeen = resets;
      m_bStarted.store(false, std::memory_order_release);
      m_Pcm.Drop();
      offset = 0;
      FinishAll();
      m_ResetDone.store(resets, std::memory_order_release);
      m_ResetDone.notify_all();
      continue;
    }
    TWaveHeader* head = TakeQueued();
    const bool recording = m_bCapture && m_bStarted.load(std::memory_order_acquire);
    if (!head && !recording) {
      m_Signal.wait(signal, std::memory_order_acquire);
      continue;
    }
    if (m_bCapture && !recording) {  // buffers wait for Start
      m_Signal.wait(signal, std::memory_order_acquire);
      continue;
    }
    char* data = head ? head->lpData + offset : m_Scratch.data();
    const unsigned long frames = head ? (head->dwBufferLength - offset) / m_FrameBytes
                                      : m_Scratch.size() / m_FrameBytes;
    if (recording) m_Pcm.Start();
    const long n = frames == 0 ? 0 : (m_bCapture ? m_Pcm.Read(data, frames) : m_Pcm.Write(data, frames));
    if (n < 0) {
      // The stream failed: hand the buffer back rather than stall its owner.
      if (head) {
        offset = 0;
        Finish(head);
      }
      m_Pcm.Wait(kPeriodMs);
      continue;
    }
    if (n == 0 && frames != 0) {
      m_Pcm.Wait(2 * kPeriodMs);
      continue;
    }
    if (!head) continue;
    offset += static_cast<std::size_t>(n) * m_FrameBytes;
    if (offset + m_FrameBytes > head->dwBufferLength) {
      head->dwBytesRecorded.store(static_cast<std::uint32_t>(offset), std::memory_order_relaxed);
      offset = 0;
      Finish(head);
    }
  }
}

}  // namespace tarvex
