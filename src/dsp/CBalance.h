#pragma once
// The balance: shifts a stereo pair (two one-channel connectors) between left and right.

#include "chart/CTemplateComponent.h"
#include "chart/CVolSettings.h"

namespace tarvex {

class CBalance final : public CTemplateComponent<CSingleSetting> {
 public:
  using CTemplateComponent<CSingleSetting>::CTemplateComponent;
  // Reads "Level" every frame, so a gradual change acts on the next frame. 100 is the centre;
  // the value is not clamped.
  void Process() override;
  bool HasBlockLoop() const override { return true; }
  // Both channels as one pair of doubles, with the frame's operations.
  void ProcessBlock(const float* input, float* output, int frames) override;
};

}  // namespace tarvex
