#pragma once
// The asio layer's one process-wide record: the host's driver list and its loaded driver, and
// what the JACK driver keeps about libjack and its limits for the whole program.

#include <jack/jack.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/asio/AsioTypes.h"
#include "platform/asio/CJackAsioDriver.h"

namespace tarvex {

class AsioDrivers;

// What the JACK driver keeps about libjack: libjack's message hooks are process-wide, and clients
// of dead servers (with their links) stay reachable to the end of the process, since their
// threads may still call in: one client per server death.
struct CJackProcessRecord {
  using LetGoList = std::vector<std::pair<jack_client_t*, std::shared_ptr<void>>>;
  std::once_flag m_QuietOnce;
  std::atomic<unsigned> m_ProbeSerial{0};
  std::atomic<std::size_t> m_UnfinishedReleases{0};
  std::mutex m_LetGoMutex;
  LetGoList* m_pLetGo = new LetGoList;  // never destroyed
};

struct CAsioProcess {
  // The host's driver list and loaded driver: the API allows one loaded driver per process and
  // its driver callbacks carry no user pointer. Written by the thread that loads or unloads a
  // driver; any thread reads.
  std::atomic<AsioDrivers*> asioDrivers{nullptr};
  std::atomic<IASIO*> theAsioDriver{nullptr};
  CJackProcessRecord m_Jack;
  // The JACK drivers' limits and seams: one set per program, since the static probes
  // (ServerRuns, ServerRate) use them with no driver at hand. Any thread.
  CJackDriverLimits m_JackLimits;
};

// Process-wide: a C callback of the driver API gets no pointer of ours to reach an owner by.
extern CAsioProcess g_Asio;

}  // namespace tarvex
