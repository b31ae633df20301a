#pragma once
// Modifications and components for the main-window tests: a change that only records, and a
// component that does nothing.

#include <memory>

#include "chart/CChange.h"
#include "chart/CTemplateComponent.h"
#include "chart/CVolSettings.h"

namespace tarvex::test {

class TestChange : public CChange {
 public:
  TestChange() : CChange(nullptr, 0, 0) {}
  void WriteData(CChartFileWriter&) const override {}
  bool GetRecordBit() const override { return false; }
  void DoChange(bool) override {}
  std::unique_ptr<CChange> Clone() const override { return std::make_unique<TestChange>(); }
};

class TestComponent final : public CTemplateComponent<DummySettings> {
 public:
  TestComponent() : CTemplateComponent<DummySettings>(1, 1, nullptr, 2) {}
  void Process() override {}
};

}  // namespace tarvex::test
