#pragma once
// Settings of the nine-band filter (band levels and filter length) and the empty settings of the
// band-pass filter.

#include <memory>

#include "chart/CSettings.h"

namespace tarvex {

class CFilterSettings : public CTemplateSettings<CFilterSettings> {
 public:
  static constexpr int kBands = 9;
  CFilterSettings();

  // The change record that sets all nine band levels to 100 (flat) in one step, the current
  // levels kept to undo it; what a new sample rate does to the bands.
  std::unique_ptr<CBaseSettingInfo> BandResetRecord() const;

  char m_NumberOfBands = 9;
  unsigned char m_BandLevels[kBands] = {};
  unsigned char m_FilterLength = 33;  // taps: 33, or 65 for a sharp roll-off
  unsigned char m_Sharpness = 50;
  bool m_bLogScale = false;
  char m_LogMin = -60;
};

class CBPF_Settings : public CTemplateSettings<CBPF_Settings> {};

}  // namespace tarvex
