#pragma once
// A low-latency driver that is a client of a running JACK server: its channels are the server's
// physical ports, its samples 32-bit floats, its rate and buffer size the server's, and its
// buffer switch is the client's process callback.
//
// A server's death is learnt from libjack's notice, or by the driver itself when periods stop
// coming and the server's process is gone: the host hears of it within a second either way.
// A client whose server died is let go of, never deactivated or closed: libjack can crash when it
// ends a dead server's client, above all once a server of the same name is back. A live client is
// deactivated and closed on a thread of the client's own, which the caller waits for within a
// bound: those calls wait for the server and for libjack's own threads and locks.

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/asio/AsioTypes.h"

namespace tarvex {

// The program-wide part of CJackAsioDriver, held once in g_Asio (CAsioProcess.h).
struct CJackDriverLimits {
  // How long a deactivation or a close of a live client may take before the caller goes on
  // without it (the call is then left to the client's own thread).
  std::atomic<int> s_ReleaseTimeoutMs{3000};
  // How long ServerRuns and ServerRate wait for a server's answer before they count it as not
  // running (its probe is then let go).
  std::atomic<int> s_ProbeTimeoutMs{3000};
  // Test seam: when cleared, libjack's shutdown notices are ignored, as when the library
  // misses a server's death; the driver's own watch must then notice it.
  std::atomic<bool> s_bHearShutdownNotice{true};
  // Measurement seam (benchmarks): when set, called on the client's thread at the end of every
  // period with the time the process callback took, in nanoseconds. It must not block.
  std::atomic<void (*)(std::int64_t nanoseconds)> s_pProcessTimeHook{nullptr};
};

class CJackAsioDriver final : public IASIO {
 public:
  // At most this many physical ports of each direction are offered as channels.
  static constexpr std::size_t kMaxChannels = 32;

  // Creating the driver connects nothing; init opens the client (never starting a server).
  explicit CJackAsioDriver(std::string serverName);
  ~CJackAsioDriver() override;
  CJackAsioDriver(const CJackAsioDriver&) = delete;
  CJackAsioDriver& operator=(const CJackAsioDriver&) = delete;

  // Whether a server of that name runs and accepts clients, answered within
  // g_Asio.m_JackLimits.s_ProbeTimeoutMs. Any thread but the audio path.
  static bool ServerRuns(const std::string& serverName);
  // The sample rate a server of that name runs at; 0 when none runs or it did not answer within
  // g_Asio.m_JackLimits.s_ProbeTimeoutMs. Any thread but the audio path.
  static std::uint32_t ServerRate(const std::string& serverName);
  // The server name the program reaches by default: $JACK_DEFAULT_SERVER, else "default".
  static std::string DefaultServerName();

