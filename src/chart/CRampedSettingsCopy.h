#pragma once
// Copies of the settings of the chart's components that step a ramp, all taken between two frames,
// so that a reader holding the modification list describes the chart while the low-latency host's
// callback goes on running it: a ramp's frames write those settings, the others stay still while
// the list is held.
//
// Threads: Prepare and the reads are the GUI thread's, holding m_HistoryMutex (ramps start and end
// with it held); Take runs with the chart held (lent to the callback at a cycle's start, or on the
// GUI thread holding m_ChartMutex) while the GUI thread waits for it.

#include <memory>
#include <vector>

namespace tarvex {

class CComponent;
class CComponentChart;
class CSettings;

class CRampedSettingsCopy {
 public:
  // Makes room for a copy of the settings of each component of the chart that steps a ramp (a
  // blank of the same class and shape, made without reading the live values); forgets earlier
  // copies. False when no component steps a ramp.
  bool Prepare(const CComponentChart& chart);
  // Copies each prepared component's live settings into its room. Chart held; allocates nothing.
  void Take() noexcept;
  // The copy of a component's settings, or null when it stepped no ramp when Prepare ran (its
  // live settings are then the ones to read).
  const CSettings* Find(const CComponent* component) const;

 private:
  struct CEntry {
    CComponent* m_pComponent;
    std::unique_ptr<CSettings> m_pCopy;
  };
  std::vector<CEntry> m_Entries;
};

}  // namespace tarvex
