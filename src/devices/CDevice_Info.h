#pragma once
// What the sound-card devices of one direction can do, probed once per process: the devices that
// accept at least one of the 103 supported sample rates, with their names and accepted rates,
// so the chart editor can refuse a rate a card cannot run and the card's editor window can list
// the usable devices.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/SettingElementTypes.h"

namespace tarvex {

class CDevice_Info {
 public:
  static constexpr int kDevices = 10;
  static constexpr int kRates = 103;
  static constexpr int kNameSize = 33;
  using RateTable = std::array<std::uint32_t, kRates>;

  virtual ~CDevice_Info() = default;

  // Whether a card with this driver type and device index can run at the rate. Rate 0: false.
  // A device index outside the probed devices means no device: false. Any thread.
  bool IsRateSupported(Driver driverType, int deviceIndex, std::uint32_t rate) const;

  // Devices that accept at least one probed rate.
  std::uint8_t m_DeviceCount = 0;
  // Their device indexes, in probing order.
  std::array<std::uint8_t, kDevices> m_DeviceIds{};
  // Maker identifiers per device index; the platform reports none (0).
  std::array<std::uint32_t, kDevices> m_ManufacturerIds{};
  // Per device index: the card's maker as the platform names it, empty when it names none.
  std::array<std::string, kDevices> m_MakerNames;
  // Per device index: the accepted rates in probing order, the rest 0; null when none.
  std::array<std::unique_ptr<RateTable>, kDevices> m_pRateTables;
  // Per accepted device, in the order of m_DeviceIds: its name.
  std::array<std::array<char, kNameSize>, kDevices> m_Names{};

  // The 103 supported rates in probing order: 11025, 22050, 44100, then 1000 to 100000.
  static const RateTable& ProbeOrder();

  // The rate each running JACK server runs at now, in the low-latency drivers' numbering; the
  // servers are asked (a client opened and closed each), so it answers before any host has
  // probed them. GUI thread, never the audio path.
  static std::vector<std::uint32_t> RunningAsioRates();

 protected:
  explicit CDevice_Info(bool input) : m_bInput(input) {}
  // Probes device indexes 0 to 9: one open of each existing device answers all 103 rates.
  void Probe();
  // Whether device d exists; stores its maker identifier.
  virtual bool QueryCaps(int d);
  virtual std::string GetDeviceName(int d);
  virtual std::string GetMakerName(int d);
  // The accepted rates among ProbeOrder(), from one open of the device.
  virtual std::vector<bool> ProbeRates(int d);

 private:
  const bool m_bInput;
};

class CInputDeviceInfo final : public CDevice_Info {
 public:
  CInputDeviceInfo() : CDevice_Info(true) { Probe(); }
};

class COutputDeviceInfo final : public CDevice_Info {
 public:
  COutputDeviceInfo() : CDevice_Info(false) { Probe(); }
};

// The process-wide probes, made on first use (input first) and kept. Any thread.
const CDevice_Info& InputDeviceInfo();
const CDevice_Info& OutputDeviceInfo();


}  // namespace tarvex
