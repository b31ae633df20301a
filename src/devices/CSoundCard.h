#pragma once
// The sound-card components: CCardIn reads one frame per call from its input device and scales it
// by the card's level; CCardOut writes one frame per call to its output device. CSoundCard turns
// the card settings into a device of the chosen driver kind, reacts to changed settings and
// sample rates by queueing the device for reconfiguration (never opening or closing a driver on
// the engine thread), reports device failures through its error text, and hands its device back
// to the GUI thread for deletion when it dies.

#include <atomic>
#include <cstdint>

#include <memory>
#include <string>

#include "chart/CTemplateComponent.h"
#include "devices/CCardSettings.h"
#include "devices/TAudioDeviceA_CPP.h"

namespace tarvex {

class CAsioInfoForDisplay;
class CAsioThing;
struct CCommonAsioInfo;

class CSoundCard : public CTemplateComponent<CCardSettings> {
 public:
  // One channel per connector; input tells the direction. Waits (10 ms sleeps) while a device of
  // the direction handed back by a deleted card is still to be deleted. Engine thread.
  CSoundCard(int numInputs, int numOutputs, const CCardSettings* settings, bool input);
  // Leaves the current-card slot of its direction, waits until no CCurrentClockDevices that may
  // have found it is left (never on the callback: a lent step's frees run on the processing
  // thread), parks its device for the GUI to delete and tells the engine to pick clocks again.
  // Engine thread.
  ~CSoundCard() override;

  bool IsInput() const { return m_bInput; }
  // The longest wait of a new card for the device a deleted card of its direction handed back.
  static constexpr std::uint32_t kParkedWaitMs = 2000;

  // Only a change of the level block is a short step for the low-latency host's callback: the
  // others may make, delete or queue a device, make the host or ask it for a reload, which the
  // processing thread does between two callbacks.
  bool SettingChangeAppliesInCallback(const CBaseSettingInfo* change) const override;
  // Every change goes with only the card held out of the frames. Beside the host, a change other
  // than the driver type only asks the card's own device (if any) to reopen, which the window does:
  // nothing the callback reads. A card the host serves passes a new channel mask, buffer size,
  // driver index or switch to the host as requests its processing thread carries out in Poll (the
  // driver adds and drops the card's channels while it runs; a new index reloads it, switched off
  // it unloads: its cycles stop then, not during the step), and its bits and channels reach
  // nothing while the host runs. A driver-type change makes or deletes the card's device (a device
  // a cycle may have read through a group's clock is freed only once that cycle is over), or joins
  // or leaves the host: another card keeps the host, the last one asks for its deletion (done
  // later by Poll, the host's cycles ending then) and a card joining takes that back; the first
  // low-latency card makes the host, while no host runs the cycles.
  bool SettingChangeMayBeHeldOut(const CBaseSettingInfo* change) const override;
  int CardDirection() const override { return m_bInput ? 0 : 1; }
  bool ServedByHost() const override { return m_bOnAsio.load(std::memory_order_acquire); }
  // A card beside a host that exists: its set-up makes no device (a low-latency card only asks the
  // host for channels, an ALSA card plays through the host).
  bool SetUpAppliesInCallback() const override;
  // The first application sets the card up; a later one (the failure dialog's "Try again")
  // also retries a device or low-latency host that failed. Engine thread, or the GUI thread
  // with the engine suspended.
  void ApplyAllSettings() override;
  // Compares all settings with those applied last and reconfigures; a device it deletes (the
  // driver changed) is first out of the slots and past their readers. Engine thread.
  void SettingsChanged(CBaseSettingInfo* info) override;
  // A new sample rate for the device (nothing while all settings are being applied). Engine thread.
  void SetSampleRate(int rate) override;
  // Copies a device's open failure into the error text and puts the card on the failed list
  // (once: only while the error text is empty); with the low-latency host, returns the host's
  // channel table of the card's direction (or the card's own table probed at construction, once).
  // GUI thread, every main-timer refresh.
  CInfoForDisplay* GetInfoForDisplay() override;
  // Clears the change bytes of the table shown. GUI thread, after GetInfoForDisplay.
  void ClearInfoForDisplay() override;
  // The card's device (m_pDevice), or null. Engine thread.
  CClockDevice* ClockDevice() const override;

