#pragma once
// What an editor window does to record a setting change: builds the setting modification for its
// component, opens a merge window for a slider drag or a MIDI-driven run, and closes it when the
// slider is released, when the MIDI messages pause for more than a second, or when a user change
// follows a MIDI-driven one; and records the window's sample-rate choices. One recorder per
// editor window. GUI thread.

#include <cstdint>
#include <memory>

#include "chart/CBaseSettingInfo.h"
#include "chart/CLocation.h"

namespace tarvex {

class CSettingRecorder {
 public:
  // Longest pause between a slider's MIDI messages that keeps one merge window.
  static constexpr std::uint64_t kMidiGapMs = 1000;

  // How a change was made.
  struct Source {
    bool slider = false;      // a slider (else another control)
    bool singleStep = false;  // a slider's single step (a mouse-wheel step): opens no window
    bool midi = false;        // driven by a MIDI controller message
    std::uint64_t nowMs = 0;  // the message's time, for MIDI-driven changes
  };

  explicit CSettingRecorder(const CLocation& location) : m_Location(location) {}

  // Records the change record for the window's component; continued: the next change joins the
  // same edit. False when the history refused it.
  bool RecordSettingChange(const Source& source, bool continued,
                           std::unique_ptr<CBaseSettingInfo> change);
  // Records the user's choice of a sample rate for the window's component's sub-group.
  bool RecordSampleRateChange(std::int32_t oldRate, std::int32_t newRate, std::uint8_t kind);
  // The slider was released (mouse or key up).
  void SliderReleased();

  CLocation m_Location;

 private:
  bool m_bPreviousMidi = false;
  std::uint64_t m_LastMidiMs = 0;
  std::uint64_t m_LongestGapMs = 0;
};

}  // namespace tarvex
