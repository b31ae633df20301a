#pragma once
// Builds component charts for tests and runs them on an injected tick clock: test components
// (a recorder, a frame counter, a ramp source, a thrower) and helpers that place series and link them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "chart/CComponentChart.h"
#include "chart/CTemplateComponent.h"
#include "chart/CVolSettings.h"
#include "chart/EngineState.h"
#include "devices/CSoundCard.h"

namespace tarvex::test {

// The engine's clock while a test runs: milliseconds set by the test.
inline std::atomic<std::uint64_t> g_Now{1000};
inline std::uint64_t TestTicks() { return g_Now.load(); }

// Installs the injected clock for the lifetime of the object.
struct InjectedClock {
  explicit InjectedClock(std::uint64_t start = 1000) {
    g_Now = start;
    SetEngineTickSource(&TestTicks);
  }
  ~InjectedClock() { SetEngineTickSource(nullptr); }
  InjectedClock(const InjectedClock&) = delete;
  InjectedClock& operator=(const InjectedClock&) = delete;
};

// Passes its input through and records it (room reserved up front, so recording never allocates).
class Recorder final : public CTemplateComponent<DummySettings> {
 public:
  explicit Recorder(int channels = 2, std::size_t reserve = 100000)
      : CTemplateComponent<DummySettings>(1, 1, nullptr, channels) {
    m_Frames.reserve(reserve);
  }
  void Process() override {
    m_Out[0] = m_In[0];
    m_Out[1] = m_In[1];
    if (m_Frames.size() < m_Frames.capacity()) m_Frames.push_back({m_In[0], m_In[1]});
  }
  struct Frame {
    float l, r;
  };
  std::vector<Frame> m_Frames;
};

// Passes its input through, counts the frames and keeps the engine's tick at the first: from
// there on the frames are its group's own clock. Written on the thread that runs the frames (a
// driver's, in real time), read by the test.
class FrameCounter final : public CTemplateComponent<DummySettings> {
 public:
  FrameCounter() : CTemplateComponent<DummySettings>(2, 2, nullptr, 1) {}
  void Process() override {
    m_Out[0] = m_In[0];
    m_Out[1] = m_In[1];
    if (m_Frames.load(std::memory_order_relaxed) == 0) m_FirstTick.store(EngineTickCount(), std::memory_order_release);
    m_Frames.fetch_add(1, std::memory_order_release);
  }
  std::atomic<std::uint64_t> m_Frames{0};
  std::atomic<std::uint64_t> m_FirstTick{0};
};

// A source of (n, -n) / scale for frame n.
class RampSource final : public CTemplateComponent<DummySettings> {
 public:
  explicit RampSource(float scale = 1.0f)
      : CTemplateComponent<DummySettings>(0, 2, nullptr, 1), m_Scale(scale) {}
  void Process() override {
    m_Out[0] = static_cast<float>(m_N) / m_Scale;
    m_Out[1] = -static_cast<float>(m_N) / m_Scale;
    ++m_N;
  }
  int m_N = 0;
  float m_Scale;
};

// Raises in Process after a number of good frames.
class Thrower final : public CTemplateComponent<DummySettings> {
 public:
  explicit Thrower(int goodFrames) : CTemplateComponent<DummySettings>(1, 1, nullptr, 2),
                                     m_Left(goodFrames) {}
  void Process() override {
    if (m_Left-- <= 0) throw std::runtime_error("thrower failed");
    m_Out[0] = m_In[0];
  }
  int m_Left;
};

// A sound card over a device the test drives; it reads and writes nothing itself.
class TestCard final : public CSoundCard {
 public:
  // The device stays the test's: the card never reconfigures, parks or deletes it.
  TestCard(bool input, TAudioDeviceA_CPP* device)
      : CSoundCard(input ? 0 : 2, input ? 2 : 0, &Settings(), input) {
    m_pDevice = device;
  }
  ~TestCard() override { m_pDevice = nullptr; }
  void SettingsChanged(CBaseSettingInfo*) override {}
  void Process() override {}

 private:
  static const CCardSettings& Settings() {
    static const CCardSettings s;
    return s;
  }
};

// Appends a group with one sub-group at the rate; returns it.
inline CComponentGroup* AddGroup(CComponentChart& chart, int rate) {
  auto* g = new CComponentGroup;
  chart.m_pGroups->Add(g);
  auto* sg = new CComponentSubGroup;
  sg->m_Rate = rate;
  g->m_pSubGroups->Add(sg);
  return g;
}

// Appends a series holding the components (taking them over) to the sub-group; each component's
// rate points at the sub-group, and its settings are applied, as the inserting change does.
inline CComponentSeries* AddSeries(CComponentSubGroup* sg,
                                   std::vector<std::unique_ptr<CComponent>> comps) {
  auto* s = new CComponentSeries;
  for (auto& c : comps) {
    c->m_pRate = &sg->m_Rate;
    c->ApplyAllSettings();
    s->m_OutChannels = c->m_OutChannels;
    s->m_pItems->Add(c.release());
  }
  sg->m_pSeries->Add(s);
  StructureChanged();
  return s;
}

template <typename... C>
std::vector<std::unique_ptr<CComponent>> Comps(std::unique_ptr<C>... c) {
  std::vector<std::unique_ptr<CComponent>> v;
  (v.push_back(std::move(c)), ...);
  return v;
}

// Output `out` of `from` feeds input slot `slot` of `to`.
inline void Link(CComponentSeries* from, int out, CComponentSeries* to, int slot) {
  from->m_pTarget[out] = to;
  from->m_TargetSlot[out] = slot;
  to->m_pSource[slot] = from;
  to->m_SourceSlot[slot] = out;
  StructureChanged();
}

}  // namespace tarvex::test
