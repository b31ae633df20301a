#pragma once
// The sample-rate rules of the drawn chart's sub-groups: which rates a component and a sub-group
// support, the question about filter levels a rate change resets, and the checks made before a
// rate is chosen by a drop, a connection or an editor window. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "chart/CChange.h"
#include "chart/CompType.h"
#include "chart/SettingElementTypes.h"
#include "mainwindow/CImageChart.h"

class QWidget;

namespace tarvex {

class CCardSettings;

// Modifications built by one edit, recorded together in order.
using CEditChanges = std::vector<std::unique_ptr<CChange>>;

class CRateRules {
 public:
  // Whether a card of one direction (input when input) with this driver type and device index
  // runs at the rate; the process's probed devices unless replaced (tests).
  using DeviceRateTest = std::function<bool(bool input, Driver driver, int device, std::uint32_t rate)>;
  // The rates the running JACK servers run at; asked of the servers unless replaced (tests), and
  // not asked at all while DeviceRateTest replaces the probed devices.
  using ServerRates = std::function<std::vector<std::uint32_t>()>;

  static constexpr const char* kFilterResetText =
      "Filter levels will be reset\nif sample rate is changed.       ";
  static constexpr const char* kFilterResetCaption = "  Change sample rate";
  static constexpr const char* kIncompatibleText =
      "The sample rate of the file you selected\nis not supported by all of the other\ncomponents connected to it.";
  static constexpr const char* kIncompatibleCaption = "Incompatible sample rate";
  // A dropped component that runs none of the rates its sub-group supports.
  static constexpr const char* kNoCommonRateText =
      "No sample rate is supported both by this component\nand by all of the other components\nconnected to it.";
  // Answers of TrySubGroupRate and ConfirmRateChange.
  static constexpr int kGoOn = 1, kCancelled = 2, kUnsupported = 7;

  explicit CRateRules(const CImageChart& chart) : m_Chart(chart) {}

  // Whether the icon, standing in sub-group, runs at the rate (rate 0 always).
  bool ComponentSupportsRate(const TImage* icon, const CImageSubGroup& subGroup, std::uint32_t rate) const;
  // Whether a new component of the type runs at the rate. A new card does when any device of its
  // direction that a driver offers runs it (an ALSA device, a JACK server), since its window can
  // move it there; and at every rate when no driver offers a device: the card then goes on the
  // failed list and its window lets the person choose.
  bool NewComponentSupportsRate(CompType type, std::uint32_t rate) const;
  // Refills the sub-group's supported rates from the first and last icon of every series.
  void ComputeSupportedRates(CImageSubGroup& subGroup) const;
  // Whether every series end but the excepted icon supports the rate.
  bool AllEndsSupportRate(const CImageSubGroup& subGroup, const TImage* except, std::uint32_t rate) const;
  static bool IsSupported(const CImageSubGroup& subGroup, std::uint32_t rate);
  // Asks (when ask) whether the nine-band filters may lose their band levels; on yes, appends
  // the modifications that set every level that is not flat back to 100. kGoOn or kCancelled.
  int ConfirmRateChange(const CImageSubGroup* subGroup, bool ask, CEditChanges& resets) const;
  // kGoOn (resets appended when the sub-group has filters), kCancelled or kUnsupported.
  int TrySubGroupRate(const CImageSubGroup* subGroup, std::uint32_t rate, CEditChanges& resets) const;
  // The rate a new component of the type gets in a sub-group that has none or one the component
  // does not run at: 22050 Hz when both support it, else the first candidate both support;
  // 0 when there is none. A new card takes a rate of its default device when there is one, so
  // that it starts on that device, else one that another device runs.
  std::uint32_t RateForNewComponent(const CImageSubGroup* subGroup, CompType type) const;
  // Puts a new card of the direction (input when input) on the default device when it exists,
  // else on the first driver that offers a device of the direction: another ALSA device, else a
  // running JACK server. The default stays when no driver offers any.
  void ChooseNewCardDevice(bool input, CCardSettings& card) const;
  // The check of a file or rate chosen in an editor window of the icon: fileWindow for the
  // read-file and write-file windows, fileRate the chosen file's rate (0: the name was cleared);
  // otherwise a rate page's choice, refused when the sub-group does not support it. Returns
  // whether the choice is accepted; resets holds the filter resets that go with it.
  bool CheckChosenFileRate(const TImage* icon, bool fileWindow, std::uint32_t fileRate, CEditChanges& resets) const;

  // The location the icon stands at (its connector's), and the sub-group holding it.
  static const CLocation* IconLocation(const TImage* icon);
  CImageSubGroup* SubGroupOf(const TImage* icon) const;
  // Whether a read-file or write-file icon's settings name a file.
  static bool NamesFile(const TImage* icon);

  DeviceRateTest m_DeviceRateTest;
  ServerRates m_ServerRates;

 private:
  bool DeviceSupports(bool input, Driver driver, int device, std::uint32_t rate) const;
  // Whether the device runs any candidate rate.
  bool DeviceOffered(bool input, Driver driver, int device) const;
  // The rates of the running JACK servers (none asked while m_DeviceRateTest replaces the devices).
  std::vector<std::uint32_t> RunningServerRates() const;
  // The candidate rates some device of the direction runs, in candidate order; empty when no
  // driver offers a device.
  std::vector<std::uint32_t> OfferedCardRates(bool input) const;
  // 22050 Hz when the sub-group supports it and runs(22050), else the first such candidate; 0.
  template <typename Runs>
  static std::uint32_t FirstRate(const CImageSubGroup* subGroup, Runs runs);
  const CImageChart& m_Chart;
};

}  // namespace tarvex
