#include "devices/CSoundCard.h"

#include <cstring>
#include <thread>

#include "devices/CDirectSoundDevice.h"
#include "chart/EngineState.h"
#include "devices/CAsioThing.h"
#include "devices/CMME_Device.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

namespace {

// Waits until no CCurrentClockDevices that may have found this card (or its device) in the slots
// is left. Its holders take no lock and never wait, so this ends within their few calls whatever
// the waiting thread holds, whether or not a host runs.
void WaitForSlotReaders() {
  while (Devices().CardSlotReaders.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

}  // namespace

CSoundCard::CSoundCard(int numInputs, int numOutputs, const CCardSettings* settings, bool input)
    : CTemplateComponent<CCardSettings>(numInputs, numOutputs, settings, 1),
      m_bInput(input),
      m_DirectionIndex(input ? kDirInput : kDirOutput) {
  if (m_pSettings) m_Snapshot = Take(*m_pSettings);
  m_bOnAsio.store(m_Snapshot.driverType == Driver::ASIO, std::memory_order_relaxed);
  m_bSwitchedOff.store(m_Snapshot.off, std::memory_order_relaxed);
  m_SeenHostFailures = Devices().HostFailure.count.load(std::memory_order_acquire);
  // A new card starts only after the device of the card deleted before it is gone, unless no GUI
  // deletes it (a process without a window): the wait is bounded.
  for (std::uint32_t waited = 0;
       Devices().ParkedDevice[m_DirectionIndex].load(std::memory_order_acquire) != nullptr && waited < kParkedWaitMs; waited += 10)
    Sleep(10);
  AttachAsio();
}

void CSoundCard::AttachAsio() {
  if (Devices().CardsWithoutDevices.load(std::memory_order_acquire)) return;
  CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire);
  std::unique_ptr<CAsioThing> probe;
  if (!host) {
    probe = std::make_unique<CAsioThing>(true, 0.0f, 0, 0, 0, 0);
    if (!probe->IsInitialised()) return;
    host = probe.get();
  }
  m_pOwnCommon = std::make_unique<CCommonAsioInfo>();
  m_pOwnAsioTable = std::make_unique<CAsioInfoForDisplay>();
  m_pOwnAsioTable->m_pCommon = m_pOwnCommon.get();
  m_pOwnAsioTable->CopyFrom(m_bInput ? host->m_InputNames : host->m_OutputNames);
  m_pOwnAsioTable->m_bChannelSelectionChanged.store(true, std::memory_order_relaxed);
  m_pOwnAsioTable->m_bChannelListChanged.store(true, std::memory_order_relaxed);
  m_bAsioTablePending.store(true, std::memory_order_release);
}

std::uint32_t CSoundCard::AsioMask(const CCardSettings& s) {
  std::uint32_t mask = 0;
  for (int i = 0; i < CCardSettings::kMaskBytes; ++i)
    mask |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(s.m_AsioChannels[i])) << (8 * i);
  return mask;
}

void CSoundCard::CreateAsioHost(float rate, std::uint32_t bufferSize) {
  if (Devices().CardsWithoutDevices.load(std::memory_order_acquire)) return;
  const CCardSettings& s = *m_pSettings;
  const std::uint32_t mask = AsioMask(s);
  auto* host = new CAsioThing(false, rate, bufferSize, s.m_DriverIndex, m_bInput ? mask : 0, m_bInput ? 0 : mask);
  // The heading and the reason a blank line apart, as the refresh shows a host's failure; a
  // refused rate has its message only.
  SetErrorText((host->ErrorText().empty() ? host->Message() : HostText(*host)).c_str());
  // A host that failed never became the process's host: nothing else could reach it to delete it.
  if (Devices().m_pAsioThing.load(std::memory_order_acquire) != host) delete host;
  m_bAsioFailureReported = false;
}

void CSoundCard::StartAsioHost(std::uint32_t bufferSize) {
  CreateAsioHost(static_cast<float>(m_pRate ? m_pRate->load(std::memory_order_acquire) : 0), bufferSize);
  if (CAsioThing* made = Devices().m_pAsioThing.load(std::memory_order_acquire); made && !HasError())
    EngineState().m_PendingAsioBufferSize.store(static_cast<std::int32_t>(made->m_BufferSize.load()), std::memory_order_release);
}

bool CSoundCard::ReleaseAsio() {
  (m_bInput ? Devices().AsioInputInUse : Devices().AsioOutputInUse).store(false, std::memory_order_release);
  return !Devices().AsioInputInUse.load(std::memory_order_acquire) && !Devices().AsioOutputInUse.load(std::memory_order_acquire);
}

