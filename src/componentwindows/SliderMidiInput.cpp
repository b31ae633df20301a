#include "componentwindows/SliderMidiInput.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include "componentwindows/TMyTrackBar.h"
#include "devices/CMidiIn.h"

namespace tarvex {

namespace {
std::atomic<bool> s_WakeQueued{false};

// MIDI input thread: queues one call to the GUI thread; messages arriving before it runs only
// update the targets it will read.
void WakeGui() {
  if (s_WakeQueued.exchange(true, std::memory_order_acq_rel)) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    s_WakeQueued.store(false, std::memory_order_release);
    return;
  }
  QMetaObject::invokeMethod(
      app,
      [] {
        // Cleared before the targets are read, so that a message after this point queues again.
        s_WakeQueued.store(false, std::memory_order_release);
        CMidiIn::SetCurrentSlidersToNextPositions();
      },
      Qt::QueuedConnection);
}
}  // namespace

void InstallSliderWake() { CMidiIn::SetSliderWake(&WakeGui); }

CMidiIn* SliderMidiInput() {
  InstallSliderWake();
  CMidiIn* input = CurrentMidiIn.load(std::memory_order_acquire);
  return input != nullptr ? input : new CMidiIn(0);
}

void ReleaseSliderFromMidiInput(TMyTrackBar* slider) {
  CMidiIn* input = CurrentMidiIn.load(std::memory_order_acquire);
  if (input == nullptr) return;
  input->RemoveSlider(slider);
  if (input->SliderCount() == 0 && !input->m_bFeedsPlugIns.load(std::memory_order_acquire)) delete input;
}

}  // namespace tarvex
