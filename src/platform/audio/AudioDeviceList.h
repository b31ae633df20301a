#pragma once
// The ALSA PCMs that the sound-card devices are numbered by, per direction, and the probe of the
// sample rates a PCM accepts. The lists are read from ALSA's device hints once per process.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvex {

struct TAudioDeviceEntry {
  std::string pcm;          // the name to open
  std::string description;  // what the user reads, one line
  std::string maker;        // the sound card's driver and long name; empty when ALSA names no card
};

class TAudioDeviceList {
 public:
  static constexpr std::size_t kMaxDevices = 10;

  // Callback-driven device numbering: "default" first, then every hinted PCM of the direction
  // that plays or records audio (rate converters, mixers and the null sink are left out),
  // at most kMaxDevices. Read from ALSA on the first call and kept. Any thread.
  static const std::vector<TAudioDeviceEntry>& WaveDevices(bool capture);
  // Polled device numbering: the default device, then the callback-driven devices in their
  // order, at most kMaxDevices; so polled device k is callback device k - 1. Any thread.
  static const std::vector<TAudioDeviceEntry>& LoopDevices(bool capture);

  // A fresh read of the hints, as WaveDevices numbers them (for tests and the cache).
  static std::vector<TAudioDeviceEntry> Enumerate(bool capture);

  // The maker of the sound card a PCM name points at ("hw:1", "plughw:CARD=PCH,DEV=0"): the
  // card's driver and long name as ALSA reports them; empty for a PCM that names no present card.
  static std::string CardMaker(const std::string& pcm);

  // Opens `pcm` once and tells, for each rate, whether it accepts 16-bit stereo at that rate.
  // Returns 0 or the negative errno of the open (-ETIMEDOUT when the probe did not end within
  // boundMs: it is let go), leaving `accepted` all false. Any thread.
  static int ProbeRates(const std::string& pcm, bool capture, const std::uint32_t* rates,
                        std::size_t count, std::vector<bool>& accepted, int boundMs = kProbeBoundMs);
  // How long one PCM's probe may take, in milliseconds.
  static constexpr int kProbeBoundMs = 3000;
};

}  // namespace tarvex
