#include "devices/CMidiIn.h"

#include "chart/EngineState.h"
#include "devices/CMidiSlider.h"
#include "platform/kernel/Kernel.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvex {

// The states of the device's open: ready (opened, or failed, in place); waiting for the helper;
// the helper starting the device it opened; abandoned by the object, which is gone.
struct CMidiIn::TDevice {
  enum : int { kReady, kWaiting, kStarting, kAbandoned };
  midi::TMidiIn m_Input;
  std::atomic<int> m_State{kReady};
};

void CMidiIn::Init() {
  m_pDevice = std::make_shared<TDevice>();
  for (auto& s : m_Ring) s.store(0, std::memory_order_relaxed);
  for (auto& s : m_Sliders) s.store(nullptr, std::memory_order_relaxed);
  // Messages are timed on the engine's clock, which the plug-ins' frame times use as well.
  m_Clock.store(EngineTickCount(), std::memory_order_release);
  std::lock_guard<std::recursive_mutex> lock(m_Devices.CurrentMidiInLock);
  m_Devices.MidiInputs.Add(this);
}

CMidiIn::CMidiIn(int index) : m_Devices(Devices()), m_Serial(m_Devices.NextMidiInSerial.fetch_add(1)) {
  Init();
  if (m_pDevice->m_Input.Open(index, &CMidiIn::MidiInProc, this)) m_pDevice->m_Input.Start();
  m_Devices.CurrentMidiIn.store(this, std::memory_order_release);
}

CMidiIn::CMidiIn(int index, TOpenInBackground)
    : m_Devices(Devices()), m_Serial(m_Devices.NextMidiInSerial.fetch_add(1)) {
  Init();
  m_pDevice->m_State.store(TDevice::kWaiting, std::memory_order_release);
  m_Devices.CurrentMidiIn.store(this, std::memory_order_release);
  try {
    std::thread([device = m_pDevice, self = this, index] {
      // Nothing is delivered before Start, so the object is not reached while it may go.
      const bool opened = device->m_Input.Open(index, &CMidiIn::MidiInProc, self);
      int waiting = TDevice::kWaiting;
      if (!device->m_State.compare_exchange_strong(waiting, TDevice::kStarting, std::memory_order_acq_rel)) {
        device->m_Input.Close();
        return;
      }
      if (opened) {
        self->m_Clock.store(EngineTickCount(), std::memory_order_release);
        device->m_Input.Start();
      }
      device->m_State.store(TDevice::kReady, std::memory_order_release);
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the object exists and receives nothing, as without a device.
    m_pDevice->m_State.store(TDevice::kReady, std::memory_order_release);
  }
}

CMidiIn::~CMidiIn() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_Devices.CurrentMidiInLock);
    CMidiIn* self = this;
    m_Devices.CurrentMidiIn.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    m_Devices.MidiInputs.Remove(this);
  }
  // An open still waiting for its driver is left to its helper, which closes what it opens.
  int waiting = TDevice::kWaiting;
  if (m_pDevice->m_State.compare_exchange_strong(waiting, TDevice::kAbandoned, std::memory_order_acq_rel)) return;
  // The helper is starting the device: a few stores, then it is ready.
  while (m_pDevice->m_State.load(std::memory_order_acquire) == TDevice::kStarting) std::this_thread::yield();
  m_pDevice->m_Input.Stop();
  m_pDevice->m_Input.Close();
}

bool CMidiIn::IsOpen() const {
  return m_pDevice->m_State.load(std::memory_order_acquire) == TDevice::kReady && m_pDevice->m_Input.IsOpen();
}

// Each object has its own connection to the device, so the sliders' input and the plug-ins'
// input both receive every message; the callback delivers to the object that opened it.
void CMidiIn::MidiInProc(void* instance, std::uint32_t message, std::uint32_t timeStamp) {
  if (instance == nullptr || message == 0xFE) return;
  static_cast<CMidiIn*>(instance)->OnData(message, timeStamp);
}

std::uint64_t CMidiIn::Pack(std::uint32_t time, std::uint32_t message) {
  return static_cast<std::uint64_t>(time) | (static_cast<std::uint64_t>(message & 0xFFFFFF) << 32);
}

void CMidiIn::OnData(std::uint32_t message, std::uint32_t timeStamp) {
  // Queue: the time is the stamp itself (milliseconds since the input started), which is the
  // sum of the deltas between messages.
  const std::uint64_t index = m_Claimed.load(std::memory_order_relaxed);
  m_Claimed.store(index + 1, std::memory_order_seq_cst);
  m_Ring[index % kQueueSize].store(Pack(timeStamp, message), std::memory_order_seq_cst);
  m_Written.store(index + 1, std::memory_order_seq_cst);
  m_LastStamp = timeStamp;

  const auto status = static_cast<std::uint8_t>(message);
  const auto data1 = static_cast<std::uint8_t>(message >> 8);
  const auto data2 = static_cast<std::uint8_t>(message >> 16);
  if ((status & 0xF0) == 0xB0) {
    bool learn = true;
    if (m_bLearn.load(std::memory_order_acquire) &&
        m_bLearn.compare_exchange_strong(learn, false, std::memory_order_acq_rel)) {
      m_Learned.store(message & 0xFFFFFF, std::memory_order_release);
    }
  }

  bool moved = false;
  m_WalkSeq.fetch_add(1, std::memory_order_seq_cst);
  for (auto& slot : m_Sliders) {
    CMidiSlider* slider = slot.load(std::memory_order_seq_cst);
    if (slider != nullptr && slider->Matches(status, data1)) {
      slider->RespondToMidiCC(data2);
      moved = true;
    }
  }
  m_WalkSeq.fetch_add(1, std::memory_order_seq_cst);
  if (moved)
    if (TSliderWake wake = m_Devices.SliderWake.load(std::memory_order_acquire)) wake();
}

