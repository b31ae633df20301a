#pragma once
// A JACK client of the tests with a MIDI output port: messages handed to Send go out in its next
// process cycle, one frame apart; the steady-clock time of that cycle is kept for latency checks.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "platform/midi/TMidiIn.h"

namespace tarvex::test {

class JackMidiSender {
 public:
  JackMidiSender() {
    m_pClient = jack_client_open("tarvex-test-sender", JackNoStartServer, nullptr);
    if (m_pClient == nullptr) return;
    m_pPort = jack_port_register(m_pClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(m_pClient, &JackMidiSender::Process, this);
    jack_activate(m_pClient);
  }
  ~JackMidiSender() {
    if (m_pClient) {
      jack_deactivate(m_pClient);
      jack_client_close(m_pClient);
    }
  }
  bool Ok() const { return m_pPort != nullptr; }
  std::string PortName() const { return jack_port_name(m_pPort); }
  // Hands the messages to the next cycle without waiting.
  void Post(const std::vector<std::vector<std::uint8_t>>& messages) {
    m_Messages = messages;
    m_Spacing = 1;
    m_bPending.store(true, std::memory_order_release);
  }
  bool Pending() const { return m_bPending.load(std::memory_order_acquire); }
  // Sends the messages (1 to 3 bytes each), spacing frames apart, and waits until they are out.
  void Send(const std::vector<std::vector<std::uint8_t>>& messages, std::uint32_t spacing) {
    m_Messages = messages;
    m_Spacing = spacing;
    m_bPending.store(true, std::memory_order_release);
    for (int i = 0; i < 2000 && m_bPending.load(std::memory_order_acquire); ++i) Sleep(1);
  }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackMidiSender*>(arg);
    void* buffer = jack_port_get_buffer(self->m_pPort, frames);
    jack_midi_clear_buffer(buffer);
    if (self->m_bPending.load(std::memory_order_acquire)) {
      std::uint32_t offset = 0;
      for (const auto& m : self->m_Messages) {
        jack_midi_event_write(buffer, offset, m.data(), m.size());
        offset += self->m_Spacing;
      }
      self->m_SentAt.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_release);
      self->m_bPending.store(false, std::memory_order_release);
    }
    return 0;
  }

  jack_client_t* m_pClient = nullptr;
  jack_port_t* m_pPort = nullptr;
  std::vector<std::vector<std::uint8_t>> m_Messages;
  std::uint32_t m_Spacing = 0;
  std::atomic<bool> m_bPending{false};

 public:
  // Steady-clock ticks of the cycle that wrote the last messages.
  std::atomic<std::int64_t> m_SentAt{0};
};

// The MIDI input device index of a port name, or -1.
inline int DeviceIndex(const std::string& name) {
  const auto devices = midi::ListMidiInDevices();
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (devices[i].m_Name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace tarvex::test