CSoundCard::~CSoundCard() {
  CSoundCard* self = this;
  Devices().CurrentCard[m_DirectionIndex].compare_exchange_strong(self, nullptr, std::memory_order_seq_cst);
  // A reader may have found this card before it left the slot (or before another card took it).
  WaitForSlotReaders();
  if (m_Snapshot.driverType == Driver::ASIO || m_bWasAsio) {
    const bool unused = ReleaseAsio();
    if (CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire)) {
      if (unused)
        host->m_bDeleteRequest.store(true, std::memory_order_release);
      else
        host->SetChannelMask(m_bInput, 0);  // the other card keeps the host
    }
  }
  if (TAudioDeviceA_CPP* device = m_pDevice.exchange(nullptr, std::memory_order_acq_rel))
    ParkPendingDeletion(device);
  // A group may be clocked by this card: the engine re-picks before it next asks whether the
  // group is due.
  EngineState().DeviceChanged.store(true, std::memory_order_release);
  WakeEngine();
}

CSoundCard::Snapshot CSoundCard::Take(const CCardSettings& s) {
  Snapshot snap;
  snap.bits = s.m_BitsPerSample;
  snap.channels = s.m_NumChannels;
  snap.driverIndex = s.m_DriverIndex;
  snap.driverType = s.m_DriverType;
  snap.off = s.m_bOff;
  snap.bufferSize = s.m_AsioBufferSize;
  std::memcpy(snap.mask, s.m_AsioChannels, sizeof snap.mask);
  return snap;
}

void CSoundCard::CreateDevice() {
  if (Devices().CardsWithoutDevices.load(std::memory_order_acquire)) return;
  const CCardSettings& s = *m_pSettings;
  const auto rate = static_cast<std::uint32_t>(m_pRate ? m_pRate->load(std::memory_order_acquire) : 0);
  TAudioDeviceA_CPP* device = nullptr;
  if (s.m_DriverType == Driver::MME) {
    if (m_bInput)
      device = new CMME_Input(true, rate, s.m_BitsPerSample, s.m_NumChannels, s.m_bOff, s.m_DriverIndex);
    else
      device = new CMME_Output(false, rate, s.m_BitsPerSample, s.m_NumChannels, s.m_bOff, s.m_DriverIndex);
  } else {
    if (m_bInput)
      device = new CDS_Input(true, rate, s.m_BitsPerSample, s.m_NumChannels, s.m_bOff, s.m_DriverIndex);
    else
      device = new CDS_Output(false, rate, s.m_BitsPerSample, s.m_NumChannels, s.m_bOff, s.m_DriverIndex);
  }
  m_pDevice.store(device, std::memory_order_release);
  Devices().CurrentCard[m_DirectionIndex].store(this, std::memory_order_release);
}

bool CSoundCard::SettingChangeAppliesInCallback(const CBaseSettingInfo* change) const {
  return change != nullptr && change->m_Index >= 0 && change->m_Index < CCardSettings::kLevelSettings;
}

bool CSoundCard::SettingChangeMayBeHeldOut(const CBaseSettingInfo* change) const {
  return change != nullptr && m_pSettings != nullptr;
}

bool CSoundCard::SetUpAppliesInCallback() const {
  // Beside a host the first set-up makes no device (see SettingsChanged): a low-latency card asks
  // the host for channels, an ALSA card keeps to the host. The host stays for the step: only the
  // processing thread, which asks, deletes it.
  return m_pSettings && !m_bSetUp && Devices().m_pAsioThing.load(std::memory_order_acquire) != nullptr;
}

