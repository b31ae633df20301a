#include "platform/audio/AlsaPcm.h"

#include <mutex>
#include <vector>

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>

namespace tarvex {

namespace {

snd_pcm_format_t FormatOf(unsigned bits) {
  switch (bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

}  // namespace

namespace {

void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void PrepareAlsaOpen() {
  setenv("JACK_NO_START_SERVER", "1", 0);
  // A device that cannot open reports through its card; ALSA's own lines would only clutter
  // the standard error of the workbench.
  snd_lib_error_set_handler(&QuietAlsaError);
}

const char* AlsaFormatName(unsigned bits) {
  const snd_pcm_format_t f = FormatOf(bits);
  return f == SND_PCM_FORMAT_UNKNOWN ? nullptr : snd_pcm_format_name(f);
}

int TAlsaPcm::Open(const std::string& name, bool capture, const TWaveFormat& format,
                   unsigned periodMs, unsigned periods) {
  Close();
  const snd_pcm_format_t pcmFormat = FormatOf(format.wBitsPerSample);
  if (pcmFormat == SND_PCM_FORMAT_UNKNOWN || format.nChannels < 1 || format.nChannels > 2 ||
      format.nSamplesPerSec == 0)
    return -EINVAL;
  PrepareAlsaOpen();
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                         SND_PCM_NONBLOCK);
  if (err < 0) return err;

  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = format.nSamplesPerSec;
  unsigned periodUs = periodMs * 1000;
  int dir = 0;
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
      (err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = snd_pcm_hw_params_set_format(pcm, hw, pcmFormat)) < 0 ||
      (err = snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels)) < 0 ||
      (err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0 ||
      (err = snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &dir)) < 0 ||
      (err = snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, &dir)) < 0 ||
      (err = snd_pcm_hw_params(pcm, hw)) < 0) {
    snd_pcm_close(pcm);
    return err;
  }
  snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
  snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames);
  snd_pcm_hw_params_get_period_size(hw, &periodFrames, &dir);

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  // Playback starts once the ring is full, so the first period never underruns.
  if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
      (err = snd_pcm_sw_params_set_start_threshold(pcm, sw, capture ? 1 : bufferFrames)) < 0 ||
      (err = snd_pcm_sw_params_set_avail_min(pcm, sw, periodFrames)) < 0 ||
      (err = snd_pcm_sw_params(pcm, sw)) < 0) {
    snd_pcm_close(pcm);
    return err;
  }
  m_pPcm = pcm;
  m_bDead.store(false, std::memory_order_release);
  m_bCapture = capture;
  m_FrameBytes = format.nChannels * format.wBitsPerSample / 8;
  m_BufferFrames = bufferFrames;
  m_Xruns.store(0, std::memory_order_relaxed);
  return 0;
}

namespace {

// Streams of dead servers, let go of but never closed (see TAlsaPcm::MarkDead). They stay
// reachable here for the rest of the process: one handle per server death.
struct CDeadStreams {
  std::mutex m_Mutex;
  std::vector<snd_pcm_t*>* m_pStreams = new std::vector<snd_pcm_t*>;  // never destroyed
};
CDeadStreams g_Dead;
std::vector<snd_pcm_t*>& DeadStreams() { return *g_Dead.m_pStreams; }

}  // namespace

void TAlsaPcm::Close() {
  if (!m_pPcm) return;
  if (m_bDead.exchange(false, std::memory_order_acq_rel)) {
    const std::lock_guard<std::mutex> lock(g_Dead.m_Mutex);
    DeadStreams().push_back(m_pPcm);
    m_pPcm = nullptr;
    return;
  }
  snd_pcm_drop(m_pPcm);
  snd_pcm_close(m_pPcm);
  m_pPcm = nullptr;
}

int TAlsaPcm::Recover(int err) {
  if (err == -EAGAIN) return 0;
  if (err == -EPIPE || err == -ESTRPIPE) {
    m_Xruns.fetch_add(1, std::memory_order_relaxed);
    err = snd_pcm_prepare(m_pPcm);
    if (err < 0) return err;
    if (m_bCapture) snd_pcm_start(m_pPcm);
    return 0;
  }
  return err;
}

long TAlsaPcm::Write(const void* data, unsigned long frames) {
  if (!m_pPcm) return -EBADF;
  const snd_pcm_sframes_t n = snd_pcm_writei(m_pPcm, data, frames);
  return n >= 0 ? static_cast<long>(n) : Recover(static_cast<int>(n));
}

long TAlsaPcm::Read(void* data, unsigned long frames) {
  if (!m_pPcm) return -EBADF;
  const snd_pcm_sframes_t n = snd_pcm_readi(m_pPcm, data, frames);
  return n >= 0 ? static_cast<long>(n) : Recover(static_cast<int>(n));
}

long TAlsaPcm::Avail() {
  if (!m_pPcm) return -EBADF;
  const snd_pcm_sframes_t n = snd_pcm_avail(m_pPcm);
  if (n >= 0) return static_cast<long>(n);
  const int err = Recover(static_cast<int>(n));
  if (err < 0) return err;
  const snd_pcm_sframes_t again = snd_pcm_avail(m_pPcm);
  return again >= 0 ? static_cast<long>(again) : 0;
}

long TAlsaPcm::Delay() {
  if (!m_pPcm) return 0;
  snd_pcm_sframes_t d = 0;
  if (snd_pcm_delay(m_pPcm, &d) < 0 || d < 0) return 0;
  return static_cast<long>(d);
}

void TAlsaPcm::Wait(int ms) {
  if (m_pPcm) snd_pcm_wait(m_pPcm, ms);
}

int TAlsaPcm::Start() {
  if (!m_pPcm) return -EBADF;
  const int err = snd_pcm_start(m_pPcm);
  return err == -EBADFD ? 0 : err;  // already running
}

void TAlsaPcm::Drop() {
  if (!m_pPcm || IsDead()) return;
  snd_pcm_drop(m_pPcm);
  snd_pcm_prepare(m_pPcm);
}

}  // namespace tarvex
