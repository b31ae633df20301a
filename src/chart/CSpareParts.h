#pragma once
// The levels and list storage a structural step adds to the chart, made beforehand on the thread
// that prepares it so that applying the step allocates nothing.

#include <memory>
#include <vector>

#include "chart/CComponentChart.h"

namespace tarvex {

// Spare group, sub-group and series for the levels the step starts, and larger storage for the
// chart's lists it adds to (TTypedList::MakeRoom, swapped in by TakeRoom, afterwards holding the
// storage they replaced). A part not made beforehand is made on the spot. The thread that
// prepares the step, then the one that applies it.
struct CSpareParts {
  std::unique_ptr<CComponentGroup> m_pGroup;
  std::unique_ptr<CComponentSubGroup> m_pSubGroup;
  std::unique_ptr<CComponentSeries> m_pSeries;
  std::vector<CComponentGroup*> m_GroupRoom;
  std::vector<CComponentSubGroup*> m_SubGroupRoom;
  std::vector<CComponentSeries*> m_SeriesRoom;
  std::vector<CComponent*> m_ItemRoom;

  // Makes the spare level when it is not made yet, and returns it.
  template <typename T>
  static T* Ready(std::unique_ptr<T>& spare) {
    if (!spare) spare = std::make_unique<T>();
    return spare.get();
  }
  // Hands the spare level over to the chart, or a new one when none was made (allocates).
  template <typename T>
  static T* Take(std::unique_ptr<T>& spare) {
    return spare ? spare.release() : new T;
  }
};

}  // namespace tarvex
