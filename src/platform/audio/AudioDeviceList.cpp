#include "platform/audio/AudioDeviceList.h"

#include "platform/audio/AlsaPcm.h"

#include <alsa/asoundlib.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/kernel/BoundedCall.h"

namespace tarvex {

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using HintText = std::unique_ptr<char, FreeDeleter>;

// Hinted PCMs that only convert, mix or discard: listing them as sound cards would mislead.
constexpr std::array<std::string_view, 11> kNotCards = {
    "null", "lavrate", "samplerate", "speexrate", "speex", "upmix", "vdownmix", "a52",
    "default", "sysdefault", "oss"};

bool IsCard(std::string_view name) {
  if (name.find(':') != std::string_view::npos) return name.starts_with("plughw:");
  for (std::string_view n : kNotCards)
    if (name == n) return false;
  return true;
}

}  // namespace

std::vector<TAudioDeviceEntry> TAudioDeviceList::Enumerate(bool capture) {
  PrepareAlsaOpen();
  std::vector<TAudioDeviceEntry> list;
  list.push_back({"default", "Default device", {}});
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return list;
  for (void** h = hints; *h && list.size() < kMaxDevices; ++h) {
    HintText name(snd_device_name_get_hint(*h, "NAME"));
    HintText desc(snd_device_name_get_hint(*h, "DESC"));
    HintText ioid(snd_device_name_get_hint(*h, "IOID"));
    if (!name) continue;
    if (ioid && std::string_view(ioid.get()) != (capture ? "Input" : "Output")) continue;
    const std::string_view n(name.get());
    if (!IsCard(n)) continue;
    std::string text = desc ? desc.get() : name.get();
    for (char& c : text)
      if (c == '\n') c = ',';
    // Plain PCM names get a converter in front so every supported format and rate can open.
    std::string pcm = n.find(':') == std::string_view::npos ? "plug:" + std::string(n) : std::string(n);
    std::string maker = CardMaker(pcm);
    list.push_back({std::move(pcm), std::move(text), std::move(maker)});
  }
  snd_device_name_free_hint(hints);
  return list;
}

const std::vector<TAudioDeviceEntry>& TAudioDeviceList::WaveDevices(bool capture) {
  static const std::vector<TAudioDeviceEntry> out = Enumerate(false);
  static const std::vector<TAudioDeviceEntry> in = Enumerate(true);
  return capture ? in : out;
}

const std::vector<TAudioDeviceEntry>& TAudioDeviceList::LoopDevices(bool capture) {
  static const auto make = [](bool c) {
    std::vector<TAudioDeviceEntry> list{{"default", "Primary sound device", {}}};
    for (const auto& e : WaveDevices(c))
      if (list.size() < kMaxDevices) list.push_back(e);
    return list;
  };
  static const std::vector<TAudioDeviceEntry> out = make(false);
  static const std::vector<TAudioDeviceEntry> in = make(true);
  return capture ? in : out;
}

std::string TAudioDeviceList::CardMaker(const std::string& pcm) {
  // The card is the first argument after the colon: "CARD=<id>" or a plain id or number.
  const std::size_t colon = pcm.find(':');
  if (colon == std::string::npos) return {};
  std::string card = pcm.substr(colon + 1);
  card = card.substr(0, card.find(','));
  if (card.starts_with("CARD=")) card.erase(0, 5);
  if (card.empty()) return {};
  const int index = snd_card_get_index(card.c_str());
  if (index < 0) return {};
  snd_ctl_t* ctl = nullptr;
  if (snd_ctl_open(&ctl, ("hw:" + std::to_string(index)).c_str(), SND_CTL_NONBLOCK) < 0) return {};
  snd_ctl_card_info_t* info;
  snd_ctl_card_info_alloca(&info);
  std::string maker;
  if (snd_ctl_card_info(ctl, info) >= 0) {
    const std::string driver = snd_ctl_card_info_get_driver(info);
    const std::string longName = snd_ctl_card_info_get_longname(info);
    maker = driver.empty() ? longName : longName.empty() ? driver : driver + ": " + longName;
  }
  snd_ctl_close(ctl);
  return maker;
}

int TAudioDeviceList::ProbeRates(const std::string& pcmName, bool capture,
                                 const std::uint32_t* rates, std::size_t count,
                                 std::vector<bool>& accepted, int boundMs) {
  PrepareAlsaOpen();
  accepted.assign(count, false);
  // A PCM of a sound server (JACK, PulseAudio) that does not answer would hold its open or close
  // for ever: the probe runs on a helper thread, and one not done within the bound accepts no rate.
  struct Answer {
    std::vector<std::uint32_t> rates;
    std::vector<bool> accepted;
    int err = 0;
  };
  auto answer = std::make_shared<Answer>();
  answer->rates.assign(rates, rates + count);
  answer->accepted.assign(count, false);
  const bool answered = RunBounded(
      [answer, pcmName, capture] {
        snd_pcm_t* pcm = nullptr;
        answer->err = snd_pcm_open(&pcm, pcmName.c_str(),
                                   capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (answer->err < 0) return;
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        // One configuration space, asked once per rate: no stream is set up for any of them.
        if (snd_pcm_hw_params_any(pcm, hw) >= 0 &&
            snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
            snd_pcm_hw_params_set_channels(pcm, hw, 2) >= 0) {
          for (std::size_t i = 0; i < answer->rates.size(); ++i)
            answer->accepted[i] = snd_pcm_hw_params_test_rate(pcm, hw, answer->rates[i], 0) == 0;
        }
        snd_pcm_close(pcm);
      },
      std::chrono::milliseconds(boundMs));
  if (!answered) return -ETIMEDOUT;
  if (answer->err < 0) return answer->err;
  accepted = answer->accepted;
  return 0;
}

}  // namespace tarvex
