#pragma once
// Two JACK clients of a test around the client under test: a source that plays a ramp (the
// server's frame time modulo 2^23, scaled into [0, 1)) and a sink that measures, frame by frame,
// whether the ramp comes back with the expected delay. Both callbacks allocate nothing.

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace tarvex::test {

class JackRampClients {
 public:
  // gain: the factor the client under test applies to the signal.
  JackRampClients(const std::string& serverName, float gain = 1.0f);
  ~JackRampClients();
  JackRampClients(const JackRampClients&) = delete;
  JackRampClients& operator=(const JackRampClients&) = delete;

  bool Ok() const { return m_pSource && m_pSink; }
  // Feeds the ramp into inputPort and records outputPort (full port names).
  bool Connect(const std::string& inputPort, const std::string& outputPort);
  // Feeds the ramp into one more input port as well.
  bool AlsoFeed(const std::string& inputPort);
  // Asks the server for another period.
  bool SetBufferSize(unsigned frames);

  // The delay (in frames) the ramp should come back with; counts restart.
  void ExpectDelay(std::int64_t frames);
  // Sink cycles whose frames all came back with the expected delay.
  std::uint64_t OnTimeCycles() const { return m_OnTime.load(std::memory_order_acquire); }
  // Sink cycles that were neither silent nor on time.
  std::uint64_t DeviatingCycles() const { return m_Deviating.load(std::memory_order_acquire); }
  // Sink cycles whose frames were all silent.
  std::uint64_t SilentCycles() const { return m_Silent.load(std::memory_order_acquire); }
  // Whether the port (a full name) exists, and whether it is connected to the other port.
  bool PortExists(const std::string& port) const;
  bool Connected(const std::string& port, const std::string& other) const;
  // Xruns the server reported since the counts restarted: a period in which some client did not
  // finish in time, after which a sink may see stale data.
  std::uint64_t Xruns() const { return m_Xruns.load(std::memory_order_acquire); }
  // Waits (up to timeoutMs) until n more cycles came back on time.
  bool WaitOnTimeCycles(std::uint64_t n, int timeoutMs) const;

 private:
  static int SourceProcess(jack_nframes_t frames, void* self);
  static int SinkProcess(jack_nframes_t frames, void* self);
  static int Xrun(void* self);

  float m_Gain;
  jack_client_t* m_pSource = nullptr;
  jack_client_t* m_pSink = nullptr;
  jack_port_t* m_pOut = nullptr;
  jack_port_t* m_pIn = nullptr;
  std::atomic<std::int64_t> m_ExpectedDelay{0};
  std::atomic<std::uint64_t> m_OnTime{0};
  std::atomic<std::uint64_t> m_Deviating{0};
  std::atomic<std::uint64_t> m_Silent{0};
  std::atomic<std::uint64_t> m_Xruns{0};
};

}  // namespace tarvex::test
