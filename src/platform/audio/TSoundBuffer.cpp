#include "platform/audio/TSoundBuffer.h"

#include <algorithm>
#include <cerrno>

#include "platform/audio/AudioDeviceList.h"

namespace tarvex {

std::uint32_t SoundResultOf(int alsaError) {
  switch (-alsaError) {
    case 0: return DS_OK;
    case ENOENT: case ENODEV: case ENXIO: return DSERR_NODRIVER;
    case EBUSY: case EAGAIN: return DSERR_ALLOCATED;
    case ENOMEM: return DSERR_OUTOFMEMORY;
    case EINVAL: return DSERR_INVALIDPARAM;
    default: return DSERR_GENERIC;
  }
}

std::uint32_t TSoundBuffer::FindDevice(unsigned deviceIndex, bool capture, std::string& pcm) {
  const auto& list = TAudioDeviceList::LoopDevices(capture);
  if (deviceIndex >= list.size()) return DSERR_NODRIVER;
  pcm = list[deviceIndex].pcm;
  return DS_OK;
}

std::uint32_t TSoundBuffer::Create(const std::string& pcm, bool capture, const TWaveFormat& format,
                                   std::uint32_t bufferBytes) {
  Release();
  if (format.nBlockAlign == 0 || bufferBytes < format.nBlockAlign) return DSERR_INVALIDPARAM;
  const int err = m_Pcm.Open(pcm, capture, format, kPeriodMs, kPeriods);
  if (err < 0) return SoundResultOf(err);
  m_bCapture = capture;
  m_FrameBytes = m_Pcm.FrameBytes();
  m_Loop.assign(bufferBytes - bufferBytes % m_FrameBytes, format.wBitsPerSample == 8 ? char(0x80) : 0);
  m_StreamPos = 0;
  m_bPlaying = false;
  return DS_OK;
}

void TSoundBuffer::Release() {
  m_Pcm.Close();
  m_bPlaying = false;
}

std::uint32_t TSoundBuffer::Play() {
  if (!IsCreated()) return DSERR_INVALIDCALL;
  m_bPlaying = true;
  if (m_bCapture && m_Pcm.Start() < 0) return DSERR_GENERIC;
  Pump();
  return DS_OK;
}

std::uint32_t TSoundBuffer::Wrap(std::int64_t pos) const {
  const auto size = static_cast<std::int64_t>(m_Loop.size());
  pos %= size;
  return static_cast<std::uint32_t>(pos < 0 ? pos + size : pos);
}

void TSoundBuffer::Pump() {
  if (!m_bPlaying) return;
  // At most two moves per query: up to the loop's end, then from its start.
  for (int part = 0; part < 2; ++part) {
    const long avail = m_Pcm.Avail();
    if (avail <= 0) return;
    const std::uint32_t untilEnd = static_cast<std::uint32_t>(m_Loop.size()) - m_StreamPos;
    const unsigned long frames = std::min<unsigned long>(avail, untilEnd / m_FrameBytes);
    char* at = m_Loop.data() + m_StreamPos;
    const long n = m_bCapture ? m_Pcm.Read(at, frames) : m_Pcm.Write(at, frames);
    if (n <= 0) return;
    m_StreamPos = Wrap(static_cast<std::int64_t>(m_StreamPos) + n * m_FrameBytes);
  }
}

std::uint32_t TSoundBuffer::GetCurrentPosition(std::uint32_t* playOrCapture, std::uint32_t* writeOrRead) {
  if (!IsCreated()) return DSERR_INVALIDCALL;
  Pump();
  std::uint32_t first = m_StreamPos;
  if (!m_bCapture && m_bPlaying)
    first = Wrap(static_cast<std::int64_t>(m_StreamPos) - m_Pcm.Delay() * static_cast<std::int64_t>(m_FrameBytes));
  if (playOrCapture) *playOrCapture = first;
  if (writeOrRead) *writeOrRead = m_StreamPos;
  return DS_OK;
}

std::uint32_t TSoundBuffer::SetCurrentPosition(std::uint32_t play) {
  if (!IsCreated() || m_bCapture) return DSERR_INVALIDCALL;
  // What the stream already holds plays first; the loop continues from the new play cursor
  // once that has been heard.
  const std::int64_t queued = m_bPlaying ? m_Pcm.Delay() * static_cast<std::int64_t>(m_FrameBytes) : 0;
  m_StreamPos = Wrap(static_cast<std::int64_t>(play - play % m_FrameBytes) + queued);
  return DS_OK;
}

std::uint32_t TSoundBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** part1,
                                 std::uint32_t* bytes1, void** part2, std::uint32_t* bytes2) {
  if (!IsCreated() || offset >= m_Loop.size() || bytes > m_Loop.size()) return DSERR_INVALIDPARAM;
  const std::uint32_t first = std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(m_Loop.size()) - offset);
  *part1 = m_Loop.data() + offset;
  *bytes1 = first;
  if (part2) *part2 = first < bytes ? m_Loop.data() : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  return DS_OK;
}

std::uint32_t TSoundBuffer::Unlock(void*, std::uint32_t, void*, std::uint32_t) {
  return IsCreated() ? DS_OK : DSERR_INVALIDCALL;
}

}  // namespace tarvex
