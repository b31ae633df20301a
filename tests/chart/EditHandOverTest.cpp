// The engine's created list handed to the GUI thread while the engine applies changes: every
// entry is taken exactly once, and the two threads never touch the list at the same time (run
// under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "chart/CChange.h"
#include "chart/CComponentChart.h"
#include "chart/CTemplateComponent.h"
#include "chart/CVolSettings.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {
namespace {

class Quiet final : public CTemplateComponent<DummySettings> {
 public:
  Quiet() : CTemplateComponent<DummySettings>(1, 1, nullptr, 2) {}
  void Process() override {}
};

// Applying it appends its component to the created list, as an insertion does.
class Creating final : public CChange {
 public:
  explicit Creating(CComponent* component) : CChange(nullptr, 0, 0), m_pComponent(component) {}
  void WriteData(CChartFileWriter&) const override {}
  bool GetRecordBit() const override { return false; }
  void DoChange(bool undo) override {
    if (!undo) m_JustCreated.Add(m_pComponent);
  }
  std::unique_ptr<CChange> Clone() const override { return std::make_unique<Creating>(m_pComponent); }

 private:
  CComponent* m_pComponent;
};

TEST(EditHandOver, EveryCreatedComponentReachesTheGuiOnce) {
  constexpr int kChanges = 200;
  std::vector<std::unique_ptr<Quiet>> components;
  for (int i = 0; i < kChanges; ++i) {
    components.push_back(std::make_unique<Quiet>());
    m_ChangeList.Add(new Creating(components.back().get()));
  }
  m_JustCreated.Reserve(kChanges);
  CComponentChart chart;
  TProcessingThrd engine(true);
  engine.m_pChart = &chart;
  engine.m_SleepMs = 1;
  engine.Resume();

  std::vector<CComponent*> taken;
  // The GUI moves the target on and drains the list as the main timer does, far more often than
  // the timer would (bounded at 20 s: a lost entry must fail the test, not hang it).
  const std::uint64_t start = GetTickCount64();
  for (int target = 0; taken.size() < static_cast<std::size_t>(kChanges) && GetTickCount64() - start < 20000;) {
    if (target < kChanges) m_TargetIndex.store(target++, std::memory_order_release);
    if (HoldEngineChanges())
      while (!m_JustCreated.Empty()) taken.push_back(m_JustCreated.Extract(0));
    ReleaseEngineChanges();
    Sleep(1);
  }
  engine.Suspend();
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kChanges));
  for (int i = 0; i < kChanges; ++i) EXPECT_EQ(taken[i], components[i].get()) << i;
  EXPECT_TRUE(m_JustCreated.Empty());
  // The engine stays parked until its destructor ends it: the list goes while it cannot read it.
  m_ChangeList.Clear();
  m_TargetIndex = -1;
}

}  // namespace
}  // namespace tarvex