void CSoundCard::SettingsChanged(CBaseSettingInfo*) {
  if (!m_pSettings) return;
  const CCardSettings& s = *m_pSettings;
  m_Level = static_cast<float>(s.m_Vol.GetGain());
  const Snapshot now = Take(s);
  bool claim = false;
  if ((m_bApplyingAll && !m_bSetUp) || now.driverType != m_Snapshot.driverType) {
    m_bSetUp = true;
    // The failure of the driver left behind is not the new one's: the refresh reads the new
    // driver's text once it has opened.
    if (now.driverType != m_Snapshot.driverType) SetErrorText("");
    if (TAudioDeviceA_CPP* old = m_pDevice.exchange(nullptr, std::memory_order_acq_rel)) {
      // Deleted here, on the engine thread: its destructor closes it. Until then no slot may
      // lead the engine to it.
      CSoundCard* self = this;
      Devices().CurrentCard[m_DirectionIndex].compare_exchange_strong(self, nullptr, std::memory_order_seq_cst);
      WaitForSlotReaders();
      // A cycle may have found it through a group's clock card while the card was held out of
      // the frames for this change.
      WaitForCyclesBegun();
      delete old;
      EngineState().DeviceChanged.store(true, std::memory_order_release);
      WakeEngine();
    }
    if (now.driverType == Driver::ASIO) {
      // The low-latency host serves the card; it has no device of its own.
      CSoundCard* self = this;
      Devices().CurrentCard[m_DirectionIndex].compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
      (m_bInput ? Devices().AsioInputInUse : Devices().AsioOutputInUse).store(true, std::memory_order_release);
      if (CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire)) {
        // A host the last card left moments ago (its deletion asked for, not yet done, as when
        // that change is undone or the other card joins in the same pass) is kept: the groups
        // take its block again, and a host that had stopped loads its driver anew.
        if (host->m_bDeleteRequest.exchange(false, std::memory_order_acq_rel)) {
          const bool stopped = !host->IsInitialised() || !Devices().m_bAsioMode.load(std::memory_order_acquire);
          const std::uint32_t block = stopped ? host->Restart() : host->m_BufferSize.load(std::memory_order_acquire);
          EngineState().m_PendingAsioBufferSize.store(static_cast<std::int32_t>(block), std::memory_order_release);
        }
        host->SetChannelMask(m_bInput, AsioMask(s));
      } else if (!now.off) {
        StartAsioHost(static_cast<std::uint32_t>(now.bufferSize));
      }
    } else {
      bool releasedNow = false;
      if (m_bWasAsio && ReleaseAsio()) {
        if (CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire)) {
          host->m_bDeleteRequest.store(true, std::memory_order_release);
          releasedNow = true;
        }
        // The group keeps the host's short blocks otherwise: a device hands over one 100 ms
        // buffer per block, and blocks far shorter than that leave its buffers unread.
        const int rate = m_pRate ? m_pRate->load(std::memory_order_acquire) : 0;
        EngineState().m_PendingAsioBufferSize.store(rate > 0 ? rate * 100 / 1000 : 0, std::memory_order_release);
      }
      // While the other card still uses the host, applying all settings gives this card no device.
      const bool hostKept = m_bApplyingAll && Devices().m_pAsioThing.load(std::memory_order_acquire) && !releasedNow;
      if ((now.driverType == Driver::MME || now.driverType == Driver::DirectSound) && !hostKept) {
        CreateDevice();
        claim = true;
      } else if (now.driverType != Driver::MME && now.driverType != Driver::DirectSound) {
        CSoundCard* self = this;
        Devices().CurrentCard[m_DirectionIndex].compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
      }
    }
  } else if (!(now == m_Snapshot) && now.driverType == Driver::ASIO) {
    UpdateAsio(now);
  } else if (!(now == m_Snapshot)) {
    if (TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire)) {
      device->m_RequestedDeviceIndex.store(now.driverIndex, std::memory_order_release);
      device->m_RequestedChannels.store(now.channels, std::memory_order_release);
      device->m_RequestedBits.store(now.bits, std::memory_order_release);
      device->m_bRequestedOff.store(now.off, std::memory_order_release);
      claim = true;
      // The reopen replaces the old failure: the refresh reads the device's text once it ran.
      SetErrorText("");
    }
  }
  if (claim) {
    TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire);
    if (device && Devices().ClaimedDevice[device->m_Direction].load(std::memory_order_acquire) != device && !device->Claim())
      m_bReopenWanted.store(true, std::memory_order_release);  // the display refresh claims it later
  }
  m_bWasAsio = now.driverType == Driver::ASIO;
  m_bOnAsio.store(m_bWasAsio, std::memory_order_release);
  m_bSwitchedOff.store(now.off, std::memory_order_release);
  m_Snapshot = now;
}

