#pragma once
// Modifications and components for the main-window tests: a change that only records, and a
// component that does nothing.

#include <atomic>
#include <memory>

#include "chart/CChange.h"
#include "chart/CTemplateComponent.h"
#include "chart/CVolSettings.h"

namespace tarvex::test {

class TestChange : public CChange {
 public:
  // setting: the change carries a re-execute mark, as a setting change does.
  explicit TestChange(bool setting = false) : CChange(nullptr, 0, 0), m_bSetting(setting) {}
  void WriteData(CChartFileWriter&) const override {}
  bool GetRecordBit() const override { return false; }
  void DoChange(bool) override {}
  std::unique_ptr<CChange> Clone() const override { return std::make_unique<TestChange>(m_bSetting); }
  std::atomic<bool>* ReExecuteMark() override { return m_bSetting ? &m_bMark : nullptr; }

 private:
  bool m_bSetting;
  std::atomic<bool> m_bMark{false};
};

class TestComponent final : public CTemplateComponent<DummySettings> {
 public:
  TestComponent() : CTemplateComponent<DummySettings>(1, 1, nullptr, 2) {}
  void Process() override {}
};

}  // namespace tarvex::test
