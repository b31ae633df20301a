#include "devices/CMidiSlider.h"

#include <algorithm>

#include "platform/kernel/Kernel.h"

namespace tarvex {

void CMidiSlider::RespondToMidiCC(std::uint8_t value) {
  // Controller value 127 puts a vertical slider's thumb at its top end, the MIDI minimum.
  const int v = m_bVertical.load(std::memory_order_relaxed) ? 127 - value : value;
  const int lo = m_MidiMin.load(std::memory_order_relaxed);
  const int hi = m_MidiMax.load(std::memory_order_relaxed);
  int target;
  if (v <= 0) {
    target = lo;
  } else if (v >= 127) {
    target = hi;
  } else {
    const float step = static_cast<float>(hi - lo) * (1.0f / 127.0f);
    const float x = static_cast<float>(lo) + static_cast<float>(v) * step;
    target = lo < 0 ? static_cast<int>(x - 0.49999f) : static_cast<int>(x + 0.49999f);
    const int q = step > 2500 ? 500 : step > 500 ? 100 : step > 250 ? 50 : step > 50 ? 10
                  : step > 25 ? 5 : 1;
    const int t = target + q / 2;
    target = t - t % q;
  }
  m_MidiTarget.store(target, std::memory_order_relaxed);
  m_bMidiPending.store(target != Position.load(std::memory_order_relaxed),
                       std::memory_order_release);
  const std::uint32_t now = GetTickCount();
  const auto gap = static_cast<std::int32_t>(now - m_LastCCTick.load(std::memory_order_relaxed));
  if (gap > m_LongestCCGap.load(std::memory_order_relaxed))
    m_LongestCCGap.store(gap, std::memory_order_relaxed);
  m_LastCCTick.store(now, std::memory_order_relaxed);
}

bool CMidiSlider::TakeMidiTarget(int& target) {
  if (!m_bMidiPending.exchange(false, std::memory_order_acq_rel)) return false;
  target = m_MidiTarget.load(std::memory_order_relaxed);
  return true;
}

void CMidiSlider::SetToNextPosition() {
  int target = 0;
  if (TakeMidiTarget(target)) Position.store(target, std::memory_order_relaxed);
}

void CMidiSlider::SetNextData(const std::uint8_t identity[2]) {
  m_Identity[0].store(identity[0], std::memory_order_release);
  m_Identity[1].store(identity[1], std::memory_order_release);
}

}  // namespace tarvex