void CSoundCard::UpdateAsio(const Snapshot& now) {
  const CCardSettings& s = *m_pSettings;
  const bool asioMode = Devices().m_bAsioMode.load(std::memory_order_acquire);
  CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire);
  if (!host && !now.off && m_Snapshot.off) {
    // The host was deleted after its failure: switching the card on makes it anew.
    (m_bInput ? Devices().AsioInputInUse : Devices().AsioOutputInUse).store(true, std::memory_order_release);
    StartAsioHost(static_cast<std::uint32_t>(now.bufferSize));
    return;
  }
  if (host && std::memcmp(now.mask, m_Snapshot.mask, sizeof now.mask) != 0) host->SetChannelMask(m_bInput, AsioMask(s));
  if (now.bufferSize != m_Snapshot.bufferSize) {
    // The groups are re-timed with the size the host will run with: a size it does not offer
    // (any but a JACK server's period) would give them blocks of another length than its buffers.
    const auto runs = host ? static_cast<std::int32_t>(host->SetBufferSize(static_cast<std::uint32_t>(now.bufferSize))) : now.bufferSize;
    if (asioMode) EngineState().m_PendingAsioBufferSize.store(runs, std::memory_order_release);
  }
  if (now.driverIndex != m_Snapshot.driverIndex && host && !now.off)
    host->SetDriver(now.driverIndex, static_cast<std::uint32_t>(now.bufferSize));
  if (now.off != m_Snapshot.off && host) {
    if (now.off)
      host->m_bUnloadRequest.store(true, std::memory_order_release);
    else
      EngineState().m_PendingAsioBufferSize.store(static_cast<std::int32_t>(host->Restart()), std::memory_order_release);
  } else if (!asioMode && !now.off && host) {
    host->m_bRebuildRequest.store(true, std::memory_order_release);
  }
  if (host) {
    // A request the processing thread has still to carry out leaves the host's texts to the state
    // before it: the display refresh reads them once the request has run.
    SetErrorText(host->RequestsPending() ? "" : HostText(*host).c_str());
    m_bAsioFailureReported = false;
  }
}

std::string CSoundCard::HostText(const CAsioThing& host) {
  std::string text = host.ErrorText();
  if (!text.empty()) text += "\n\n" + host.Message();
  return text;
}

void CSoundCard::ApplyAllSettings() {
  const bool retry = m_bSetUp;
  CTemplateComponent<CCardSettings>::ApplyAllSettings();
  if (retry && m_pSettings) Retry();
}

void CSoundCard::Retry() {
  const CCardSettings& s = *m_pSettings;
  if (s.m_bOff) return;
  m_bAsioFailureReported = false;
  m_SeenHostFailures = Devices().HostFailure.count.load(std::memory_order_acquire);
  if (s.m_DriverType == Driver::ASIO) {
    if (CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire)) {
      // A host handed back after its failure is kept, and loads its driver anew.
      host->m_bDeleteRequest.store(false, std::memory_order_release);
      host->SetChannelMask(m_bInput, AsioMask(s));
      if (!host->IsInitialised() || !Devices().m_bAsioMode.load(std::memory_order_acquire))
        EngineState().m_PendingAsioBufferSize.store(static_cast<std::int32_t>(host->Restart()), std::memory_order_release);
    } else {
      (m_bInput ? Devices().AsioInputInUse : Devices().AsioOutputInUse).store(true, std::memory_order_release);
      StartAsioHost(static_cast<std::uint32_t>(s.m_AsioBufferSize));
    }
    return;
  }
  // A device that failed to open or whose driver died is reopened by the GUI's idle work. One
  // that runs was passed over as a clock while the card showed an error, now cleared.
  if (TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire)) {
    if (!device->m_bRunning.load(std::memory_order_acquire) || device->DriverFailed())
      m_bReopenWanted.store(true, std::memory_order_release);
    EngineState().DeviceChanged.store(true, std::memory_order_release);
    WakeEngine();
  }
}

void CSoundCard::SetSampleRate(int rate) {
  if (m_bApplyingAll) return;  // the full set-up reads the rate itself
  if (!m_pSettings) return;
  if (m_pSettings->m_DriverType == Driver::ASIO) {
    if (CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire)) {
      if (Devices().m_bAsioMode.load(std::memory_order_acquire) && t_bInHostCallback) {
        host->SetSampleRate(rate);
        EngineState().m_PendingAsioBufferSize.store(static_cast<std::int32_t>(host->m_BufferSize.load()), std::memory_order_release);
      } else {
        // Off the buffer switch (the processing thread applies a handed-over rate change): the
        // rate clears buffers the switch reads, so the next switch applies it instead.
        host->m_PendingRate.store(rate, std::memory_order_release);
        host->m_bRatePending.store(true, std::memory_order_release);
      }
    } else {
      CreateAsioHost(static_cast<float>(rate), 0);
    }
    return;
  }
  if (TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire)) {
    device->m_RequestedRate.store(rate > 0 ? static_cast<std::uint32_t>(rate) : 0, std::memory_order_release);
    if (!device->Claim()) m_bReopenWanted.store(true, std::memory_order_release);
  }
}

