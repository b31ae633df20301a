#include "platform/asio/CJackAsioDriver.h"
#include "platform/asio/CAsioProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "platform/kernel/BoundedCall.h"

namespace tarvex {
namespace {

constexpr const char* kClientName = "Tarvex";

using LetGoList = CJackProcessRecord::LetGoList;

// The library prints to stderr when a server cannot be reached; that is an ordinary answer of
// ours (the driver list is then empty), reported through our own texts.
void QuietJackMessages() {
  std::call_once(g_Asio.m_Jack.m_QuietOnce, [] {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    // The C library finds its message catalogue under a lock the first time an error text is
    // asked for. libjack ends a client's thread by asynchronous cancellation, which can catch
    // that thread inside its first lookup and leave the lock held for ever, so that every later
    // error text (an ALSA probe's among them) waits for good: the lookup is done here first.
    (void)std::strerror(ENODEV);
  });
}

// Keeps SIGPIPE from the calling thread while it lives. libjack writes its requests to a server
// without sparing the process: a write to a server that has just died (or one of its name that
// ran for a moment) would end the program. The signal such a write raises is taken off the thread
// before the old mask comes back, and the threads libjack starts meanwhile keep it blocked.
class SigPipeBlocked {
 public:
  SigPipeBlocked() {
    sigemptyset(&m_Pipe);
    sigaddset(&m_Pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Old);
  }
  ~SigPipeBlocked() {
    const timespec none{};
    while (sigtimedwait(&m_Pipe, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &m_Old, nullptr);
  }
  SigPipeBlocked(const SigPipeBlocked&) = delete;
  SigPipeBlocked& operator=(const SigPipeBlocked&) = delete;

 private:
  sigset_t m_Pipe{};
  sigset_t m_Old{};
};

// Holds the lock that one user's processes take around the open of the program's client. The
// library binds the socket a client is reached through during the open at a path made of the
// client's name alone (not its server's), removing whatever was there: two processes opening
// clients of one name at once, on any servers, can have one server connect to the other
// process's client, whose notices (its server's death among them) then come from the wrong
// server. A holder that does not let go within a second (its server is stopped or slow) is not
// waited for any longer: the open then goes on as before, and the watch still sees a death.
class OpenLock {
 public:
  OpenLock() {
    const std::string path = "/dev/shm/tarvex-jack-open-" + std::to_string(getuid()) + ".lock";
    m_Fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (m_Fd >= 0 && flock(m_Fd, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
        close(std::exchange(m_Fd, -1));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~OpenLock() {
    if (m_Fd >= 0) close(m_Fd);  // closing lets go of the lock
  }
  OpenLock(const OpenLock&) = delete;
  OpenLock& operator=(const OpenLock&) = delete;

 private:
  int m_Fd = -1;
};

// Two processes opening clients of one name at once can also make one open fail, and the status
// cannot tell that from a missing server: a failed open is tried twice more after a short pause.
jack_client_t* OpenClient(const std::string& clientName, const std::string& serverName,
                          jack_status_t* status = nullptr) {
  QuietJackMessages();
  const SigPipeBlocked noPipe;
  jack_status_t ignored{};
  jack_status_t& st = status ? *status : ignored;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (jack_client_t* client = jack_client_open(
            clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName), &st,
            serverName.c_str()))
      return client;
  }
  return nullptr;
}

// A client name no other open shares: a probe let go of (its server did not answer) may still be
// inside its open when the next one starts.
std::string ProbeName() {
  return "tarvex-probe-" + std::to_string(getpid()) + "-" + std::to_string(g_Asio.m_Jack.m_ProbeSerial.fetch_add(1));
}

void CopyBounded(char* dest, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

std::vector<std::string> PhysicalPorts(jack_client_t* client, unsigned long direction) {
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                      JackPortIsPhysical | direction);
  if (ports) {
    for (std::size_t i = 0; ports[i] && names.size() < CJackAsioDriver::kMaxChannels; ++i)
      names.emplace_back(ports[i]);
    jack_free(ports);
  }
  return names;
}

// Waits up to timeoutMs for flag to become true.
bool WaitFlag(const std::atomic<bool>& flag, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!flag.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
}  // namespace

// The server process behind a client, told apart from a later process of the same id by its
// start time; a pid of 0 is a server that could not be told (the watch then never counts it gone).
// Outside the file's own namespace: the driver's client link holds one.
struct ServerProcess {
  pid_t pid = 0;
  unsigned long long started = 0;
};

namespace {

// The start time of a process, or 0 once it is gone or only waits to be reaped.
unsigned long long ProcessStart(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // After the name (which may hold anything, up to its last parenthesis): the state, then from the
  // fourth field on to the start time, the 22nd field of the line.
  const char* p = std::strrchr(text, ')');
  if (!p || p[1] != ' ') return 0;
  const char state = p[2];
  if (state == 'Z' || state == 'X' || state == 'x') return 0;
  p += 2;
  for (int field = 3; field < 22 && p; ++field) {
    p = std::strchr(p, ' ');
    if (p) ++p;
  }
  return p ? std::strtoull(p, nullptr, 10) : 0;
}

// Which process listens on the server's socket (the path libjack connects its clients to).
ServerProcess FindServerProcess(const std::string& serverName) {
  std::string name = serverName;
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\\', '_');
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::getenv("JACK_PROMISCUOUS_SERVER"))
    std::snprintf(address.sun_path, sizeof address.sun_path, "/dev/shm/jack_%s_0", name.c_str());
  else
    std::snprintf(address.sun_path, sizeof address.sun_path, "/dev/shm/jack_%s_%u_0", name.c_str(),
                  static_cast<unsigned>(getuid()));
  ServerProcess server;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return server;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0) {
    server.pid = peer.pid;
    server.started = ProcessStart(peer.pid);
    if (server.started == 0) server.pid = 0;
  }
  close(fd);
  return server;
}

// Whether the server process is gone: it ended, or its id now names another process.
bool ServerProcessGone(const ServerProcess& server) {
  return server.pid != 0 && ProcessStart(server.pid) != server.started;
}

// Waits for a post of the semaphore up to ms; false when none came.
bool WaitPost(sem_t& semaphore, int ms) {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (sem_clockwait(&semaphore, CLOCK_MONOTONIC, &until) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// How often the client's thread looks whether periods still come, and when none came since its
// last look, whether the server process still runs.
constexpr int kWatchMs = 250;

}  // namespace

// What libjack's callbacks reach the driver through, and the client's own thread. The link lives
// as long as the client: a dead server's client keeps it for good, a closed one frees it once the
// close has ended, so a late callback always finds it.
//
// The process callback passes only while `running` is set; stop clears it and waits for the
// period inside, after which no period touches the driver. The notification callbacks enter and
// leave, and Detach waits for the ones inside. The shutdown notice only stores flags and posts
// the semaphore: libjack may cancel its thread at any instruction.
//
// The client's own thread carries out the calls that wait for the server (deactivation, port
// removal, close) in order, and passes the server's death on to the host; it ends after the
// last call once the driver has let go of the link. It also watches the server: libjack's notice
// can fail to come (its client reached by another server, see OpenLock), so when no period came
// for a while and the server's process is gone, the server counts as dead all the same.
struct CJackAsioDriver::ClientLink {
  std::atomic<CJackAsioDriver*> driver{nullptr};
  std::atomic<int> inside{0};           // notification callbacks now running
  std::atomic<bool> running{false};     // buffers exist and start was called
  std::atomic<bool> inProcess{false};   // the process callback is inside a period
  std::atomic<bool> serverGone{false};  // the shutdown notice came, or the watch saw the death
  std::atomic<std::uint64_t> periods{0};  // process callbacks so far, passed on or not
  ServerProcess server;                 // set before the thread starts, then only read
  sem_t wake{};                         // one post per queued call, per death, and for the end
  std::mutex mutex;                     // guards calls and finished
  std::deque<std::function<void()>> calls;
  bool finished = false;

  ClientLink() { sem_init(&wake, 0, 0); }
  ~ClientLink() { sem_destroy(&wake); }
  ClientLink(const ClientLink&) = delete;
  ClientLink& operator=(const ClientLink&) = delete;

  // The driver for one notification callback, or null; every Enter is paired with a Leave.
  CJackAsioDriver* Enter() {
    inside.fetch_add(1, std::memory_order_seq_cst);
    return driver.load(std::memory_order_seq_cst);
  }
  void Leave() { inside.fetch_sub(1, std::memory_order_release); }
  // From here on no notification callback reaches the driver. They never wait, so the ones
  // inside end soon; the bound only keeps a broken library from holding the caller for ever.
  void Detach() {
    driver.store(nullptr, std::memory_order_seq_cst);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (inside.load(std::memory_order_seq_cst) != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  void Queue(std::function<void()> call) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      calls.push_back(std::move(call));
    }
    sem_post(&wake);
  }
  // No call comes after the queued ones: the thread ends once they are done.
  void Finish() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      finished = true;
    }
    sem_post(&wake);
  }

