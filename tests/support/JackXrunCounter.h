#pragma once
// A JACK client of the tests that only watches: it counts the xruns the server reports while it
// is active, so a long run can say whether the server ever lost a period.

#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace tarvex::test {

class JackXrunCounter {
 public:
  // Named after the process, as JackMidiSender.
  JackXrunCounter() {
    m_pClient = jack_client_open(("tarvex-test-xruns-" + std::to_string(getpid())).c_str(), JackNoStartServer, nullptr);
    if (m_pClient == nullptr) return;
    jack_set_xrun_callback(m_pClient, &JackXrunCounter::Xrun, this);
    m_bActive = jack_activate(m_pClient) == 0;
  }
  ~JackXrunCounter() {
    if (m_pClient == nullptr) return;
    if (m_bActive) jack_deactivate(m_pClient);
    jack_client_close(m_pClient);
  }
  JackXrunCounter(const JackXrunCounter&) = delete;
  JackXrunCounter& operator=(const JackXrunCounter&) = delete;

  bool Ok() const { return m_bActive; }
  // Any thread.
  std::uint64_t Xruns() const { return m_Xruns.load(std::memory_order_relaxed); }

 private:
  // The server's notification thread.
  static int Xrun(void* arg) {
    static_cast<JackXrunCounter*>(arg)->m_Xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }

  jack_client_t* m_pClient = nullptr;
  bool m_bActive = false;
  std::atomic<std::uint64_t> m_Xruns{0};
};

}  // namespace tarvex::test
