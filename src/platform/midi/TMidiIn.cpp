#include "platform/midi/TMidiIn.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/kernel/BoundedCall.h"
#include "platform/kernel/Kernel.h"

namespace tarvex::midi {

namespace {

void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The sequencer, or null where there is none (no /dev/snd/seq). ALSA's error messages about a
// missing device are not shown.
snd_seq_t* OpenSequencer(int mode) {
  snd_lib_error_set_handler(&QuietAlsaError);
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", mode, 0) < 0) return nullptr;
  return seq;
}

void ListAlsa(std::vector<TMidiInDevice>& out) {
  snd_seq_t* seq = OpenSequencer(SND_SEQ_OPEN_INPUT);
  if (seq == nullptr) return;
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int c = snd_seq_client_info_get_client(client);
    snd_seq_port_info_set_client(port, c);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      const unsigned type = snd_seq_port_info_get_type(port);
      if ((caps & SND_SEQ_PORT_CAP_READ) && (caps & SND_SEQ_PORT_CAP_SUBS_READ) &&
          (type & SND_SEQ_PORT_TYPE_HARDWARE)) {
        TMidiInDevice d;
        d.m_Name = snd_seq_port_info_get_name(port);
        d.m_Client = c;
        d.m_Port = snd_seq_port_info_get_port(port);
        out.push_back(d);
      }
    }
  }
  snd_seq_close(seq);
}

// The JACK library names a client's socket after the client alone, whatever its server: two
// workbenches (on one server or two) must never open clients of one name, so the process id is
// part of it; on one server, the server itself makes a taken name unique.
std::string ClientName(const char* role) { return "tarvex-midi-" + std::string(role) + "-" + std::to_string(getpid()); }

jack_client_t* OpenJackClient(const std::string& name) {
  jack_status_t status;
  return jack_client_open(name.c_str(), JackNoStartServer, &status);
}

void ListJack(std::vector<TMidiInDevice>& out) {
  jack_set_error_function([](const char*) {});
  jack_set_info_function([](const char*) {});
  // A server that does not answer would hold the open or the close for ever: the list is read on
  // a helper thread, and such a server lists no ports.
  auto names = std::make_shared<std::vector<std::string>>();
  const bool answered = RunBounded(
      [names] {
        jack_client_t* client = OpenJackClient(ClientName("list"));
        if (client == nullptr) return;
        if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
          for (const char** p = ports; *p != nullptr; ++p) names->push_back(*p);
          jack_free(ports);
        }
        jack_client_close(client);
      },
      std::chrono::milliseconds(MidiDrivers().CloseTimeoutMs.load(std::memory_order_acquire)));
  if (!answered) return;
  for (const std::string& name : *names) {
    TMidiInDevice d;
    d.m_Name = name;
    d.m_bJack = true;
    out.push_back(d);
  }
}

}  // namespace

std::string JackInputClientName() { return ClientName("in"); }

std::vector<TMidiInDevice> ListMidiInDevices() {
  std::vector<TMidiInDevice> devices;
  ListAlsa(devices);
  ListJack(devices);
  return devices;
}

struct TMidiIn::TJack {
  jack_client_t* m_pClient = nullptr;
  jack_port_t* m_pPort = nullptr;
  // The process callback's argument: it reaches the owner only while running is set, and marks
  // itself inside meanwhile, so that a close can let go of a client that does not close in time
  // (this record then stays allocated for it) without the client ever reaching a freed owner.
  TMidiIn* m_pOwner = nullptr;
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bInProcess{false};
  // The frame that corresponds to the start tick, fixed in the first cycle after Start.
  std::int64_t m_StartFrame = 0;
  std::atomic<bool> m_bAnchored{false};
  std::uint32_t m_Rate = 48000;
  // The bounded open: the helper answers (its results above then stand) or the opener gives up
  // waiting, whichever comes first; the helper closes a client nobody waits for any more.
  enum : int { kWaiting, kAnswered, kAbandoned };
  std::atomic<int> m_OpenState{kWaiting};
  bool m_bConnected = false;  // written by the helper before it answers
};

struct TMidiIn::TAlsa {
  snd_seq_t* m_pSeq = nullptr;
  snd_midi_event_t* m_pDecoder = nullptr;
  int m_Port = -1;
};

TMidiIn::TMidiIn() = default;
TMidiIn::~TMidiIn() { Close(); }

