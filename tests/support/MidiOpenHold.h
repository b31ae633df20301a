#pragma once
// A MIDI input's JACK open held as a server that answers late would hold it (the driver's seam),
// and a client that counts the input's clients coming and going on the same server.

#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/kernel/Kernel.h"
#include "platform/midi/TMidiIn.h"

namespace tarvex::test {

// While it exists, every JACK open of a MIDI input waits until Release (or 20 s) on the open's
// helper thread. One at a time.
class MidiOpenHold {
 public:
  MidiOpenHold() {
    s_Held = s_Released = false;
    midi::MidiDrivers().BeforeJackOpen.store(&Hold);
  }
  ~MidiOpenHold() {
    s_Released = true;
    midi::MidiDrivers().BeforeJackOpen.store(nullptr);
  }
  MidiOpenHold(const MidiOpenHold&) = delete;
  MidiOpenHold& operator=(const MidiOpenHold&) = delete;

  // An open has reached the hold.
  static bool Held() { return s_Held.load(); }
  static bool Released() { return s_Released.load(); }
  static void Release() { s_Released = true; }

 private:
  static void Hold() {
    s_Held.store(true);
    for (int i = 0; i < 20000 && !s_Released.load(); ++i) Sleep(1);
  }
  static inline std::atomic<bool> s_Held{false};
  static inline std::atomic<bool> s_Released{false};
};

// A client of the server JACK_DEFAULT_SERVER names, counting the MIDI input's client
// (midi::JackInputClientName()) registering and leaving.
class MidiInClientWatch {
 public:
  MidiInClientWatch() {
    jack_status_t status{};
    m_pClient = jack_client_open(("tarvex-watch-" + std::to_string(getpid())).c_str(), JackNoStartServer, &status);
    if (m_pClient == nullptr) return;
    jack_set_client_registration_callback(
        m_pClient,
        [](const char* name, int registered, void* arg) {
          auto* self = static_cast<MidiInClientWatch*>(arg);
          if (name == midi::JackInputClientName()) (registered ? self->m_Registered : self->m_Left).fetch_add(1);
        },
        this);
    if (jack_activate(m_pClient) != 0) {
      jack_client_close(m_pClient);
      m_pClient = nullptr;
    }
  }
  ~MidiInClientWatch() {
    if (m_pClient == nullptr) return;
    jack_deactivate(m_pClient);
    jack_client_close(m_pClient);
  }
  MidiInClientWatch(const MidiInClientWatch&) = delete;
  MidiInClientWatch& operator=(const MidiInClientWatch&) = delete;

  bool Ok() const { return m_pClient != nullptr; }
  int Registered() const { return m_Registered.load(); }
  int Left() const { return m_Left.load(); }
  // The first port of the input's client still on the server, or empty.
  std::string PortLeft() const {
    const char** left = jack_get_ports(m_pClient, (midi::JackInputClientName() + ":").c_str(), nullptr, 0);
    if (left == nullptr) return {};
    std::string first = left[0];
    jack_free(left);
    return first;
  }

 private:
  jack_client_t* m_pClient = nullptr;
  std::atomic<int> m_Registered{0};
  std::atomic<int> m_Left{0};
};

}  // namespace tarvex::test
