#pragma once
// The amplifier: scales each channel of its connector by the gain of its level block.

#include "chart/CTemplateComponent.h"
#include "chart/CVolSettings.h"

namespace tarvex {

class CAmplify final : public CTemplateComponent<CVolSettings> {
 public:
  using CTemplateComponent<CVolSettings>::CTemplateComponent;
  void Process() override;
  bool HasBlockLoop() const override { return true; }
  void ProcessBlock(const float* input, float* output, int frames) override;
  // Whatever setting changed, the gain is recomputed from the level block.
  void SettingsChanged(CBaseSettingInfo* info) override;
};

}  // namespace tarvex