  static void Run(std::shared_ptr<ClientLink> link) {
    // The calls made here write to the server, which may die at any time: see SigPipeBlocked.
    const SigPipeBlocked noPipe;
    bool deathPassedOn = false;
    std::uint64_t seenPeriods = link->periods.load(std::memory_order_acquire);
    for (;;) {
      if (!WaitPost(link->wake, kWatchMs)) {
        // A server that runs starts a period every few milliseconds (a stopped one is alive).
        const std::uint64_t periods = link->periods.load(std::memory_order_acquire);
        if (periods == seenPeriods && !link->serverGone.load(std::memory_order_acquire) &&
            ServerProcessGone(link->server)) {
          link->serverGone.store(true, std::memory_order_seq_cst);
          link->running.store(false, std::memory_order_release);
        }
        seenPeriods = periods;
      }
      if (!deathPassedOn && link->serverGone.load(std::memory_order_acquire)) {
        deathPassedOn = true;
        if (CJackAsioDriver* d = link->Enter()) d->SendMessage(kAsioResetRequest);
        link->Leave();
      }
      std::function<void()> call;
      bool done = false;
      {
        const std::lock_guard<std::mutex> lock(link->mutex);
        if (!link->calls.empty()) {
          call = std::move(link->calls.front());
          link->calls.pop_front();
        }
        done = link->finished && link->calls.empty();
      }
      if (call) call();
      if (done) return;
    }
  }
};

namespace {

// Clients of dead servers with their links, let go of but never closed.
LetGoList& LetGo() { return *g_Asio.m_Jack.m_pLetGo; }

}  // namespace

CJackAsioDriver::CJackAsioDriver(std::string serverName) : m_ServerName(std::move(serverName)) {}

CJackAsioDriver::~CJackAsioDriver() { CloseClient(); }

bool CJackAsioDriver::ServerGone() const {
  return m_pLink && m_pLink->serverGone.load(std::memory_order_acquire);
}

std::size_t CJackAsioDriver::LetGoClients() {
  const std::lock_guard<std::mutex> lock(g_Asio.m_Jack.m_LetGoMutex);
  return LetGo().size();
}

std::size_t CJackAsioDriver::UnfinishedReleases() { return g_Asio.m_Jack.m_UnfinishedReleases.load(std::memory_order_acquire); }

bool CJackAsioDriver::CallServer(std::function<void()> call) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  m_pLink->Queue([call = std::move(call), done] {
    call();
    done->store(true, std::memory_order_release);
  });
  // Behind a call that did not end, the next ones are only queued: the caller would wait out
  // the bound again for each.
  if (m_bServerStalled) return false;
  if (WaitFlag(*done, g_Asio.m_JackLimits.s_ReleaseTimeoutMs.load(std::memory_order_acquire))) return true;
  g_Asio.m_Jack.m_UnfinishedReleases.fetch_add(1, std::memory_order_acq_rel);
  m_bServerStalled = true;
  return false;
}

bool CJackAsioDriver::ServerRuns(const std::string& serverName) { return ServerRate(serverName) != 0; }

std::uint32_t CJackAsioDriver::ServerRate(const std::string& serverName) {
  // A server that is stopped (or stuck) holds the open or the close for ever: the probe runs on
  // a helper thread, and a server that has not answered within the bound counts as not running.
  auto rate = std::make_shared<std::atomic<std::uint32_t>>(0);
  const bool answered = RunBounded(
      [rate, client = ProbeName(), serverName] {
        jack_client_t* probe = OpenClient(client, serverName);
        if (!probe) return;
        rate->store(jack_get_sample_rate(probe), std::memory_order_release);
        // The server has answered. A busy server holds a close until its next period ends,
        // which can outlast the bound: the close goes on by itself instead of making a running
        // server count as none.
        try {
          std::thread([probe] {
            const SigPipeBlocked noPipe;
            jack_client_close(probe);
          }).detach();
        } catch (const std::system_error&) {
          const SigPipeBlocked noPipe;
          jack_client_close(probe);
        }
      },
      std::chrono::milliseconds(g_Asio.m_JackLimits.s_ProbeTimeoutMs.load(std::memory_order_acquire)));
  return answered ? rate->load(std::memory_order_acquire) : 0;
}

std::string CJackAsioDriver::DefaultServerName() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  return name && *name ? name : "default";
}