namespace {

// Marks the GUI thread as reading the host for the scope (see m_bGuiReadingHost).
struct ReadingHost {
  ReadingHost() { Devices().m_bGuiReadingHost.store(true, std::memory_order_seq_cst); }
  ~ReadingHost() { Devices().m_bGuiReadingHost.store(false, std::memory_order_seq_cst); }
  ReadingHost(const ReadingHost&) = delete;
  ReadingHost& operator=(const ReadingHost&) = delete;
};

}  // namespace

CInfoForDisplay* CSoundCard::GetInfoForDisplay() {
  const ReadingHost reading;
  // Only a card on the low-latency driver reports through the host: one that left it has a
  // device of its own while the host may still serve, or fail for, the other card.
  CAsioThing* host = m_bOnAsio.load(std::memory_order_acquire) ? Devices().m_pAsioThing.load(std::memory_order_seq_cst) : nullptr;
  if (host) {
    // A host whose reset or reload failed (its server died) keeps its texts: they become the
    // card's once no request is outstanding.
    if (!HasError() && !host->RequestsPending()) SetErrorText(HostText(*host).c_str());
    if (HasError()) {
      // The processing thread deletes the host after stopping its driver; until it has, the
      // failure is reported once.
      if (!m_bAsioFailureReported) {
        m_bAsioFailureReported = true;
        EngineState().m_FailedComponents.Add(this);
        if (!host->m_bDeleteRequest.exchange(true, std::memory_order_acq_rel)) {
          // The other card may refresh only after the host is gone: it finds the text here.
          Devices().HostFailure.text = ErrorText();
          Devices().HostFailure.count.fetch_add(1, std::memory_order_acq_rel);
        }
        m_SeenHostFailures = Devices().HostFailure.count.load(std::memory_order_acquire);
      }
      return nullptr;
    }
    CAsioInfoForDisplay& table = m_bInput ? host->m_InputNames : host->m_OutputNames;
    // The host is rewriting its channel list: give it time to finish before the window reads it.
    if (table.m_bChannelListChanged.load(std::memory_order_acquire)) Sleep(300);
    return &table;
  }
  if (m_bAsioTablePending.exchange(false, std::memory_order_acq_rel)) return m_pOwnAsioTable.get();
  TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire);
  // A low-latency card whose host could not be made, or was deleted after its failure, has no
  // host left to report through.
  if (!device && m_bOnAsio.load(std::memory_order_acquire) && !m_bSwitchedOff.load(std::memory_order_acquire) &&
      !m_bAsioFailureReported) {
    if (!HasError() && m_SeenHostFailures != Devices().HostFailure.count.load(std::memory_order_acquire)) SetErrorText(Devices().HostFailure.text.c_str());
    m_SeenHostFailures = Devices().HostFailure.count.load(std::memory_order_acquire);
    if (HasError()) {
      m_bAsioFailureReported = true;
      EngineState().m_FailedComponents.Add(this);
    }
    return nullptr;
  }
  if (device && m_bReopenWanted.load(std::memory_order_acquire) && device->TryClaim()) {
    // The old text goes with the claim; the reopen writes a new one if it fails again.
    m_bReopenWanted.store(false, std::memory_order_release);
    device->ClearOpenError();
  }
  // A device still queued for its reopen keeps the text of the open before, and one switched
  // off has nothing to report.
  if (device && !HasError() && !m_bReopenWanted.load(std::memory_order_acquire) &&
      Devices().ClaimedDevice[device->m_Direction].load(std::memory_order_acquire) != device &&
      !device->m_bRequestedOff.load(std::memory_order_acquire)) {
    SetErrorText(device->OpenError());
    if (HasError()) {
      EngineState().m_FailedComponents.Add(this);
      // A group clocked by a device that died goes over to the engine's own clock.
      EngineState().DeviceChanged.store(true, std::memory_order_release);
      WakeEngine();
    }
  }
  return nullptr;
}