void CMidiIn::Attach(TCursor& cursor) const {
  if (cursor.m_Serial == m_Serial) return;
  cursor.m_Serial = m_Serial;
  cursor.m_Next = m_Written.load(std::memory_order_acquire);
  cursor.m_Lost = 0;
}

bool CMidiIn::QueueEmpty(const TCursor& cursor) const {
  return cursor.m_Serial != m_Serial || cursor.m_Next >= m_Written.load(std::memory_order_acquire);
}

bool CMidiIn::NextDueEvent(TCursor& cursor, double frameTimeMs, CEventInfo& event) const {
  if (cursor.m_Serial != m_Serial) return false;
  for (;;) {
    const std::uint64_t written = m_Written.load(std::memory_order_seq_cst);
    if (cursor.m_Next >= written) return false;
    if (written - cursor.m_Next > kQueueSize) {
      cursor.m_Lost += written - kQueueSize - cursor.m_Next;
      cursor.m_Next = written - kQueueSize;
    }
    const std::uint64_t slot = m_Ring[cursor.m_Next % kQueueSize].load(std::memory_order_seq_cst);
    // Overwritten while we read it: that message is lost; take the next.
    if (m_Claimed.load(std::memory_order_seq_cst) - cursor.m_Next > kQueueSize) {
      ++cursor.m_Lost;
      ++cursor.m_Next;
      continue;
    }
    const auto time = static_cast<std::uint32_t>(slot);
    if (!(static_cast<double>(m_Clock.load(std::memory_order_acquire)) + time < frameTimeMs)) return false;
    event.m_Delta = time;
    event.m_Message[0] = static_cast<std::uint8_t>(slot >> 32);
    event.m_Message[1] = static_cast<std::uint8_t>(slot >> 40);
    event.m_Message[2] = static_cast<std::uint8_t>(slot >> 48);
    event.m_State = 0;
    ++cursor.m_Next;
    return true;
  }
}

bool CMidiIn::AddSlider(CMidiSlider* slider) {
  for (auto& slot : m_Sliders) {
    if (slot.load(std::memory_order_relaxed) == slider) return true;
  }
  for (auto& slot : m_Sliders) {
    CMidiSlider* empty = nullptr;
    if (slot.compare_exchange_strong(empty, slider, std::memory_order_seq_cst)) return true;
  }
  return false;
}

void CMidiIn::RemoveSlider(CMidiSlider* slider) {
  bool found = false;
  for (auto& slot : m_Sliders) {
    CMidiSlider* s = slider;
    if (slot.compare_exchange_strong(s, nullptr, std::memory_order_seq_cst)) found = true;
  }
  if (!found) return;
  // A walk that began before the removal may still hold the slider: wait for its end.
  const std::uint64_t seq = m_WalkSeq.load(std::memory_order_seq_cst);
  if (seq % 2 == 1)
    while (m_WalkSeq.load(std::memory_order_seq_cst) == seq) std::this_thread::yield();
}

bool CMidiIn::HasSlider(const CMidiSlider* slider) const {
  for (const auto& slot : m_Sliders)
    if (slot.load(std::memory_order_relaxed) == slider) return true;
  return false;
}

int CMidiIn::SliderCount() const {
  int n = 0;
  for (const auto& slot : m_Sliders)
    if (slot.load(std::memory_order_relaxed) != nullptr) ++n;
  return n;
}

void CMidiIn::SetSlidersToNextPositions() {
  CDevicesContext& devices = Devices();
  // The sliders with a target waiting, gathered under the lock; they are moved after it is let
  // go, since a move records a change and waits for the history, whose holder (the engine
  // applying a plug-in's MIDI input switch) may be making or deleting an input under that lock.
  std::vector<CMidiSlider*> due;
  {
    std::lock_guard<std::recursive_mutex> lock(devices.CurrentMidiInLock);
    for (CMidiIn* input : devices.MidiInputs)
      for (auto& slot : input->m_Sliders)
        if (CMidiSlider* slider = slot.load(std::memory_order_acquire))
          if (slider->m_bMidiPending.load(std::memory_order_acquire)) due.push_back(slider);
  }
  for (CMidiSlider* slider : due) {
    // A slider is removed (before its window goes) on this thread only, and an earlier move may
    // have let this thread close a window: move only a slider still bound to a live input.
    if (InputOf(slider) != nullptr) slider->SetToNextPosition();
  }
}

CMidiIn* CMidiIn::InputOf(const CMidiSlider* slider) {
  CDevicesContext& devices = Devices();
  std::lock_guard<std::recursive_mutex> lock(devices.CurrentMidiInLock);
  for (CMidiIn* input : devices.MidiInputs)
    if (input->HasSlider(slider)) return input;
  return nullptr;
}

void CMidiIn::GetLearned(std::uint8_t learned[3]) const {
  const std::uint32_t v = m_Learned.load(std::memory_order_acquire);
  learned[0] = static_cast<std::uint8_t>(v);
  learned[1] = static_cast<std::uint8_t>(v >> 8);
  learned[2] = static_cast<std::uint8_t>(v >> 16);
}

}  // namespace tarvex
