#include "devices/CSoundCard.h"

#include <cstring>

#include "devices/CDirectSoundDevice.h"
#include "devices/CMME_Device.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

CSoundCard::CSoundCard(int numInputs, int numOutputs, const CCardSettings* settings, bool input)
    : CTemplateComponent<CCardSettings>(numInputs, numOutputs, settings, 1),
      m_bInput(input),
      m_DirectionIndex(input ? kDirInput : kDirOutput) {
  if (m_pSettings) m_Snapshot = Take(*m_pSettings);
  // A new card starts only after the device of the card deleted before it is gone.
  while (ParkedDevice[m_DirectionIndex].load(std::memory_order_acquire) != nullptr) Sleep(10);
}

CSoundCard::~CSoundCard() {
  CSoundCard* self = this;
  CurrentCard[m_DirectionIndex].compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  if (m_bInput)
    AsioInputInUse.store(false, std::memory_order_release);
  else
    AsioOutputInUse.store(false, std::memory_order_release);
  if (TAudioDeviceA_CPP* device = m_pDevice.exchange(nullptr, std::memory_order_acq_rel))
    ParkedDevice[device->m_Direction].store(device, std::memory_order_release);
  // A group may be clocked by this card: the engine re-picks before it next asks whether the
  // group is due.
  DeviceChanged.store(true, std::memory_order_release);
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
  CurrentCard[m_DirectionIndex].store(this, std::memory_order_release);
}

void CSoundCard::SettingsChanged(CBaseSettingInfo*) {
  if (!m_pSettings) return;
  const CCardSettings& s = *m_pSettings;
  m_Level = static_cast<float>(s.m_Vol.GetGain());
  const Snapshot now = Take(s);
  bool claim = false;
  if ((m_bApplyingAll && !m_bSetUp) || now.driverType != m_Snapshot.driverType) {
    m_bSetUp = true;
    if (TAudioDeviceA_CPP* old = m_pDevice.exchange(nullptr, std::memory_order_acq_rel)) {
      // Deleted here, on the engine thread: its destructor closes it. Until then no slot may
      // lead the engine to it.
      CSoundCard* self = this;
      CurrentCard[m_DirectionIndex].compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
      delete old;
      DeviceChanged.store(true, std::memory_order_release);
    }
    if (now.driverType == Driver::ASIO) {
      // The low-latency host serves the card; it has no device of its own.
      CSoundCard* self = this;
      CurrentCard[m_DirectionIndex].compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
      (m_bInput ? AsioInputInUse : AsioOutputInUse).store(true, std::memory_order_release);
    } else {
      if (m_bWasAsio) (m_bInput ? AsioInputInUse : AsioOutputInUse).store(false, std::memory_order_release);
      if (now.driverType == Driver::MME || now.driverType == Driver::DirectSound) {
        CreateDevice();
        claim = true;
      } else {
        CSoundCard* self = this;
        CurrentCard[m_DirectionIndex].compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
      }
    }
  } else if (!(now == m_Snapshot) && now.driverType != Driver::ASIO) {
    if (TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire)) {
      device->m_RequestedDeviceIndex.store(now.driverIndex, std::memory_order_release);
      device->m_RequestedChannels.store(now.channels, std::memory_order_release);
      device->m_RequestedBits.store(now.bits, std::memory_order_release);
      device->m_bRequestedOff.store(now.off, std::memory_order_release);
      claim = true;
    }
  }
  if (claim) {
    TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire);
    if (device && ClaimedDevice[device->m_Direction].load(std::memory_order_acquire) != device) device->Claim();
  }
  m_bWasAsio = now.driverType == Driver::ASIO;
  m_Snapshot = now;
}

void CSoundCard::SetSampleRate(int rate) {
  if (m_bApplyingAll) return;  // the full set-up reads the rate itself
  if (!m_pSettings || m_pSettings->m_DriverType == Driver::ASIO) return;
  if (TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire)) {
    device->m_RequestedRate.store(rate > 0 ? static_cast<std::uint32_t>(rate) : 0, std::memory_order_release);
    device->Claim();
  }
}

CInfoForDisplay* CSoundCard::GetInfoForDisplay() {
  TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire);
  if (device && !HasError()) {
    SetErrorText(device->OpenError());
    if (HasError()) m_FailedComponents.Add(this);
  }
  return nullptr;
}

void CCardIn::Process() {
  if (TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire)) {
    if (const float* frame = device->ReadFrame()) {
      m_Out[0] = m_Level * frame[0];
      m_Out[1] = m_Level * frame[1];
    }
  }
}

void CCardOut::Process() {
  if (TAudioDeviceA_CPP* device = m_pDevice.load(std::memory_order_acquire)) device->WriteFrame(m_In[0], m_In[1]);
}

void DeleteParkedDevices() {
  for (auto& slot : ParkedDevice)
    if (TAudioDeviceA_CPP* device = slot.load(std::memory_order_acquire)) delete device;  // clears the slot
}

namespace {

// Marks the direction as in use by the GUI before it reads the slot, so a device that closes on
// the engine thread meanwhile either is no longer in the slot or waits for the GUI to finish.
template <typename Work>
void WithSlotDevice(std::atomic<TAudioDeviceA_CPP*> (&slots)[2], Work work) {
  for (std::uint32_t d = 0; d < 2; ++d) {
    GuiUsingDevice[d].store(true, std::memory_order_seq_cst);
    if (TAudioDeviceA_CPP* device = slots[d].load(std::memory_order_seq_cst)) work(*device);
    GuiUsingDevice[d].store(false, std::memory_order_seq_cst);
  }
}

}  // namespace

void ReopenClaimedDevices() {
  WithSlotDevice(ClaimedDevice, [](TAudioDeviceA_CPP& device) { device.Reopen(); });
}

void KickDeviceWatchdogs() {
  WithSlotDevice(OpenDevice, [](TAudioDeviceA_CPP& device) { device.Watchdog(); });
}

}  // namespace tarvex