bool TMidiIn::Open(int index, MidiInCallback callback, void* user) {
  Close();
  // No device asked for: the listing is skipped, since it opens (and closes) a JACK client.
  if (index < 0) return false;
  const std::vector<TMidiInDevice> devices = ListMidiInDevices();
  if (index >= static_cast<int>(devices.size())) return false;
  m_Device = devices[static_cast<std::size_t>(index)];
  m_Callback = callback;
  m_pUser = user;

  if (m_Device.m_bJack) {
    // The process callback reads m_pJack: it is in place before the client is activated.
    m_pJack = std::make_unique<TJack>();
    TJack* jack = m_pJack.get();
    jack->m_pOwner = this;
    // A server that does not answer would hold the open for ever: the client is opened,
    // activated and connected on a helper thread, waited for within the bound. One that answers
    // after the bound is closed by the helper, and the record stays for it.
    const std::string source = m_Device.m_Name;
    const bool inTime = RunBounded(
        [jack, source] {
          if (void (*hold)() = MidiDrivers().BeforeJackOpen.load(std::memory_order_acquire)) hold();
          jack_client_t* client = OpenJackClient(JackInputClientName());
          jack->m_pClient = client;
          if (client != nullptr) {
            jack->m_pPort = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            jack->m_Rate = jack_get_sample_rate(client);
            jack->m_bConnected = jack->m_pPort != nullptr &&
                                 jack_set_process_callback(client, &TMidiIn::JackProcess, jack) == 0 &&
                                 jack_activate(client) == 0 &&
                                 jack_connect(client, source.c_str(), jack_port_name(jack->m_pPort)) == 0;
          }
          int waiting = TJack::kWaiting;
          if (!jack->m_OpenState.compare_exchange_strong(waiting, TJack::kAnswered) && client != nullptr) {
            jack_deactivate(client);
            jack_client_close(client);
          }
        },
        std::chrono::milliseconds(MidiDrivers().CloseTimeoutMs.load(std::memory_order_acquire)));
    int waiting = TJack::kWaiting;
    if (!inTime && jack->m_OpenState.compare_exchange_strong(waiting, TJack::kAbandoned)) {
      LetGo(m_pJack.release());
      return false;
    }
    // The helper answered: what it wrote is seen from here on.
    (void)jack->m_OpenState.load(std::memory_order_acquire);
    if (jack->m_pClient == nullptr) {
      m_pJack.reset();
      return false;
    }
    if (!jack->m_bConnected) {
      ReleaseJack();
      return false;
    }
    jack->m_bRunning.store(true, std::memory_order_seq_cst);
  } else {
    auto alsa = std::make_unique<TAlsa>();
    alsa->m_pSeq = OpenSequencer(SND_SEQ_OPEN_INPUT);
    if (alsa->m_pSeq == nullptr) return false;
    snd_seq_set_client_name(alsa->m_pSeq, "Tarvex");
    alsa->m_Port = snd_seq_create_simple_port(
        alsa->m_pSeq, "MIDI in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (alsa->m_Port < 0 ||
        snd_seq_connect_from(alsa->m_pSeq, alsa->m_Port, m_Device.m_Client, m_Device.m_Port) < 0 ||
        snd_midi_event_new(16, &alsa->m_pDecoder) < 0) {
      snd_seq_close(alsa->m_pSeq);
      return false;
    }
    snd_midi_event_no_status(alsa->m_pDecoder, 1);
    m_pAlsa = std::move(alsa);
    m_bQuit.store(false);
    m_AlsaThread = std::thread([this] { AlsaReader(); });
  }
  m_bOpen = true;
  return true;
}

void TMidiIn::Start() {
  m_StartTick.store(GetTickCount64(), std::memory_order_relaxed);
  if (m_pJack) m_pJack->m_bAnchored.store(false, std::memory_order_relaxed);
  m_bStarted.store(true, std::memory_order_release);
}

void TMidiIn::Stop() { m_bStarted.store(false, std::memory_order_release); }

void TMidiIn::Close() {
  Stop();
  if (m_pJack) ReleaseJack();
  if (m_pAlsa) {
    m_bQuit.store(true);
    if (m_AlsaThread.joinable()) m_AlsaThread.join();
    snd_midi_event_free(m_pAlsa->m_pDecoder);
    snd_seq_close(m_pAlsa->m_pSeq);
    m_pAlsa.reset();
  }
  m_bOpen = false;
}