ASIOBool CJackAsioDriver::init(void*) {
  if (m_pClient) return ASIOTrue;
  jack_status_t status{};
  {
    const OpenLock lock;
    m_pClient = OpenClient(kClientName, m_ServerName, &status);
  }
  if (!m_pClient) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(status));
    m_ErrorMessage = "Cannot connect to the JACK server \"" + m_ServerName + "\" (status " + code + ")";
    return ASIOFalse;
  }
  m_SampleRate.store(jack_get_sample_rate(m_pClient), std::memory_order_release);
  m_CapturePorts = PhysicalPorts(m_pClient, JackPortIsOutput);
  m_PlaybackPorts = PhysicalPorts(m_pClient, JackPortIsInput);
  std::int32_t in = 0, out = 0;
  ReadPhysicalLatencies(&in, &out);
  m_InputLatency.store(in, std::memory_order_release);
  m_OutputLatency.store(out, std::memory_order_release);

  m_pLink = std::make_shared<ClientLink>();
  m_pLink->driver.store(this, std::memory_order_release);
  m_pLink->server = FindServerProcess(m_ServerName);
  std::thread(&ClientLink::Run, m_pLink).detach();
  jack_set_process_callback(m_pClient, &ProcessThunk, m_pLink.get());
  jack_set_buffer_size_callback(m_pClient, &BufferSizeThunk, m_pLink.get());
  jack_set_sample_rate_callback(m_pClient, &SampleRateThunk, m_pLink.get());
  jack_set_latency_callback(m_pClient, &LatencyThunk, m_pLink.get());
  jack_on_info_shutdown(m_pClient, &ShutdownThunk, m_pLink.get());
  m_ErrorMessage.clear();
  return ASIOTrue;
}

