#include "JackRampClients.h"
#include "WaitUntil.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <unistd.h>

namespace tarvex::test {
namespace {
// The ramp runs through [0, 1) in steps of 2^-23: every value is exact in a float and survives
// a host that clips to the full scale of 24 bits.
constexpr std::uint32_t kWrap = 1u << 23;
constexpr float kStep = 1.0f / static_cast<float>(kWrap);

jack_client_t* Open(const char* name, const std::string& server) {
  jack_status_t status{};
  return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                          server.c_str());
}
}  // namespace

JackRampClients::JackRampClients(const std::string& serverName, float gain) : m_Gain(gain) {
  // Names of this process's own: the library's open races between equal names of any servers.
  const std::string id = std::to_string(getpid());
  m_pSource = Open(("ramp-source-" + id).c_str(), serverName);
  m_pSink = Open(("ramp-sink-" + id).c_str(), serverName);
  if (!Ok()) return;
  m_pOut = jack_port_register(m_pSource, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  m_pIn = jack_port_register(m_pSink, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(m_pSource, &SourceProcess, this);
  jack_set_process_callback(m_pSink, &SinkProcess, this);
  jack_set_xrun_callback(m_pSink, &Xrun, this);
  jack_activate(m_pSource);
  jack_activate(m_pSink);
}

JackRampClients::~JackRampClients() {
  if (m_pSource) jack_client_close(m_pSource);
  if (m_pSink) jack_client_close(m_pSink);
}

bool JackRampClients::Connect(const std::string& inputPort, const std::string& outputPort) {
  return Ok() && jack_connect(m_pSource, jack_port_name(m_pOut), inputPort.c_str()) == 0 &&
         jack_connect(m_pSink, outputPort.c_str(), jack_port_name(m_pIn)) == 0;
}

bool JackRampClients::PortExists(const std::string& port) const {
  return Ok() && jack_port_by_name(m_pSource, port.c_str()) != nullptr;
}

bool JackRampClients::Connected(const std::string& port, const std::string& other) const {
  jack_port_t* p = Ok() ? jack_port_by_name(m_pSource, port.c_str()) : nullptr;
  return p != nullptr && jack_port_connected_to(p, other.c_str()) != 0;
}

bool JackRampClients::AlsoFeed(const std::string& inputPort) {
  return Ok() && jack_connect(m_pSource, jack_port_name(m_pOut), inputPort.c_str()) == 0;
}

bool JackRampClients::SetBufferSize(unsigned frames) {
  return Ok() && jack_set_buffer_size(m_pSource, frames) == 0;
}

int JackRampClients::SourceProcess(jack_nframes_t frames, void* self) {
  auto* t = static_cast<JackRampClients*>(self);
  auto* out = static_cast<float*>(jack_port_get_buffer(t->m_pOut, frames));
  const jack_nframes_t start = jack_last_frame_time(t->m_pSource);
  for (jack_nframes_t i = 0; i < frames; ++i) out[i] = static_cast<float>((start + i) % kWrap) * kStep;
  return 0;
}

int JackRampClients::SinkProcess(jack_nframes_t frames, void* self) {
  auto* t = static_cast<JackRampClients*>(self);
  const auto* in = static_cast<const float*>(jack_port_get_buffer(t->m_pIn, frames));
  const jack_nframes_t start = jack_last_frame_time(t->m_pSink);
  const std::int64_t expected = t->m_ExpectedDelay.load(std::memory_order_acquire);
  bool silent = true, onTime = true;
  for (jack_nframes_t i = 0; i < frames; ++i) {
    silent = silent && in[i] == 0.0f;
    const auto got = static_cast<std::int64_t>(std::lround(in[i] / t->m_Gain / kStep));
    const std::int64_t delay = (static_cast<std::int64_t>((start + i) % kWrap) - got + kWrap) % kWrap;
    onTime = onTime && delay == expected;
  }
  if (silent) {
    t->m_Silent.fetch_add(1, std::memory_order_acq_rel);
    return 0;
  }
  (onTime ? t->m_OnTime : t->m_Deviating).fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

int JackRampClients::Xrun(void* self) {
  static_cast<JackRampClients*>(self)->m_Xruns.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

void JackRampClients::ExpectDelay(std::int64_t frames) {
  m_ExpectedDelay.store(frames, std::memory_order_release);
  m_OnTime.store(0, std::memory_order_release);
  m_Deviating.store(0, std::memory_order_release);
  m_Silent.store(0, std::memory_order_release);
  m_Xruns.store(0, std::memory_order_release);
}

bool JackRampClients::WaitOnTimeCycles(std::uint64_t n, int timeoutMs) const {
  const std::uint64_t target = OnTimeCycles() + n;
  return WaitUntil([&] { return OnTimeCycles() >= target; }, timeoutMs);
}

}  // namespace tarvex::test
