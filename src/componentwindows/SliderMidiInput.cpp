#include "componentwindows/SliderMidiInput.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

#include "componentwindows/TMyTrackBar.h"
#include "devices/CMidiIn.h"

namespace tarvex {

namespace {
// MIDI input thread (a sound server's real-time thread for JACK ports): one write to the GUI's
// wake-up counter (the devices' state keeps it, as the input's thread calls a plain function),
// which neither allocates nor takes a lock; a wake already queued is not queued again, and
// messages arriving before the GUI runs only update the targets it will read.
void WakeGui() {
  CDevicesContext& devices = Devices();
  if (devices.SliderWakeQueued.exchange(true, std::memory_order_acq_rel)) return;
  const int fd = devices.SliderWakeFd.load(std::memory_order_acquire);
  const std::uint64_t one = 1;
  if (fd < 0 || write(fd, &one, sizeof one) != sizeof one) devices.SliderWakeQueued.store(false, std::memory_order_release);
}

// GUI thread: the counter was written.
void MoveSlidersToTheirTargets(int fd) {
  std::uint64_t count = 0;
  (void)!read(fd, &count, sizeof count);
  // Cleared before the targets are read, so that a message after this point wakes again.
  Devices().SliderWakeQueued.store(false, std::memory_order_release);
  CMidiIn::SetSlidersToNextPositions();
}
}  // namespace

// GUI thread.
void InstallSliderWake() {
  CDevicesContext& devices = Devices();
  if (devices.SliderWakeFd.load(std::memory_order_acquire) < 0) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] { MoveSlidersToTheirTargets(fd); });
    devices.SliderWakeFd.store(fd, std::memory_order_release);
  }
  CMidiIn::SetSliderWake(&WakeGui);
}

CMidiIn* SliderMidiInput() {
  InstallSliderWake();
  CMidiIn* input = Devices().CurrentMidiIn.load(std::memory_order_acquire);
  // Opened off this thread: a sound server that answers late never holds the windows.
  return input != nullptr ? input : new CMidiIn(0, CMidiIn::TOpenInBackground{});
}

void ReleaseSliderFromMidiInput(TMyTrackBar* slider) {
  // The input the slider was added to: a plug-in component may have made a newer one current.
  CMidiIn* input = CMidiIn::InputOf(slider);
  if (input == nullptr) return;
  input->RemoveSlider(slider);
  if (input->SliderCount() == 0 && !input->m_bFeedsPlugIns.load(std::memory_order_acquire)) delete input;
}

}  // namespace tarvex