// Short messages only (one to three bytes); system exclusive is not passed on.
void TMidiIn::Deliver(const std::uint8_t* bytes, std::size_t size, std::uint32_t timeStamp) {
  if (size == 0 || size > 3 || bytes[0] == 0xF0) return;
  std::uint32_t message = 0;
  for (std::size_t i = 0; i < size; ++i) message |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  m_Callback(m_pUser, message, timeStamp);
}

bool TMidiIn::ReleaseJack() {
  TJack& jack = *m_pJack;
  // No period reaches this object once running is clear and the one inside (if any) has ended;
  // the callback never blocks, so the wait is short, and bounded all the same.
  jack.m_bRunning.store(false, std::memory_order_seq_cst);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (jack.m_bInProcess.load(std::memory_order_seq_cst) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  // A server that does not answer (stopped, or stuck) would hold deactivate and close for ever.
  jack_client_t* client = jack.m_pClient;
  const bool closed = RunBounded(
      [client] {
        jack_deactivate(client);
        jack_client_close(client);
      },
      std::chrono::milliseconds(MidiDrivers().CloseTimeoutMs.load(std::memory_order_acquire)));
  if (closed && !jack.m_bInProcess.load(std::memory_order_seq_cst)) {
    m_pJack.reset();
  } else {
    LetGo(m_pJack.release());
  }
  return closed;
}

void TMidiIn::LetGo(TJack* jack) { MidiDrivers().LetGo(jack); }

void TMidiDrivers::LetGo(TMidiIn::TJack* jack) {
  const std::lock_guard<std::mutex> lock(m_LetGoLock);
  m_LetGo.push_back(jack);
}

TMidiDrivers& MidiDrivers() {
  static auto* drivers = new TMidiDrivers;  // never destroyed (see TMidiDrivers)
  return *drivers;
}

int TMidiIn::JackProcess(std::uint32_t frames, void* arg) {
  auto& jack = *static_cast<TJack*>(arg);
  jack.m_bInProcess.store(true, std::memory_order_seq_cst);
  if (jack.m_bRunning.load(std::memory_order_seq_cst)) jack.m_pOwner->JackCycle(frames);
  jack.m_bInProcess.store(false, std::memory_order_seq_cst);
  return 0;
}

void TMidiIn::JackCycle(std::uint32_t frames) {
  TMidiIn* self = this;
  TJack& jack = *m_pJack;
  void* buffer = jack_port_get_buffer(jack.m_pPort, frames);
  if (!self->m_bStarted.load(std::memory_order_acquire)) return;
  const std::uint32_t count = jack_midi_get_event_count(buffer);
  const auto cycleStart = static_cast<std::int64_t>(jack_last_frame_time(jack.m_pClient));
  // Messages are timed in frames from the anchor, so that their distances are exact; the
  // anchor ties the frame count to the tick count once, in the first cycle.
  if (!jack.m_bAnchored.load(std::memory_order_relaxed)) {
    const auto elapsed = static_cast<std::int64_t>(
        GetTickCount64() - self->m_StartTick.load(std::memory_order_relaxed));
    jack.m_StartFrame = cycleStart - elapsed * jack.m_Rate / 1000;
    jack.m_bAnchored.store(true, std::memory_order_relaxed);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t ev;
    if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
    const std::int64_t since = std::max<std::int64_t>(cycleStart + ev.time - jack.m_StartFrame, 0);
    self->Deliver(ev.buffer, ev.size, static_cast<std::uint32_t>(since * 1000 / jack.m_Rate));
  }
}

void TMidiIn::AlsaReader() {
  TAlsa& alsa = *m_pAlsa;
  const int n = snd_seq_poll_descriptors_count(alsa.m_pSeq, POLLIN);
  std::vector<pollfd> fds(static_cast<std::size_t>(n));
  snd_seq_poll_descriptors(alsa.m_pSeq, fds.data(), static_cast<unsigned>(n), POLLIN);
  snd_seq_nonblock(alsa.m_pSeq, 1);
  while (!m_bQuit.load()) {
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    snd_seq_event_t* ev = nullptr;
    while (snd_seq_event_input(alsa.m_pSeq, &ev) >= 0 && ev != nullptr) {
      if (!m_bStarted.load(std::memory_order_acquire)) continue;
      std::uint8_t bytes[16];
      const long size = snd_midi_event_decode(alsa.m_pDecoder, bytes, sizeof bytes, ev);
      if (size > 0)
        Deliver(bytes, static_cast<std::size_t>(size),
                static_cast<std::uint32_t>(GetTickCount64() - m_StartTick.load(std::memory_order_relaxed)));
    }
  }
}

}  // namespace tarvex::midi
