#pragma once
// The MIDI side of an editor window's slider: its controller binding, its MIDI range, and the
// next position that the MIDI input computes from each controller value for the GUI to apply.

#include <atomic>
#include <cstdint>

namespace tarvex {

class CMidiSlider {
 public:
  CMidiSlider() = default;
  CMidiSlider(const CMidiSlider&) = delete;
  CMidiSlider& operator=(const CMidiSlider&) = delete;
  virtual ~CMidiSlider() = default;

  // Computes the next position from a controller value (0 to 127). MIDI input thread.
  void RespondToMidiCC(std::uint8_t value);
  // Hands over a pending target once: true and the target when one waits. GUI thread.
  bool TakeMidiTarget(int& target);
  // Moves the slider to a pending target, if one waits; a slider control moves its thumb and
  // reports the change as MIDI-driven. GUI thread (the idle work).
  virtual void SetToNextPosition();
  // Binds the slider to a controller: status byte (0xB0 + channel) and controller number.
  // GUI thread.
  void SetNextData(const std::uint8_t identity[2]);
  bool Matches(std::uint8_t status, std::uint8_t controller) const {
    return status != 0 && m_Identity[0].load(std::memory_order_acquire) == status &&
           m_Identity[1].load(std::memory_order_acquire) == controller;
  }

  // Written by the GUI thread (the slider's state), read by the MIDI input thread.
  std::atomic<std::uint8_t> m_Identity[2] = {0, 0};
  std::atomic<int> m_MidiMin{0};
  std::atomic<int> m_MidiMax{0};
  std::atomic<int> Position{0};
  std::atomic<bool> m_bVertical{false};
  // Written by the MIDI input thread, read by the GUI thread.
  std::atomic<int> m_MidiTarget{0};
  std::atomic<bool> m_bMidiPending{false};
  std::atomic<std::uint32_t> m_LastCCTick{0};
  std::atomic<std::int32_t> m_LongestCCGap{0};
};

}  // namespace tarvex
