#include "devices/CDevice_Info.h"

#include "devices/CAsioThing.h"

#include <algorithm>
#include <cstring>

#include "platform/asio/CJackAsioDriver.h"
#include "platform/audio/AudioDeviceList.h"

namespace tarvex {

const CDevice_Info::RateTable& CDevice_Info::ProbeOrder() {
  static const RateTable rates = [] {
    RateTable r{};
    r[0] = 11025;
    r[1] = 22050;
    r[2] = 44100;
    for (int i = 0; i < 100; ++i) r[3 + i] = 1000u * static_cast<std::uint32_t>(i + 1);
    return r;
  }();
  return rates;
}

std::vector<std::uint32_t> CDevice_Info::RunningAsioRates() {
  // The driver list offers the default server alone (AsioDriverList).
  std::vector<std::uint32_t> rates;
  if (const std::uint32_t rate = CJackAsioDriver::ServerRate(CJackAsioDriver::DefaultServerName())) rates.push_back(rate);
  return rates;
}

bool CDevice_Info::QueryCaps(int d) {
  m_ManufacturerIds[d] = 0;
  return static_cast<std::size_t>(d) < TAudioDeviceList::WaveDevices(m_bInput).size();
}

std::string CDevice_Info::GetDeviceName(int d) {
  const auto& list = TAudioDeviceList::WaveDevices(m_bInput);
  return static_cast<std::size_t>(d) < list.size() ? list[d].description : std::string();
}

std::string CDevice_Info::GetMakerName(int d) {
  const auto& list = TAudioDeviceList::WaveDevices(m_bInput);
  return static_cast<std::size_t>(d) < list.size() ? list[d].maker : std::string();
}

std::vector<bool> CDevice_Info::ProbeRates(int d) {
  std::vector<bool> ok(kRates, false);
  const auto& list = TAudioDeviceList::WaveDevices(m_bInput);
  if (static_cast<std::size_t>(d) < list.size())
    TAudioDeviceList::ProbeRates(list[d].pcm, m_bInput, ProbeOrder().data(), kRates, ok);
  return ok;
}

void CDevice_Info::Probe() {
  m_DeviceCount = 0;
  for (int d = 0; d < kDevices; ++d) {
    m_pRateTables[d].reset();
    m_MakerNames[d].clear();
    // A device index without a device is skipped without opening anything.
    if (!QueryCaps(d)) continue;
    const std::vector<bool> ok = ProbeRates(d);
    auto table = std::make_unique<RateTable>();
    table->fill(0);
    int n = 0;
    for (int i = 0; i < kRates && i < static_cast<int>(ok.size()); ++i)
      if (ok[i]) (*table)[n++] = ProbeOrder()[i];
    if (n == 0) continue;
    const std::string name = GetDeviceName(d);
    auto& slot = m_Names[m_DeviceCount];
    slot.fill('\0');
    std::memcpy(slot.data(), name.data(), std::min<std::size_t>(name.size(), kNameSize - 1));
    m_DeviceIds[m_DeviceCount++] = static_cast<std::uint8_t>(d);
    m_MakerNames[d] = GetMakerName(d);
    m_pRateTables[d] = std::move(table);
  }
}

bool CDevice_Info::IsRateSupported(Driver driverType, int deviceIndex, std::uint32_t rate) const {
  if (rate == 0) return false;
  const RateTable* table = nullptr;
  switch (driverType) {
    case Driver::None:
      return true;  // no device: nothing limits the rate
    case Driver::ASIO: {
      // The low-latency drivers' rates, as their host probed them.
      if (deviceIndex < 0 || deviceIndex >= kMaxAsioDrivers) return false;
      for (const auto& entry : Devices().RateTables[deviceIndex])
        if (entry.load(std::memory_order_acquire) == rate) return true;
      return false;
    }
    case Driver::MME:
      if (deviceIndex < 0 || deviceIndex >= kDevices) return false;
      table = m_pRateTables[deviceIndex].get();
      break;
    case Driver::DirectSound:
      // Polled device 0 is the default device, polled device k is callback device k - 1.
      if (deviceIndex < 0 || deviceIndex >= kDevices) return false;
      table = m_pRateTables[deviceIndex == 0 ? 0 : deviceIndex - 1].get();
      break;
    default:
      return false;
  }
  return table != nullptr && std::find(table->begin(), table->end(), rate) != table->end();
}

const CDevice_Info& InputDeviceInfo() {
  static const CInputDeviceInfo info;
  return info;
}

const CDevice_Info& OutputDeviceInfo() {
  (void)InputDeviceInfo();  // input first, as at start-up
  static const COutputDeviceInfo info;
  return info;
}

}  // namespace tarvex
