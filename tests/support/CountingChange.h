#pragma once
// A change that counts its applications (+1) and undoings (-1) in a counter of the test's.

#include <atomic>
#include <memory>

#include "chart/CChange.h"

namespace tarvex::test {

class Counting final : public CChange {
 public:
  explicit Counting(std::atomic<int>& count) : CChange(nullptr, 0, 0), m_Count(count) {}
  void WriteData(CChartFileWriter&) const override {}
  bool GetRecordBit() const override { return false; }
  void DoChange(bool undo) override { m_Count += undo ? -1 : 1; }
  std::unique_ptr<CChange> Clone() const override { return std::make_unique<Counting>(m_Count); }

 private:
  std::atomic<int>& m_Count;
};

}  // namespace tarvex::test
