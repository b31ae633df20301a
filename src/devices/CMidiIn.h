#pragma once
// The MIDI input: received messages are time-stamped into a bounded ring that every plug-in
// reads with its own cursor, the first control change is captured for MIDI learn, and each
// slider bound to a message's controller computes its next position on the input's thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/CDevicesContext.h"
#include "devices/CEventInfo.h"
#include "platform/midi/TMidiIn.h"

namespace tarvex {

class CMidiSlider;

class CMidiIn {
 public:
  // Messages kept for the plug-ins; a reader that falls further behind loses the oldest.
  static constexpr std::size_t kQueueSize = 4096;
  // Sliders that can be bound to controllers at once.
  static constexpr int kMaxSliders = 1024;

  // A plug-in's read position in the ring of one input object.
  struct TCursor {
    std::uint64_t m_Serial = 0;  // the input object the position belongs to; 0 = none yet
    std::uint64_t m_Next = 0;    // index of the next message to read
    std::uint64_t m_Lost = 0;    // messages overwritten before this reader took them
  };

  // Opens MIDI input device index (0 is the first) and starts it; without a device (or with a
  // negative index, which reaches no driver) the object exists and receives nothing. Becomes
  // the current input. GUI or processing thread.
  explicit CMidiIn(int index);
  // Opens device index on a helper thread instead, so that the caller never waits for a driver
  // (a JACK server may take seconds to answer): the object is the current input at once and
  // receives nothing until the open answered; one the object outlived is closed by the helper.
  // GUI thread.
  struct TOpenInBackground {};
  CMidiIn(int index, TOpenInBackground);
  CMidiIn(const CMidiIn&) = delete;
  CMidiIn& operator=(const CMidiIn&) = delete;
  ~CMidiIn();

  // The driver callback: every message but active sensing goes to OnData. Input thread.
  static void MidiInProc(void* instance, std::uint32_t message, std::uint32_t timeStamp);
  // Queues the message, captures a learned control change, moves bound sliders. Input thread;
  // no allocation, no lock.
  void OnData(std::uint32_t message, std::uint32_t timeStamp);

  // Points a cursor at the newest message when it belongs to another (or no) input object.
  // Processing thread.
  void Attach(TCursor& cursor) const;
  bool QueueEmpty(const TCursor& cursor) const;
  // The next message for this cursor when it arrived before frameTimeMs (the tick-count time
  // of the frame being processed): true with the event (state 0); false when none is due.
  // Processing thread; no allocation.
  bool NextDueEvent(TCursor& cursor, double frameTimeMs, CEventInfo& event) const;
  // The tick-count time at which the input started (messages are timed from it).
  std::uint64_t StartTick() const { return m_Clock.load(std::memory_order_acquire); }

  // Sliders: added and removed by the GUI thread, walked by the input thread. RemoveSlider
  // returns only when the input thread no longer uses the slider.
  bool AddSlider(CMidiSlider* slider);
  void RemoveSlider(CMidiSlider* slider);
  int SliderCount() const;
  bool HasSlider(const CMidiSlider* slider) const;
  // Called on the input's thread after a controller message moved a bound slider's target, so
  // that the GUI applies it at once rather than at its next timer tick; null: none. Set by the
  // GUI before it binds the first slider.
  using TSliderWake = void (*)();
  static void SetSliderWake(TSliderWake wake) { Devices().SliderWake.store(wake, std::memory_order_release); }
  // Moves every slider of every input that has a target waiting to it, in order, holding no
  // lock while a slider moves (a move records a change). GUI thread (the idle work).
  static void SetSlidersToNextPositions();
  // The input whose list holds the slider, or null: a slider is removed from the input it was
  // added to, which need not be the current one. GUI thread.
  static CMidiIn* InputOf(const CMidiSlider* slider);

  // The learned control change (status, controller, value) once m_bLearn has been cleared.
  void GetLearned(std::uint8_t learned[3]) const;
  // Forgets the learned control change once it has been taken. GUI thread.
  void ClearLearned() { m_Learned.store(0, std::memory_order_release); }

  // False while a background open has not answered, and after one that failed.
  bool IsOpen() const;

  std::atomic<bool> m_bLearn{false};
  std::atomic<bool> m_bFeedsPlugIns{false};

 private:
  static std::uint64_t Pack(std::uint32_t time, std::uint32_t message);
  void Init();

  // The devices' state the input belongs to (current when it was made), which outlives it.
  CDevicesContext& m_Devices;
  // The driver's connection, shared with the helper of a background open, which owns it once
  // the object gave up waiting for it.
  struct TDevice;
  std::shared_ptr<TDevice> m_pDevice;
  std::atomic<std::uint64_t> m_Clock{0};
  std::uint32_t m_LastStamp = 0;  // input thread only
  std::uint64_t m_Serial;
  std::atomic<std::uint32_t> m_Learned{0};
  // The ring: m_Claimed moves before a slot is written and m_Written after, so a reader can
  // tell a slot that was overwritten while it read it.
  std::atomic<std::uint64_t> m_Ring[kQueueSize];
  std::atomic<std::uint64_t> m_Claimed{0};
  std::atomic<std::uint64_t> m_Written{0};
  std::atomic<CMidiSlider*> m_Sliders[kMaxSliders];
  // Odd while the input thread walks the sliders.
  std::atomic<std::uint64_t> m_WalkSeq{0};
};

}  // namespace tarvex
