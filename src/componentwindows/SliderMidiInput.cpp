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
// The GUI thread's wake-up for the sliders, one per program: the MIDI input's thread calls a
// plain function. The counter is an eventfd the GUI's event loop watches, -1 before it exists;
// a wake already queued is not queued again.
struct CSliderWakeUp {
  std::atomic<bool> m_Queued{false};
  std::atomic<int> m_Fd{-1};
};
CSliderWakeUp g_WakeUp;

// MIDI input thread (a sound server's real-time thread for JACK ports): one write to the GUI's
// wake-up counter, which neither allocates nor takes a lock; messages arriving before the GUI
// runs only update the targets it will read.
void WakeGui() {
  if (g_WakeUp.m_Queued.exchange(true, std::memory_order_acq_rel)) return;
  const int fd = g_WakeUp.m_Fd.load(std::memory_order_acquire);
  const std::uint64_t one = 1;
  if (fd < 0 || write(fd, &one, sizeof one) != sizeof one) g_WakeUp.m_Queued.store(false, std::memory_order_release);
}

// GUI thread: the counter was written.
void MoveSlidersToTheirTargets(int fd) {
  std::uint64_t count = 0;
  (void)!read(fd, &count, sizeof count);
  // Cleared before the targets are read, so that a message after this point wakes again.
  g_WakeUp.m_Queued.store(false, std::memory_order_release);
  CMidiIn::SetCurrentSlidersToNextPositions();
}
}  // namespace

// GUI thread.
void InstallSliderWake() {
  if (g_WakeUp.m_Fd.load(std::memory_order_acquire) < 0) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] { MoveSlidersToTheirTargets(fd); });
    g_WakeUp.m_Fd.store(fd, std::memory_order_release);
  }
  CMidiIn::SetSliderWake(&WakeGui);
}

CMidiIn* SliderMidiInput() {
  InstallSliderWake();
  CMidiIn* input = CurrentMidiIn.load(std::memory_order_acquire);
  // Opened off this thread: a sound server that answers late never holds the windows.
  return input != nullptr ? input : new CMidiIn(0, CMidiIn::TOpenInBackground{});
}

void ReleaseSliderFromMidiInput(TMyTrackBar* slider) {
  CMidiIn* input = CurrentMidiIn.load(std::memory_order_acquire);
  if (input == nullptr) return;
  input->RemoveSlider(slider);
  if (input->SliderCount() == 0 && !input->m_bFeedsPlugIns.load(std::memory_order_acquire)) delete input;
}

}  // namespace tarvex