void CJackAsioDriver::getDriverName(char* name) { CopyBounded(name, 32, "JACK " + m_ServerName); }

std::int32_t CJackAsioDriver::getDriverVersion() { return 1; }

void CJackAsioDriver::getErrorMessage(char* string) { CopyBounded(string, 124, m_ErrorMessage); }

ASIOError CJackAsioDriver::start() {
  if (!m_pClient || Live().empty()) return ASE_InvalidMode;
  if (m_bActive) return ASE_OK;
  if (ServerGone()) return ASE_HWMalfunction;
  m_Half = 0;
  const SigPipeBlocked noPipe;
  m_pLink->running.store(true, std::memory_order_release);
  if (jack_activate(m_pClient) != 0) {
    m_pLink->running.store(false, std::memory_order_release);
    m_ErrorMessage = "Cannot activate the JACK client";
    return ASE_HWMalfunction;
  }
  m_bActive = true;
  bool connected = true;
  for (const Channel& ch : Live()) {
    const char* own = jack_port_name(ch.port);
    const std::size_t i = static_cast<std::size_t>(ch.number);
    const int rc = ch.isInput ? jack_connect(m_pClient, m_CapturePorts[i].c_str(), own)
                              : jack_connect(m_pClient, own, m_PlaybackPorts[i].c_str());
    connected = connected && (rc == 0 || rc == EEXIST);
  }
  if (!connected) {
    m_ErrorMessage = "Cannot connect to the physical ports";
    return ASE_HWMalfunction;
  }
  return ASE_OK;
}

ASIOError CJackAsioDriver::stop() {
  if (!m_bActive) return ASE_OK;
  // The library ends the client's thread by asynchronous cancellation when it deactivates it,
  // wherever that thread is: first make sure it is not inside a period, so that no period of the
  // host (and none of its flags and locks) is cut off halfway. Once running is clear, every
  // later period returns at once, without touching this object.
  m_pLink->running.store(false, std::memory_order_seq_cst);
  WaitForPeriodEnd();
  // A dead server's client is never deactivated: the library would cancel its threads and talk
  // to a server that is gone (or to a new one of the same name). A live one is deactivated on
  // its own thread: a server that does not answer would hold the caller for ever.
  if (!ServerGone()) CallServer([client = m_pClient] { jack_deactivate(client); });
  m_bActive = false;
  // The client no longer runs its process callback; this acquire orders every cycle's reads of
  // the channels before whatever the caller changes next.
  m_Cycles.load(std::memory_order_acquire);
  return ASE_OK;
}

ASIOError CJackAsioDriver::getChannels(std::int32_t* numInputChannels, std::int32_t* numOutputChannels) {
  if (!m_pClient) return ASE_NotPresent;
  *numInputChannels = static_cast<std::int32_t>(m_CapturePorts.size());
  *numOutputChannels = static_cast<std::int32_t>(m_PlaybackPorts.size());
  return ASE_OK;
}

