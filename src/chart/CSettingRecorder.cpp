#include "chart/CSettingRecorder.h"

#include <algorithm>

#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"

namespace tarvex {

bool CSettingRecorder::RecordSettingChange(const Source& source, bool continued,
                                           std::unique_ptr<CBaseSettingInfo> change) {
  if (!change) return false;
  bool opens = false;
  if (source.slider) {
    if (source.midi) {
      if (m_LastMidiMs != 0 && source.nowMs > m_LastMidiMs)
        m_LongestGapMs = std::max(m_LongestGapMs, source.nowMs - m_LastMidiMs);
      m_LastMidiMs = source.nowMs;
    }
    if (m_LongestGapMs > kMidiGapMs || (m_bPreviousMidi && !source.midi)) {
      EndChangeMerge();
      m_LongestGapMs = 0;
      m_LastMidiMs = source.midi ? source.nowMs : 0;
    }
    opens = !source.singleStep && !HistoryState().m_bMergeWindow;
  } else if (m_bPreviousMidi) {
    EndChangeMerge();
  }
  m_bPreviousMidi = source.midi;
  auto modification = std::make_unique<CModifyComp>(&m_Location, continued ? 1 : 0, 0, 0, false,
                                                    std::move(change));
  const bool recorded = UpdateChangeList(std::move(modification), opens, false);
  if (source.slider) {
    HistoryState().m_bMergeWindow = !source.singleStep;
    HistoryState().m_bSliderChange = true;
  }
  return recorded;
}

bool CSettingRecorder::RecordSampleRateChange(std::int32_t oldRate, std::int32_t newRate,
                                              std::uint8_t kind) {
  return UpdateChangeList(std::make_unique<CModifySRate>(&m_Location, oldRate, newRate, kind, 0),
                          false, false);
}

void CSettingRecorder::SliderReleased() {
  EndChangeMerge();
  m_LongestGapMs = 0;
  m_LastMidiMs = 0;
}

}  // namespace tarvex
