#include "devices/CSoundCard.h"

namespace tarvex {

CSoundCard::CSoundCard(int numInputs, int numOutputs, const CCardSettings* settings, bool input)
    : CTemplateComponent<CCardSettings>(numInputs, numOutputs, settings, 1), m_bInput(input) {}

CSoundCard::~CSoundCard() {
  CSoundCard* self = this;
  CurrentCard[m_bInput ? kDirInput : kDirOutput].compare_exchange_strong(
      self, nullptr, std::memory_order_acq_rel);
  // A group may be clocked by this card: the engine re-picks before it next asks whether the
  // group is due.
  DeviceChanged.store(true, std::memory_order_release);
}

}  // namespace tarvex