void CJackAsioDriver::ReadPhysicalLatencies(std::int32_t* input, std::int32_t* output) const {
  auto maxLatency = [this](const std::vector<std::string>& ports, jack_latency_callback_mode_t mode) {
    std::int32_t worst = 0;
    for (const std::string& name : ports) {
      if (jack_port_t* port = jack_port_by_name(m_pClient, name.c_str())) {
        jack_latency_range_t range{};
        jack_port_get_latency_range(port, mode, &range);
        worst = std::max(worst, static_cast<std::int32_t>(range.max));
      }
    }
    return worst;
  };
  *input = maxLatency(m_CapturePorts, JackCaptureLatency);
  *output = maxLatency(m_PlaybackPorts, JackPlaybackLatency);
}

ASIOError CJackAsioDriver::getLatencies(std::int32_t* inputLatency, std::int32_t* outputLatency) {
  if (!m_pClient) return ASE_NotPresent;
  ReadPhysicalLatencies(inputLatency, outputLatency);
  return ASE_OK;
}

ASIOError CJackAsioDriver::getBufferSize(std::int32_t* minSize, std::int32_t* maxSize,
                                         std::int32_t* preferredSize, std::int32_t* granularity) {
  if (!m_pClient) return ASE_NotPresent;
  // The server alone decides the period: offer exactly its current size.
  const auto size = static_cast<std::int32_t>(jack_get_buffer_size(m_pClient));
  *minSize = *maxSize = *preferredSize = size;
  *granularity = 0;
  return ASE_OK;
}

ASIOError CJackAsioDriver::canSampleRate(ASIOSampleRate sampleRate) {
  if (!m_pClient) return ASE_NotPresent;
  return sampleRate == static_cast<ASIOSampleRate>(jack_get_sample_rate(m_pClient)) ? ASE_OK : ASE_NoClock;
}

ASIOError CJackAsioDriver::getSampleRate(ASIOSampleRate* sampleRate) {
  if (!m_pClient) return ASE_NotPresent;
  *sampleRate = jack_get_sample_rate(m_pClient);
  return ASE_OK;
}

ASIOError CJackAsioDriver::setSampleRate(ASIOSampleRate sampleRate) {
  // A client cannot change the server's rate; asking for the rate it has succeeds.
  return canSampleRate(sampleRate);
}

ASIOError CJackAsioDriver::getSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) {
  if (!m_pClient) return ASE_NotPresent;
  if (!m_pLink->running.load(std::memory_order_acquire)) return ASE_SPNotAdvancing;
  *samplePosition = m_SamplePosition.load(std::memory_order_acquire);
  *timeStamp = m_SystemTime.load(std::memory_order_acquire);
  return ASE_OK;
}

ASIOError CJackAsioDriver::getChannelInfo(ASIOChannelInfo* info) {
  if (!m_pClient) return ASE_NotPresent;
  const auto& ports = info->isInput ? m_CapturePorts : m_PlaybackPorts;
  if (info->channel < 0 || static_cast<std::size_t>(info->channel) >= ports.size())
    return ASE_InvalidParameter;
  info->isActive = std::any_of(Live().begin(), Live().end(), [info](const Channel& ch) {
    return ch.isInput == (info->isInput != 0) && ch.number == info->channel;
  }) ? ASIOTrue : ASIOFalse;
  info->channelGroup = 0;
  info->type = ASIOSTFloat32LSB;
  CopyBounded(info->name, sizeof info->name, ports[static_cast<std::size_t>(info->channel)]);
  return ASE_OK;
}

ASIOError CJackAsioDriver::createBuffers(ASIOBufferInfo* bufferInfos, std::int32_t numChannels,
                                         std::int32_t bufferSize, ASIOCallbacks* callbacks) {
  if (!m_pClient) return ASE_NotPresent;
  if (m_bActive || !Live().empty()) return ASE_InvalidMode;
  if (!bufferInfos || !callbacks || numChannels <= 0) return ASE_InvalidParameter;
  if (bufferSize != static_cast<std::int32_t>(jack_get_buffer_size(m_pClient))) {
    m_ErrorMessage = "The JACK server runs with " + std::to_string(jack_get_buffer_size(m_pClient)) +
                     " frames per period";
    return ASE_InvalidMode;
  }
  const SigPipeBlocked noPipe;
  std::vector<Channel>& table = Live();
  table.reserve(static_cast<std::size_t>(numChannels));
  for (std::int32_t i = 0; i < numChannels; ++i) {
    Channel ch;
    if (!MakeChannel(bufferInfos[i], bufferSize, ch)) {
      disposeBuffers();
      return ch.number < 0 ? ASE_InvalidParameter : ASE_HWMalfunction;
    }
    table.push_back(std::move(ch));
  }
  m_BufferFrames.store(bufferSize, std::memory_order_release);
  m_MismatchedCycles.store(0, std::memory_order_release);
  m_pCallbacks.store(callbacks, std::memory_order_release);
  return ASE_OK;
}

