#pragma once
// Test rig for the audio layers on a JACK dummy server (no sound card): an ALSA PCM
// "tarvex_rig" routed to this process's own JACK client, which records what the PCM plays and
// plays a sine into what the PCM records. The PCM is defined in an ALSA configuration written
// before the first ALSA call of the process, so it is listed like any hinted device.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace tarvex::test {

class AlsaJackRig {
 public:
  // The ALSA name of the rig's PCM as the device lists give it.
  static constexpr const char* kPcm = "plug:tarvex_rig";
  // A listed PCM of a card that does not exist: every open of it fails.
  static constexpr const char* kBrokenPcm = "plug:tarvex_broken";
  static constexpr std::size_t kMaxFrames = 48000 * 70;

  // Connects to the server named by JACK_DEFAULT_SERVER. Ok() is false without one.
  AlsaJackRig();
  ~AlsaJackRig();
  bool Ok() const { return m_pClient != nullptr; }
  // The server was killed: the client is let go of, never closed (libjack crashes when it closes
  // a client of a dead server once a server of the same name runs again). It stays reachable.
  void ForgetDeadClient();
  unsigned Rate() const { return m_Rate; }

  // Starts recording both rig inputs from an empty take; what came before is dropped.
  void StartRecording();
  void StopRecording();
  // The recorded frames of one channel (0 left, 1 right) so far.
  std::vector<float> Recorded(int channel) const;
  // Frames the server has run the rig's process callback for: the server's own clock, which a
  // loaded machine may run slower than the wall clock. Any thread.
  unsigned long ServerFrames() const { return m_ServerFrames.load(std::memory_order_acquire); }
  // The server frame count at which the take's first frame was recorded. Any thread.
  unsigned long TakeStart() const { return m_TakeStart.load(std::memory_order_acquire); }
  // Waits until the server has run `frames` more frames, at most timeoutMs of wall time.
  void WaitServerFrames(unsigned long frames, int timeoutMs = 30000) const;
  // The rig's outputs play a sine of the frequency and peak level on both channels (0: silence).
  void PlaySine(double hz, float level);

  // The device index of a PCM (the rig's by default) in a device list, or -1.
  template <typename List>
  static int IndexIn(const List& list, const char* pcm = kPcm) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].pcm == pcm) return static_cast<int>(i);
    return -1;
  }

 private:
  static int Process(unsigned frames, void* arg);

  jack_client_t* m_pClient = nullptr;
  jack_port_t* m_pIn[2] = {};
  jack_port_t* m_pOut[2] = {};
  unsigned m_Rate = 48000;
  std::vector<float> m_Take[2];
  std::atomic<std::size_t> m_Recorded{0};
  std::atomic<bool> m_bRecording{false};
  std::atomic<unsigned long> m_ServerFrames{0};
  std::atomic<unsigned long> m_TakeStart{0};
  std::atomic<double> m_SineHz{0};
  std::atomic<float> m_SineLevel{0};
  double m_Phase = 0;  // process thread only
};

// Measured properties of a recorded channel: the independent checks of the tests.
struct SignalStats {
  double rms = 0;
  double frequency = 0;         // from rising zero crossings
  std::size_t longestSilence = 0;  // longest run of |x| < 1e-4 after the first sound
  std::size_t firstSound = 0;   // index of the first sample with |x| >= 1e-4
};
SignalStats Measure(const std::vector<float>& x, unsigned rate, std::size_t from = 0);

}  // namespace tarvex::test