  ASIOBool init(void* sysRef) override;
  void getDriverName(char* name) override;
  std::int32_t getDriverVersion() override;
  void getErrorMessage(char* string) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError getChannels(std::int32_t* numInputChannels, std::int32_t* numOutputChannels) override;
  ASIOError getLatencies(std::int32_t* inputLatency, std::int32_t* outputLatency) override;
  ASIOError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize,
                          std::int32_t* granularity) override;
  ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
  ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) override;
  ASIOError getChannelInfo(ASIOChannelInfo* info) override;
  ASIOError createBuffers(ASIOBufferInfo* bufferInfos, std::int32_t numChannels,
                          std::int32_t bufferSize, ASIOCallbacks* callbacks) override;
  ASIOError disposeBuffers() override;
  ASIOError outputReady() override;
  // While the client runs: registers the ports of the channels not yet in use (the others keep
  // their ports and buffers), then, once committed, plays the new set from the next period on,
  // connects the new ports to their physical ports and unregisters the ports left out once no
  // period touches them. The client is never deactivated, and connections made to the kept ports
  // stay. The thread that runs the driver's operations.
  ASIOError changeChannels(ASIOBufferInfo* bufferInfos, std::int32_t numChannels) override;
  ASIOError commitChannels() override;

  // The client's name on the server (unique there), empty before init. Any thread but the audio path.
  std::string ClientName() const { return m_pClient ? jack_get_client_name(m_pClient) : std::string(); }
  // Cycles since the buffers were made whose frame count differed from their size (they output
  // silence). Any thread.
  std::uint64_t MismatchedCycles() const { return m_MismatchedCycles.load(std::memory_order_acquire); }
  // Whether the open client's server died (its shutdown notice came, or its process is gone).
  // The thread that runs the driver's operations.
  bool ServerGone() const;

  // Clients of dead servers let go of so far in this process (each stays open for good). Any thread.
  static std::size_t LetGoClients();
  // Deactivations and closes that did not end within g_Asio.m_JackLimits.s_ReleaseTimeoutMs. Any thread.
  static std::size_t UnfinishedReleases();

  using ProcessTimeFn = void (*)(std::int64_t nanoseconds);

 private:
  // A channel kept by a new selection is in both tables, its halves shared between them.
  struct Channel {
    bool isInput = false;
    std::int32_t number = 0;
    jack_port_t* port = nullptr;
    std::shared_ptr<float[]> halves[2];
  };

  struct ClientLink;

  static int ProcessThunk(jack_nframes_t frames, void* self);
  static int BufferSizeThunk(jack_nframes_t frames, void* self);
  static int SampleRateThunk(jack_nframes_t rate, void* self);
  static void LatencyThunk(jack_latency_callback_mode_t mode, void* self);
  static void ShutdownThunk(jack_status_t code, const char* reason, void* self);
  int Process(jack_nframes_t frames);
  void SendMessage(std::int32_t selector);
  void ReadPhysicalLatencies(std::int32_t* input, std::int32_t* output) const;
  void CloseClient();
  // The channel table the periods play; the operations' thread only.
  std::vector<Channel>& Live() { return m_Tables[static_cast<std::size_t>(m_LiveTable.load(std::memory_order_relaxed))]; }
  // A channel of the table with the same direction and number, or null.
  static const Channel* Find(const std::vector<Channel>& table, const Channel& like);
  // Registers a port with new halves for the channel of info (its buffers are set); false with
  // the error message set when the number is out of range or the server refuses the port.
  bool MakeChannel(ASIOBufferInfo& info, std::int32_t frames, Channel& ch);
  // Unregisters the ports on the client's thread (a server that does not answer would hold the
  // caller for ever); nothing for a dead server.
  void UnregisterPorts(std::vector<jack_port_t*> ports);
  // Waits until the period inside, if any, has ended: a later one sees what was stored before.
  void WaitForPeriodEnd();
  // Runs call on the client's own thread and waits for it within g_Asio.m_JackLimits.s_ReleaseTimeoutMs.
  bool CallServer(std::function<void()> call);

  const std::string m_ServerName;
  std::string m_ErrorMessage;
  jack_client_t* m_pClient = nullptr;
  // What libjack's callbacks reach this object through, with the flags they share with it and the
  // client's own thread; it outlives the client (see ClientLink). Set while a client is open.
  std::shared_ptr<ClientLink> m_pLink;
  // A call on the client's thread did not end within its bound; the caller's thread only.
  bool m_bServerStalled = false;
  std::vector<std::string> m_CapturePorts;   // our inputs, the server's physical sources
  std::vector<std::string> m_PlaybackPorts;  // our outputs, the server's physical sinks
  // Two channel tables: the periods play the one m_LiveTable names (read once per period); the
  // other is written only while no period can read it (the client inactive, or after the
  // switch-over waited for the period inside) and holds a prepared selection until committed.
  std::array<std::vector<Channel>, 2> m_Tables;
  std::atomic<int> m_LiveTable{0};
  bool m_bChangePrepared = false;
  bool m_bActive = false;

  // Shared with the process callback and the server's notification thread.
  std::atomic<ASIOCallbacks*> m_pCallbacks{nullptr};
  std::atomic<std::int32_t> m_BufferFrames{0};  // frames per buffer half, 0 without buffers
  std::atomic<std::uint32_t> m_SampleRate{0};
  std::atomic<std::int32_t> m_InputLatency{0};
  std::atomic<std::int32_t> m_OutputLatency{0};
  std::atomic<std::uint64_t> m_Cycles{0};    // published by each process call
  std::atomic<std::uint64_t> m_MismatchedCycles{0};
  std::int32_t m_Half = 0;                   // process thread only
  std::atomic<ASIOSamples> m_SamplePosition{0};
  std::atomic<ASIOTimeStamp> m_SystemTime{0};
};

}  // namespace tarvex