ASIOError CJackAsioDriver::disposeBuffers() {
  if (!m_pClient) return ASE_NotPresent;
  stop();
  m_pCallbacks.store(nullptr, std::memory_order_release);
  // The ports of both tables: a selection prepared and never committed has ports of its own.
  std::vector<jack_port_t*> ports;
  for (const std::vector<Channel>& table : m_Tables)
    for (const Channel& ch : table)
      if (ch.port && std::find(ports.begin(), ports.end(), ch.port) == ports.end()) ports.push_back(ch.port);
  UnregisterPorts(std::move(ports));
  for (std::vector<Channel>& table : m_Tables) table.clear();
  m_bChangePrepared = false;
  m_BufferFrames.store(0, std::memory_order_release);
  return ASE_OK;
}

const CJackAsioDriver::Channel* CJackAsioDriver::Find(const std::vector<Channel>& table, const Channel& like) {
  for (const Channel& ch : table)
    if (ch.isInput == like.isInput && ch.number == like.number) return &ch;
  return nullptr;
}

bool CJackAsioDriver::MakeChannel(ASIOBufferInfo& info, std::int32_t frames, Channel& ch) {
  ch.isInput = info.isInput != 0;
  ch.number = info.channelNum;
  const auto& ports = ch.isInput ? m_CapturePorts : m_PlaybackPorts;
  if (ch.number < 0 || static_cast<std::size_t>(ch.number) >= ports.size()) {
    ch.number = -1;
    return false;
  }
  const std::string portName = (ch.isInput ? "in_" : "out_") + std::to_string(ch.number + 1);
  ch.port = jack_port_register(m_pClient, portName.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                               ch.isInput ? JackPortIsInput : JackPortIsOutput, 0);
  if (!ch.port) {
    m_ErrorMessage = "Cannot register the JACK port " + portName;
    return false;
  }
  for (int h = 0; h < 2; ++h) {
    ch.halves[h] = std::make_shared<float[]>(static_cast<std::size_t>(frames));  // zeroed
    info.buffers[h] = ch.halves[h].get();
  }
  return true;
}

void CJackAsioDriver::UnregisterPorts(std::vector<jack_port_t*> ports) {
  if (ports.empty() || ServerGone()) return;
  CallServer([client = m_pClient, ports = std::move(ports)] {
    for (jack_port_t* port : ports) jack_port_unregister(client, port);
  });
}

void CJackAsioDriver::WaitForPeriodEnd() {
  // A dead server starts no period any more; one it started before it died ends on its own (it
  // never waits), and the bound only covers a thread the library ended inside it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (m_pLink->inProcess.load(std::memory_order_seq_cst) &&
         (!ServerGone() || std::chrono::steady_clock::now() < until))
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

ASIOError CJackAsioDriver::changeChannels(ASIOBufferInfo* bufferInfos, std::int32_t numChannels) {
  if (!m_pClient) return ASE_NotPresent;
  if (!m_bActive || m_bChangePrepared || ServerGone()) return ASE_InvalidMode;
  if (!bufferInfos || numChannels <= 0) return ASE_InvalidParameter;
  const std::vector<Channel>& live = Live();
  // No period reads the other table: the last switch-over waited for them to leave it.
  std::vector<Channel>& next = m_Tables[static_cast<std::size_t>(m_LiveTable.load(std::memory_order_relaxed) ^ 1)];
  next.clear();
  next.reserve(static_cast<std::size_t>(numChannels));
  const std::int32_t frames = m_BufferFrames.load(std::memory_order_acquire);
  const SigPipeBlocked noPipe;
  for (std::int32_t i = 0; i < numChannels; ++i) {
    ASIOBufferInfo& info = bufferInfos[i];
    Channel ch;
    ch.isInput = info.isInput != 0;
    ch.number = info.channelNum;
    if (const Channel* kept = Find(live, ch)) {
      ch = *kept;  // shares the port and halves the periods use now
      for (int h = 0; h < 2; ++h) info.buffers[h] = ch.halves[h].get();
    } else if (!MakeChannel(info, frames, ch)) {
      const ASIOError rc = ch.number < 0 ? ASE_InvalidParameter : ASE_HWMalfunction;
      std::vector<jack_port_t*> made;
      for (const Channel& c : next)
        if (!Find(live, c)) made.push_back(c.port);
      UnregisterPorts(std::move(made));
      next.clear();
      return rc;
    }
    next.push_back(std::move(ch));
  }
  m_bChangePrepared = true;
  return ASE_OK;
}