  // The card's "ASIO channels" bytes as a channel mask (little-endian: byte 0 holds channels 0-7).
  static std::uint32_t AsioMask(const CCardSettings& s);

  // The card's device, or null (no device, or the low-latency host serves the card). Written on
  // the engine thread when the card's settings change; read by the engine and the GUI, and
  // without the chart's lock through the slots (CCurrentClockDevices) only.
  std::atomic<TAudioDeviceA_CPP*> m_pDevice{nullptr};

 protected:
  // The settings values compared at each change.
  struct Snapshot {
    std::uint8_t bits = 0, channels = 0, driverIndex = 0;
    Driver driverType = Driver::None;
    bool off = false;
    int bufferSize = 0;
    char mask[CCardSettings::kMaskBytes] = {};
    bool operator==(const Snapshot&) const = default;
  };
  static Snapshot Take(const CCardSettings& s);
  // Makes the device object of the current driver type (closed) and becomes the current card.
  void CreateDevice();
  // Probes the low-latency driver (unless the host exists) and copies its channel table of the
  // card's direction into the card's own table.
  void AttachAsio();
  // Makes the low-latency host for this card's channels; the error text gets the host's texts.
  void CreateAsioHost(float rate, std::uint32_t bufferSize);
  // Makes the host at the rate source's rate; when it runs, the engine takes its buffer size.
  void StartAsioHost(std::uint32_t bufferSize);
  // Clears this direction's in-use flag; true when neither card uses the host any more.
  bool ReleaseAsio();
  // Queues the reopen of a failed device, or reloads (or makes anew) a failed host.
  void Retry();
  // The host's error text, with two line feeds and its message when there is one.
  static std::string HostText(const CAsioThing& host);
  // A changed low-latency value of an ASIO card, passed to the host as requests.
  void UpdateAsio(const Snapshot& now);

  const bool m_bInput;
  const std::uint32_t m_DirectionIndex;
  bool m_bWasAsio = false;
  // The card's driver type is the low-latency one: only then does the refresh report through the
  // host. Written on the engine thread, read by the GUI's refresh.
  std::atomic<bool> m_bOnAsio{false};
  // The card is switched off ("On" set), written and read as m_bOnAsio: the refresh reads these two,
  // never m_Snapshot, which a change held out of the frames rewrites meanwhile.
  std::atomic<bool> m_bSwitchedOff{false};
  bool m_bSetUp = false;
  // The settings applied last. Only the thread applying the card's changes reads or writes it.
  Snapshot m_Snapshot;
  // The channel table probed at construction, shown once (m_bAsioTablePending); its driver
  // information is dropped once shown.
  std::unique_ptr<CAsioInfoForDisplay> m_pOwnAsioTable;
  std::unique_ptr<CCommonAsioInfo> m_pOwnCommon;
  std::atomic<bool> m_bAsioTablePending{false};
  // Set once this card has put the host's failure on the failed list.
  bool m_bAsioFailureReported = false;
  // A retry asked for the device's reopen; the display refresh queues it once the direction's
  // claim slot is free (a wait there could hold the GUI thread the reopen needs).
  std::atomic<bool> m_bReopenWanted{false};
  // The count of host failures this card has seen (GUI thread; see HostFailure).
  std::uint32_t m_SeenHostFailures = 0;
};

class CCardIn final : public CSoundCard {
 public:
  CCardIn(int numInputs, int numOutputs, const CCardSettings* settings, int channels = 1)
      : CSoundCard(numInputs, numOutputs, settings, true) {
    (void)channels;
  }
  // Engine thread; allocates nothing.
  void Process() override;
};

class CCardOut final : public CSoundCard {
 public:
  CCardOut(int numInputs, int numOutputs, const CCardSettings* settings, int channels = 1)
      : CSoundCard(numInputs, numOutputs, settings, false) {
    (void)channels;
  }
  // Engine thread; allocates nothing. The output card applies no level.
  void Process() override;
};

// The GUI thread's part of the device hand-over. Main timer: deletes the devices handed back by
// deleted cards. Idle work: reopens the devices queued for reconfiguration, and kicks the
// watchdog of each direction's open device.
void DeleteParkedDevices();
void ReopenClaimedDevices();
void KickDeviceWatchdogs();

}  // namespace tarvex
