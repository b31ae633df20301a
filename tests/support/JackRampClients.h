#pragma once
// Two JACK clients of a test around the client under test: a source that plays a ramp (the
// server's frame time modulo 2^24, exact in a float) and a sink that measures, frame by frame,
// how many frames late the ramp comes back. Both callbacks allocate nothing.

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
  // Asks the server for another period.
  bool SetBufferSize(unsigned frames);

  // Sink cycles whose frames all came back with one delay, and that delay's range.
  std::uint64_t SteadyCycles() const { return m_Steady.load(std::memory_order_acquire); }
  std::int64_t MinDelay() const { return m_MinDelay.load(std::memory_order_acquire); }
  std::int64_t MaxDelay() const { return m_MaxDelay.load(std::memory_order_acquire); }
  // Sink cycles that were neither silent nor a delayed ramp.
  std::uint64_t BrokenCycles() const { return m_Broken.load(std::memory_order_acquire); }
  // Waits (up to timeoutMs) until at least n steady cycles were seen since the call.
  bool WaitSteadyCycles(std::uint64_t n, int timeoutMs) const;
  void ResetCounts();

 private:
  static int SourceProcess(jack_nframes_t frames, void* self);
  static int SinkProcess(jack_nframes_t frames, void* self);

  float m_Gain;
  jack_client_t* m_pSource = nullptr;
  jack_client_t* m_pSink = nullptr;
  jack_port_t* m_pOut = nullptr;
  jack_port_t* m_pIn = nullptr;
  std::atomic<std::uint64_t> m_Steady{0};
  std::atomic<std::uint64_t> m_Broken{0};
  std::atomic<std::int64_t> m_MinDelay{INT64_MAX};
  std::atomic<std::int64_t> m_MaxDelay{INT64_MIN};
};

}  // namespace tarvex::test