ASIOError CJackAsioDriver::commitChannels() {
  if (!m_bChangePrepared) return ASE_InvalidMode;
  m_bChangePrepared = false;
  const int was = m_LiveTable.load(std::memory_order_relaxed);
  m_LiveTable.store(was ^ 1, std::memory_order_seq_cst);
  // The period inside may still read the old table; every later one reads the new.
  WaitForPeriodEnd();
  std::vector<Channel>& old = m_Tables[static_cast<std::size_t>(was)];
  const std::vector<Channel>& now = Live();
  const SigPipeBlocked noPipe;
  bool connected = true;
  for (const Channel& ch : now) {
    if (Find(old, ch)) continue;
    const char* own = jack_port_name(ch.port);
    const std::size_t i = static_cast<std::size_t>(ch.number);
    const int rc = ch.isInput ? jack_connect(m_pClient, m_CapturePorts[i].c_str(), own)
                              : jack_connect(m_pClient, own, m_PlaybackPorts[i].c_str());
    connected = connected && (rc == 0 || rc == EEXIST);
  }
  std::vector<jack_port_t*> dropped;
  for (const Channel& ch : old)
    if (!Find(now, ch)) dropped.push_back(ch.port);
  UnregisterPorts(std::move(dropped));
  old.clear();  // the kept channels' halves live on in the new table
  if (!connected) {
    m_ErrorMessage = "Cannot connect to the physical ports";
    return ASE_HWMalfunction;
  }
  return ASE_OK;
}

ASIOError CJackAsioDriver::outputReady() {
  // The outputs are taken when the process callback returns; no signal is needed.
  return ASE_NotPresent;
}

int CJackAsioDriver::ProcessThunk(jack_nframes_t frames, void* self) {
  auto* link = static_cast<ClientLink*>(self);
  link->periods.fetch_add(1, std::memory_order_release);
  // Entered before running is checked (both sequentially consistent): stop either sees this
  // period inside and waits for it, or the period sees the stop and does nothing.
  link->inProcess.store(true, std::memory_order_seq_cst);
  if (!link->running.load(std::memory_order_seq_cst)) {
    link->inProcess.store(false, std::memory_order_release);
    return 0;
  }
  return link->driver.load(std::memory_order_acquire)->Process(frames);
}

// Audio path: no allocation, no lock, no I/O.
int CJackAsioDriver::Process(jack_nframes_t frames) {
  const ProcessTimeFn timeHook = g_Asio.m_JackLimits.s_pProcessTimeHook.load(std::memory_order_acquire);
  const auto entered = timeHook ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  // A period that does not match the buffers (the server changed its size and the host has not
  // rebuilt yet) is not handed to the host: positions into its buffers stay within their size.
  const bool matches = static_cast<std::int32_t>(frames) == m_BufferFrames.load(std::memory_order_acquire);
  const int half = m_Half;
  const std::size_t bytes = frames * sizeof(float);
  // Read once: a new selection takes effect at a period's start (see commitChannels).
  const std::vector<Channel>& channels = m_Tables[static_cast<std::size_t>(m_LiveTable.load(std::memory_order_seq_cst))];
  if (matches) {
    for (const Channel& ch : channels)
      if (ch.isInput) std::memcpy(ch.halves[half].get(), jack_port_get_buffer(ch.port, frames), bytes);
    m_SamplePosition.store(jack_last_frame_time(m_pClient), std::memory_order_release);
    m_SystemTime.store(static_cast<ASIOTimeStamp>(jack_get_time()) * 1000, std::memory_order_release);
    if (ASIOCallbacks* cb = m_pCallbacks.load(std::memory_order_acquire); cb && cb->bufferSwitch)
      cb->bufferSwitch(half, ASIOTrue);
  } else if (m_MismatchedCycles.fetch_add(1, std::memory_order_acq_rel) == 0) {
    // The period changed without the host hearing of it (the notification came while the
    // buffers were being made): ask for the reset from here, once.
    SendMessage(kAsioResetRequest);
  }
  for (const Channel& ch : channels) {
    if (ch.isInput) continue;
    auto* out = static_cast<float*>(jack_port_get_buffer(ch.port, frames));
    if (matches) std::memcpy(out, ch.halves[half].get(), bytes);
    else std::memset(out, 0, bytes);
  }
  m_Half = half ^ 1;
  m_Cycles.fetch_add(1, std::memory_order_acq_rel);
  m_pLink->inProcess.store(false, std::memory_order_release);
  if (timeHook)
    timeHook(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - entered).count());
  return 0;
}