void CSoundCard::ClearInfoForDisplay() {
  const ReadingHost reading;
  if (CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_seq_cst)) {
    CAsioInfoForDisplay& table = m_bInput ? host->m_InputNames : host->m_OutputNames;
    table.m_bBufferInfoChanged.store(false, std::memory_order_release);
    table.m_bChannelSelectionChanged.store(false, std::memory_order_release);
    table.m_bChannelListChanged.store(false, std::memory_order_release);
  }
  if (m_pOwnCommon && !m_bAsioTablePending.load(std::memory_order_acquire)) {
    m_pOwnAsioTable->m_pCommon = nullptr;
    m_pOwnCommon.reset();
    m_pOwnAsioTable->m_bBufferInfoChanged.store(false, std::memory_order_release);
    m_pOwnAsioTable->m_bChannelListChanged.store(false, std::memory_order_release);
  }
}

namespace {

// The low-latency host while the engine's cycles run in its buffer switch, else null.
CAsioThing* RunningHost() {
  if (!Devices().m_bAsioMode.load(std::memory_order_acquire)) return nullptr;
  return Devices().m_pAsioThing.load(std::memory_order_acquire);
}

}  // namespace

void CCardIn::Process() {
  if (TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire)) {
    if (const float* frame = device->ReadFrame()) {
      m_Out[0] = m_Level * frame[0];
      m_Out[1] = m_Level * frame[1];
    } else if (device->DriverFailed()) {
      // The device is gone (its driver or sound server died): silence, not its last frame held.
      m_Out[0] = m_Out[1] = 0.0f;
    }
  } else if (CAsioThing* host = RunningHost()) {
    m_Out[0] = host->ReadInputSample(0) * m_Level;
    m_Out[1] = host->ReadInputSample(1) * m_Level;
  } else if (m_bOnAsio.load(std::memory_order_relaxed)) {
    // A card of the low-latency host while no host runs (its server died, or it failed to
    // load): silence until it runs again.
    m_Out[0] = m_Out[1] = 0.0f;
  }
}

void CCardOut::Process() {
  if (TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire)) {
    device->WriteFrame(m_In[0], m_In[1]);
  } else if (CAsioThing* host = RunningHost()) {
    host->WriteOutputSample(0, m_In[0]);
    host->WriteOutputSample(1, m_In[1]);
  }
}

void DeleteParkedDevices() {
  for (auto& slot : Devices().ParkedDevice) {
    // The whole stack at once: a device parked meanwhile waits for the next call.
    TAudioDeviceA_CPP* device = slot.exchange(nullptr, std::memory_order_acq_rel);
    while (device != nullptr) {
      TAudioDeviceA_CPP* below = device->m_pNextParked.load(std::memory_order_relaxed);
      delete device;
      device = below;
    }
  }
}

namespace {

// Marks the direction as in use by the GUI before it reads the slot, so a device that closes on
// the engine thread meanwhile either is no longer in the slot or waits for the GUI to finish.
template <typename Work>
void WithSlotDevice(std::atomic<TAudioDeviceA_CPP*> (&slots)[2], Work work) {
  for (std::uint32_t d = 0; d < 2; ++d) {
    Devices().GuiUsingDevice[d].store(true, std::memory_order_seq_cst);
    if (TAudioDeviceA_CPP* device = slots[d].load(std::memory_order_seq_cst)) work(*device);
    Devices().GuiUsingDevice[d].store(false, std::memory_order_seq_cst);
  }
}

}  // namespace

void ReopenClaimedDevices() {
  WithSlotDevice(Devices().ClaimedDevice, [](TAudioDeviceA_CPP& device) { device.Reopen(); });
}

void KickDeviceWatchdogs() {
  WithSlotDevice(Devices().OpenDevice, [](TAudioDeviceA_CPP& device) { device.Watchdog(); });
}

CClockDevice* CSoundCard::ClockDevice() const { return m_pDevice.load(std::memory_order_acquire); }

CCurrentClockDevices::CCurrentClockDevices() {
  // Counted before the slots are read (both sequentially consistent, as the card's clearing of
  // its slot and its wait are): a card either is no longer found or waits for this reader.
  Devices().CardSlotReaders.fetch_add(1, std::memory_order_seq_cst);
  for (int d = 0; d < 2; ++d) {
    // The device member, not the virtual ClockDevice(): the card's destructor may be running.
    const CSoundCard* card = Devices().CurrentCard[d].load(std::memory_order_seq_cst);
    m_pDevices[d] = card != nullptr ? card->m_pDevice.load(std::memory_order_acquire) : nullptr;
  }
}

CCurrentClockDevices::~CCurrentClockDevices() { Devices().CardSlotReaders.fetch_sub(1, std::memory_order_release); }

}  // namespace tarvex
