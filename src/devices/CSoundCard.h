#pragma once
// The sound-card component (input or output direction): the part the engine reads, its device.

#include <atomic>

#include "chart/CTemplateComponent.h"
#include "devices/CCardSettings.h"
#include "devices/TAudioDeviceA_CPP.h"

namespace tarvex {

class CSoundCard : public CTemplateComponent<CCardSettings> {
 public:
  // One channel per connector; input tells the direction.
  CSoundCard(int numInputs, int numOutputs, const CCardSettings* settings, bool input);
  // Leaves the current-card slot of its direction and tells the engine to pick clocks again.
  ~CSoundCard() override;

  bool IsInput() const { return m_bInput; }

  // The card's device, or null (no device, or the low-latency host serves the card). Written on
  // the engine thread when the card's settings change; read by the engine and the GUI.
  std::atomic<TAudioDeviceA_CPP*> m_pDevice{nullptr};

 private:
  const bool m_bInput;
};

}  // namespace tarvex