void CJackAsioDriver::SendMessage(std::int32_t selector) {
  if (ASIOCallbacks* cb = m_pCallbacks.load(std::memory_order_acquire); cb && cb->asioMessage)
    cb->asioMessage(selector, 0, nullptr, nullptr);
}

int CJackAsioDriver::BufferSizeThunk(jack_nframes_t frames, void* self) {
  auto* link = static_cast<ClientLink*>(self);
  // The host must rebuild its buffers at the new size: ask it to reload the driver.
  if (CJackAsioDriver* d = link->Enter(); d && d->m_pCallbacks.load(std::memory_order_acquire) &&
      static_cast<std::int32_t>(frames) != d->m_BufferFrames.load(std::memory_order_acquire))
    d->SendMessage(kAsioResetRequest);
  link->Leave();
  return 0;
}

int CJackAsioDriver::SampleRateThunk(jack_nframes_t rate, void* self) {
  auto* link = static_cast<ClientLink*>(self);
  if (CJackAsioDriver* d = link->Enter(); d && d->m_SampleRate.exchange(rate, std::memory_order_acq_rel) != rate) {
    if (ASIOCallbacks* cb = d->m_pCallbacks.load(std::memory_order_acquire); cb && cb->sampleRateDidChange)
      cb->sampleRateDidChange(rate);
    d->SendMessage(kAsioResetRequest);
  }
  link->Leave();
  return 0;
}

void CJackAsioDriver::LatencyThunk(jack_latency_callback_mode_t, void* self) {
  auto* link = static_cast<ClientLink*>(self);
  if (CJackAsioDriver* d = link->Enter()) {
    std::int32_t in = 0, out = 0;
    d->ReadPhysicalLatencies(&in, &out);
    const bool changed = d->m_InputLatency.exchange(in, std::memory_order_acq_rel) != in;
    if ((d->m_OutputLatency.exchange(out, std::memory_order_acq_rel) != out) || changed)
      d->SendMessage(kAsioLatenciesChanged);
  }
  link->Leave();
}

// Runs on libjack's thread, which the library may cancel at any instruction: flag stores and a
// semaphore post only. The client's own thread passes the death on to the host.
void CJackAsioDriver::ShutdownThunk(jack_status_t, const char*, void* self) {
  if (!g_Asio.m_JackLimits.s_bHearShutdownNotice.load(std::memory_order_relaxed)) return;
  auto* link = static_cast<ClientLink*>(self);
  link->serverGone.store(true, std::memory_order_seq_cst);
  link->running.store(false, std::memory_order_release);
  sem_post(&link->wake);
}

void CJackAsioDriver::CloseClient() {
  if (!m_pClient) return;
  disposeBuffers();  // stops the client (a live one is deactivated) and removes its ports
  // Detached first: the notices read the client's fields until then.
  m_pLink->Detach();
  jack_client_t* client = std::exchange(m_pClient, nullptr);
  std::shared_ptr<ClientLink> link = std::move(m_pLink);
  if (link->serverGone.load(std::memory_order_seq_cst)) {
    {
      const std::lock_guard<std::mutex> lock(g_Asio.m_Jack.m_LetGoMutex);
      LetGo().emplace_back(client, link);
    }
    link->Finish();
    return;
  }
  // The close waits for libjack's own threads and locks, which a notice being handled can hold
  // for ever; it runs on the client's thread after the calls queued before it, and the caller
  // (the processing thread) goes on after the bound. The link goes with the close: no callback
  // comes after it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  link->Queue([client, done] {
    jack_client_close(client);
    done->store(true, std::memory_order_release);
  });
  link->Finish();
  if (!std::exchange(m_bServerStalled, false) && !WaitFlag(*done, g_Asio.m_JackLimits.s_ReleaseTimeoutMs.load(std::memory_order_acquire)))
    g_Asio.m_Jack.m_UnfinishedReleases.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace tarvex
