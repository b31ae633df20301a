#pragma once
// A JACK client of the tests with a MIDI output port: messages handed to Send go out in its next
// process cycle, one frame apart; the steady-clock time of that cycle is kept for latency checks.
// Messages are handed over only once the earlier ones are out, so the cycle never reads a list
// being written.

#include <jack/jack.h>
#include <unistd.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "platform/midi/TMidiIn.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace tarvex::test {

class JackMidiSender {
 public:
  // Named after the process: the library names a client's socket after the client alone, so two
  // test processes on different servers must not share a client name.
  JackMidiSender() {
    m_pClient = jack_client_open(("tarvex-test-sender-" + std::to_string(getpid())).c_str(), JackNoStartServer, nullptr);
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
  // Hands the messages to the next cycle without waiting for them to go out; false when earlier
  // messages are still not out (no cycle ran for two seconds).
  bool Post(const std::vector<std::vector<std::uint8_t>>& messages, std::uint32_t spacing = 1) {
    if (!WaitSent()) return false;
    m_Messages = messages;
    m_Spacing = spacing;
    m_bPending.store(true, std::memory_order_release);
    return true;
  }
  bool Pending() const { return m_bPending.load(std::memory_order_acquire); }
  // Sends the messages (1 to 3 bytes each), spacing frames apart, and waits until they are out.
  void Send(const std::vector<std::vector<std::uint8_t>>& messages, std::uint32_t spacing) {
    if (Post(messages, spacing)) WaitSent();
  }
  // Waits up to two seconds for the messages handed over to go out; true when they are.
  bool WaitSent() const {
    for (int i = 0; i < 2000 && Pending(); ++i) Sleep(1);
    return !Pending();
  }

 private:
  // Writes into the port's buffer. The buffer lies in the server's shared memory, and the server
  // hands it to the reading client after this cycle through its own semaphores there, which
  // ThreadSanitizer cannot see: these writes are left out of its view; the reader stays checked.
  template <class Write>
  static void WritePortBuffer(const Write& write) {
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    write();
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
  }
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackMidiSender*>(arg);
    void* buffer = jack_port_get_buffer(self->m_pPort, frames);
    WritePortBuffer([&] { jack_midi_clear_buffer(buffer); });
    const bool pending = self->m_bPending.load(std::memory_order_acquire);
    if (pending) {
      std::uint32_t offset = 0;
      for (const auto& m : self->m_Messages) {
        const std::uint8_t* data = m.data();
        const std::size_t size = m.size();
        WritePortBuffer([&] { jack_midi_event_write(buffer, offset, data, size); });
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
