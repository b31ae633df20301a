#include "support/AlsaJackRig.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tarvex::test {

namespace {

std::string ClientName() { return "tarvex_rig_" + std::to_string(::getpid()); }

// Written during static initialisation, before any test makes an ALSA call.
const bool g_ConfigWritten = [] {
  const std::string client = ClientName();
  const std::string path = "/tmp/" + client + ".asoundrc";
  std::ofstream f(path);
  f << "</usr/share/alsa/alsa.conf>\n"
    << "pcm.tarvex_rig {\n"
    << "  type jack\n"
    << "  name \"" << client << "_pcm\"\n"
    << "  playback_ports { 0 \"" << client << ":in_1\" 1 \"" << client << ":in_2\" }\n"
    << "  capture_ports { 0 \"" << client << ":out_1\" 1 \"" << client << ":out_2\" }\n"
    << "  hint { show on description \"Tarvex test rig\" }\n"
    << "}\n"
    << "pcm.tarvex_broken {\n"
    << "  type hw\n"
    << "  card \"tarvex_no_such_card\"\n"
    << "  hint { show on description \"Tarvex broken test device\" }\n"
    << "}\n";
  f.close();
  setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  snd_config_update_free_global();
  std::atexit([] { std::remove(("/tmp/" + ClientName() + ".asoundrc").c_str()); });
  return true;
}();

}  // namespace

AlsaJackRig::AlsaJackRig() {
  (void)g_ConfigWritten;
  m_Take[0].assign(kMaxFrames, 0.0f);
  m_Take[1].assign(kMaxFrames, 0.0f);
  if (!std::getenv("JACK_DEFAULT_SERVER")) return;
  jack_status_t status;
  m_pClient = jack_client_open(ClientName().c_str(),
                               static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                               &status);
  if (!m_pClient) return;
  m_Rate = jack_get_sample_rate(m_pClient);
  const char* names[2][2] = {{"in_1", "in_2"}, {"out_1", "out_2"}};
  for (int c = 0; c < 2; ++c) {
    m_pIn[c] = jack_port_register(m_pClient, names[0][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    m_pOut[c] = jack_port_register(m_pClient, names[1][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  }
  jack_set_process_callback(m_pClient, &AlsaJackRig::Process, this);
  if (jack_activate(m_pClient) != 0) {
    jack_client_close(m_pClient);
    m_pClient = nullptr;
  }
}

void AlsaJackRig::ForgetDeadClient() {
  static auto* dead = new std::vector<jack_client_t*>;  // never destroyed: stays reachable
  dead->push_back(m_pClient);
  m_pClient = nullptr;
}

AlsaJackRig::~AlsaJackRig() {
  if (m_pClient) {
    jack_deactivate(m_pClient);
    jack_client_close(m_pClient);
  }
}

int AlsaJackRig::Process(unsigned frames, void* arg) {
  auto* self = static_cast<AlsaJackRig*>(arg);
  const double hz = self->m_SineHz.load(std::memory_order_acquire);
  const float level = self->m_SineLevel.load(std::memory_order_acquire);
  float* out0 = static_cast<float*>(jack_port_get_buffer(self->m_pOut[0], frames));
  float* out1 = static_cast<float*>(jack_port_get_buffer(self->m_pOut[1], frames));
  const double step = 2 * M_PI * hz / self->m_Rate;
  for (unsigned i = 0; i < frames; ++i) {
    out0[i] = out1[i] = static_cast<float>(level * std::sin(self->m_Phase));
    self->m_Phase = std::fmod(self->m_Phase + step, 2 * M_PI);
  }
  const unsigned long served = self->m_ServerFrames.fetch_add(frames, std::memory_order_acq_rel);
  if (self->m_bRecording.load(std::memory_order_acquire)) {
    const std::size_t at = self->m_Recorded.load(std::memory_order_relaxed);
    if (at == 0) self->m_TakeStart.store(served, std::memory_order_release);
    const std::size_t n = std::min<std::size_t>(frames, kMaxFrames - at);
    for (int c = 0; c < 2; ++c) {
      const float* in = static_cast<const float*>(jack_port_get_buffer(self->m_pIn[c], frames));
      std::copy(in, in + n, self->m_Take[c].begin() + static_cast<std::ptrdiff_t>(at));
    }
    self->m_Recorded.store(at + n, std::memory_order_release);
  }
  return 0;
}

void AlsaJackRig::StartRecording() {
  m_bRecording.store(false, std::memory_order_release);
  usleep(20000);  // let a running process cycle finish
  m_Recorded.store(0, std::memory_order_release);
  m_TakeStart.store(0, std::memory_order_release);
  m_bRecording.store(true, std::memory_order_release);
}

void AlsaJackRig::StopRecording() {
  m_bRecording.store(false, std::memory_order_release);
  usleep(20000);
}

std::vector<float> AlsaJackRig::Recorded(int channel) const {
  const std::size_t n = m_Recorded.load(std::memory_order_acquire);
  return std::vector<float>(m_Take[channel].begin(), m_Take[channel].begin() + static_cast<std::ptrdiff_t>(n));
}

void AlsaJackRig::WaitServerFrames(unsigned long frames, int timeoutMs) const {
  const unsigned long end = ServerFrames() + frames;
  for (int waited = 0; ServerFrames() < end && waited < timeoutMs; waited += 10) usleep(10000);
}

void AlsaJackRig::PlaySine(double hz, float level) {
  m_SineLevel.store(level, std::memory_order_release);
  m_SineHz.store(hz, std::memory_order_release);
}

SignalStats Measure(const std::vector<float>& x, unsigned rate, std::size_t from) {
  SignalStats s;
  std::size_t i = from;
  while (i < x.size() && std::fabs(x[i]) < 1e-4f) ++i;
  s.firstSound = i;
  if (i >= x.size()) return s;
  double sum = 0;
  std::size_t crossings = 0, firstCrossing = 0, lastCrossing = 0, run = 0;
  for (std::size_t k = i; k < x.size(); ++k) {
    sum += double(x[k]) * x[k];
    run = std::fabs(x[k]) < 1e-4f ? run + 1 : 0;
    s.longestSilence = std::max(s.longestSilence, run);
    if (k > i && x[k - 1] < 0 && x[k] >= 0) {
      if (crossings == 0) firstCrossing = k;
      lastCrossing = k;
      ++crossings;
    }
  }
  s.rms = std::sqrt(sum / double(x.size() - i));
  if (crossings > 1) s.frequency = double(crossings - 1) * rate / double(lastCrossing - firstCrossing);
  return s;
}

}  // namespace tarvex::test
