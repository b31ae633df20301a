#include "mainwindow/CRateRules.h"

#include <algorithm>

#include "chart/CModifyComp.h"
#include "devices/CAsioThing.h"
#include "devices/CCardSettings.h"
#include "devices/CDevice_Info.h"
#include "devices/CReadFileSettings.h"
#include "devices/CWriteFileSettings.h"
#include "dsp/CFilterSettings.h"
#include "platform/gui/TMessageBox.h"

namespace tarvex {

namespace {
constexpr std::uint32_t kDropRate = 22050;

// The rate of the sub-group as the drawn chart holds it.
std::uint32_t RateOf(const CImageSubGroup& subGroup) {
  return static_cast<std::uint32_t>(subGroup.m_Rate.load(std::memory_order_relaxed));
}
}  // namespace

const CLocation* CRateRules::IconLocation(const TImage* icon) {
  return icon != nullptr && icon->Tag != nullptr ? ConnectorLocation(icon->Tag->m_pConnector) : nullptr;
}

CImageSubGroup* CRateRules::SubGroupOf(const TImage* icon) const { return m_Chart.GetSubGroup(IconLocation(icon)); }

bool CRateRules::NamesFile(const TImage* icon) {
  if (icon == nullptr || icon->Tag == nullptr || !icon->Tag->m_pSettings) return false;
  const CSettings* settings = icon->Tag->m_pSettings.get();
  if (auto* read = dynamic_cast<const CReadFileSettings*>(settings)) return read->m_FileName[0] != 0;
  if (auto* write = dynamic_cast<const CWriteFileSettings*>(settings)) return write->m_FileName[0] != 0;
  return false;
}

bool CRateRules::DeviceSupports(bool input, Driver driver, int device, std::uint32_t rate) const {
  if (m_DeviceRateTest) return m_DeviceRateTest(input, driver, device, rate);
  const CDevice_Info& info = input ? InputDeviceInfo() : OutputDeviceInfo();
  return info.IsRateSupported(driver, device, rate);
}

bool CRateRules::ComponentSupportsRate(const TImage* icon, const CImageSubGroup& subGroup, std::uint32_t rate) const {
  if (rate == 0) return true;
  if (icon == nullptr || icon->Tag == nullptr) return true;
  switch (icon->Tag->m_Type) {
    case kCardIn:
    case kCardOut: {
      auto* card = dynamic_cast<const CCardSettings*>(icon->Tag->m_pSettings.get());
      if (card == nullptr) return false;
      return DeviceSupports(icon->Tag->m_Type == kCardIn, card->m_DriverType, card->m_DriverIndex, rate);
    }
    case kReadFile:
    case kWriteFile:
      // A file fixes its sub-group's rate, which was set from it.
      return !NamesFile(icon) || rate == RateOf(subGroup);
    default:
      return true;
  }
}

std::vector<std::uint32_t> CRateRules::RunningServerRates() const {
  return m_ServerRates ? m_ServerRates() : m_DeviceRateTest ? std::vector<std::uint32_t>() : CDevice_Info::RunningAsioRates();
}

bool CRateRules::DeviceOffered(bool input, Driver driver, int device) const {
  const CRates candidates;
  for (std::uint32_t rate : candidates.Rates())
    if (rate != 0 && DeviceSupports(input, driver, device, rate)) return true;
  return false;
}

void CRateRules::ChooseNewCardDevice(bool input, CCardSettings& card) const {
  if (DeviceOffered(input, card.m_DriverType, card.m_DriverIndex)) return;
  // The polled ALSA devices are the callback-driven ones again: ALSA offers a device or none.
  for (int d = 0; d < CDevice_Info::kDevices; ++d)
    if (DeviceOffered(input, Driver::MME, d)) {
      card.m_DriverType = Driver::MME;
      card.m_DriverIndex = static_cast<std::uint8_t>(d);
      return;
    }
  // The driver list offers the default server alone, as driver 0.
  bool jack = !RunningServerRates().empty();
  for (int d = 0; d < kMaxAsioDrivers && !jack; ++d) jack = DeviceOffered(input, Driver::ASIO, d);
  if (jack) {
    card.m_DriverType = Driver::ASIO;
    card.m_DriverIndex = 0;
  }
}

std::vector<std::uint32_t> CRateRules::OfferedCardRates(bool input) const {
  const std::vector<std::uint32_t> servers = RunningServerRates();
  std::vector<std::uint32_t> offered;
  const CRates candidates;
  for (std::uint32_t rate : candidates.Rates()) {
    if (rate == 0) break;
    // The polled devices are the same ALSA devices as the callback-driven ones.
    bool runs = std::find(servers.begin(), servers.end(), rate) != servers.end();
    for (int d = 0; d < CDevice_Info::kDevices && !runs; ++d) runs = DeviceSupports(input, Driver::MME, d, rate);
    for (int d = 0; d < kMaxAsioDrivers && !runs; ++d) runs = DeviceSupports(input, Driver::ASIO, d, rate);
    if (runs) offered.push_back(rate);
  }
  return offered;
}

bool CRateRules::NewComponentSupportsRate(CompType type, std::uint32_t rate) const {
  if (type != kCardIn && type != kCardOut) return true;
  const std::vector<std::uint32_t> offered = OfferedCardRates(type == kCardIn);
  return offered.empty() || std::find(offered.begin(), offered.end(), rate) != offered.end();
}

bool CRateRules::AllEndsSupportRate(const CImageSubGroup& subGroup, const TImage* except, std::uint32_t rate) const {
  for (const CImageSeries* series : *subGroup.m_pSeries) {
    const int n = series->m_pItems->Count();
    if (n == 0) continue;
    const TImage* first = series->m_pItems->Get(0);
    if (first != except && !ComponentSupportsRate(first, subGroup, rate)) return false;
    if (n > 1) {
      const TImage* last = series->m_pItems->Last();
      if (last != except && !ComponentSupportsRate(last, subGroup, rate)) return false;
    }
  }
  return true;
}

void CRateRules::ComputeSupportedRates(CImageSubGroup& subGroup) const {
  subGroup.m_SupportedRates.fill(0);
  int written = 0;
  for (std::uint32_t candidate : subGroup.m_CandidateRates)
    if (AllEndsSupportRate(subGroup, nullptr, candidate)) subGroup.m_SupportedRates[written++] = candidate;
}

bool CRateRules::IsSupported(const CImageSubGroup& subGroup, std::uint32_t rate) {
  if (rate == 0) return false;
  for (std::uint32_t r : subGroup.m_SupportedRates)
    if (r == rate) return true;
  return false;
}

int CRateRules::ConfirmRateChange(const CImageSubGroup* subGroup, bool ask, CEditChanges& resets) const {
  if (subGroup == nullptr) return kGoOn;
  bool asked = false;
  CEditChanges made;
  for (const TImage* icon : subGroup->m_FilterIcons) {
    auto* filter = icon->Tag != nullptr ? dynamic_cast<const CFilterSettings*>(icon->Tag->m_pSettings.get()) : nullptr;
    const CLocation* at = IconLocation(icon);
    if (filter == nullptr || at == nullptr) continue;
    bool flat = true;
    for (unsigned char level : filter->m_BandLevels) flat = flat && level == 100;
    if (ask && !asked && !flat) {
      asked = true;
      if (MessageBox(nullptr, kFilterResetText, kFilterResetCaption, MB_OKCANCEL | MB_ICONWARNING) != IDOK)
        return kCancelled;
    }
    // The reset is recorded here, not by the filter's editor window, so that it joins the edit
    // that changes the rate (one undo takes both back) whether or not the window is open: one
    // change of all nine band levels per filter.
    if (std::unique_ptr<CBaseSettingInfo> record = filter->BandResetRecord())
      made.push_back(std::make_unique<CModifyComp>(at, 0, 0, 0, false, std::move(record)));
  }
  for (auto& change : made) resets.push_back(std::move(change));
  return kGoOn;
}

int CRateRules::TrySubGroupRate(const CImageSubGroup* subGroup, std::uint32_t rate, CEditChanges& resets) const {
  if (subGroup == nullptr) return kGoOn;
  if (!IsSupported(*subGroup, rate)) return kUnsupported;
  if (subGroup->m_FilterIcons.Count() > 0) return ConfirmRateChange(subGroup, true, resets);
  return kGoOn;
}

template <typename Runs>
std::uint32_t CRateRules::FirstRate(const CImageSubGroup* subGroup, Runs runs) {
  auto fits = [&](std::uint32_t rate) { return (subGroup == nullptr || IsSupported(*subGroup, rate)) && runs(rate); };
  if (fits(kDropRate)) return kDropRate;
  const CRates candidates;
  for (std::uint32_t rate : candidates.Rates())
    if (rate != 0 && fits(rate)) return rate;
  return 0;
}

std::uint32_t CRateRules::RateForNewComponent(const CImageSubGroup* subGroup, CompType type) const {
  if (type == kCardIn || type == kCardOut) {
    const bool input = type == kCardIn;
    CCardSettings defaults;
    ChooseNewCardDevice(input, defaults);
    if (const std::uint32_t rate = FirstRate(subGroup, [&](std::uint32_t r) {
          return DeviceSupports(input, defaults.m_DriverType, defaults.m_DriverIndex, r);
        }))
      return rate;
    const std::vector<std::uint32_t> offered = OfferedCardRates(input);
    if (!offered.empty())
      return FirstRate(subGroup, [&](std::uint32_t r) { return std::find(offered.begin(), offered.end(), r) != offered.end(); });
  }
  return FirstRate(subGroup, [](std::uint32_t) { return true; });
}

bool CRateRules::CheckChosenFileRate(const TImage* icon, bool fileWindow, std::uint32_t fileRate,
                                     CEditChanges& resets) const {
  const CImageSubGroup* subGroup = SubGroupOf(icon);
  if (subGroup == nullptr) return false;
  bool accept = true;
  bool ask = false;
  const bool hasFilters = subGroup->m_FilterIcons.Count() > 0;
  if (fileWindow) {
    if (fileRate != 0) {
      accept = AllEndsSupportRate(*subGroup, icon, fileRate);
      if (!accept) MessageBox(nullptr, kIncompatibleText, kIncompatibleCaption, MB_OK);
      ask = accept && hasFilters;
    } else {
      accept = subGroup->m_RateBoundIcons.Count() == 1 && subGroup->m_RateBoundIcons.Get(0) == icon;
      if (accept) ConfirmRateChange(subGroup, false, resets);
    }
  } else {
    // A rate page offers the supported rates only, but it may have been filled before a
    // component that does not run at the choice joined the sub-group.
    accept = IsSupported(*subGroup, fileRate);
    ask = accept && hasFilters;
  }
  if (accept && ask) return ConfirmRateChange(subGroup, true, resets) == kGoOn;
  return accept;
}

}  // namespace tarvex
