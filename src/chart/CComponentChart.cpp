#include "chart/CComponentChart.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <unordered_map>
#include <utility>

#include "chart/CClockDevice.h"
#include "chart/CGraphFeed.h"
#include "chart/EngineState.h"

namespace tarvex {

namespace {

bool HasAsioHost() { return ClockHost() != nullptr; }

}  // namespace

void StructureChanged() { g_States.m_StructureGeneration.fetch_add(1, std::memory_order_acq_rel); }

// --- series and sub-groups: the walk the processing order is derived from ---

void CComponentSeries::Process() {
  const float* values = m_InValues;
  for (CComponent* c : *m_pItems) values = c->ProcessFrame(values);
  for (int k = 0; k < 2; ++k) {
    CComponentSeries* target = m_pTarget[k];
    const int slot = m_TargetSlot[k];
    if (target == nullptr || slot < 0 || slot > 1) continue;
    target->m_InValues[slot] = values[k];
    target->m_bInputReady[slot] = true;
  }
  m_bDone = true;
}

void CComponentSubGroup::SetSampleRate(int rate) {
  m_Rate.store(rate, std::memory_order_release);
  for (CComponentSeries* s : *m_pSeries)
    for (CComponent* c : *s->m_pItems) c->SetSampleRate(rate);
}

void CComponentSubGroup::Process() {
  bool ranAny = true;
  while (ranAny) {
    ranAny = false;
    for (CComponentSeries* s : *m_pSeries) {
      if (s->m_bDone) continue;
      if ((s->m_pSource[0] != nullptr && !s->m_bInputReady[0]) ||
          (s->m_pSource[1] != nullptr && !s->m_bInputReady[1]))
        continue;
      s->Process();
      ranAny = true;
    }
  }
  bool done = true;
  for (const CComponentSeries* s : *m_pSeries) done = done && s->m_bDone;
  m_bDone = done;
  if (done) {
    for (CComponentSeries* s : *m_pSeries) {
      s->m_bDone = false;
      s->m_bInputReady[0] = s->m_bInputReady[1] = false;
    }
  }
}

// --- groups ---

CComponentGroup::CComponentGroup() : m_ClockMs(static_cast<double>(EngineTickCount())) {}

struct CComponentGroup::BuiltOrder {
  std::vector<Step> order;
  std::vector<CComponent*> components;
  std::vector<BlockStep> blockSteps;
  std::vector<float> blockValues;
  std::vector<float> feedValues;
  std::vector<CComponent*> members;
  bool frameWalkOnly = false;
  std::uint64_t generation = 0;
};

CComponentGroup::~CComponentGroup() {
  // Only this group's record: another group's cut block still waits for its rest.
  CComponentGroup* self = this;
  EngineState().m_pCutGroup.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  delete m_pNextOrder.exchange(nullptr, std::memory_order_acq_rel);
  delete m_pRetiredOrder.exchange(nullptr, std::memory_order_acq_rel);
}

std::int32_t CComponentGroup::Rate() const {
  if (m_pSubGroups->Empty()) return 0;
  return m_pSubGroups->Get(0)->m_Rate.load(std::memory_order_acquire);
}

std::int32_t CComponentGroup::ClockReadyCount() const {
  if (m_pClockCard == nullptr) return -1;
  const CClockDevice* device = m_pClockCard->ClockDevice();
  return device != nullptr ? device->ReadyCount() : -1;
}

bool CComponentGroup::IsDue() {
  if (m_pClockCard != nullptr) {
    const CClockDevice* device = m_pClockCard->ClockDevice();
    if (device == nullptr) return false;
    if (device->IsClaimed()) return false;
    return device->IsRunning() && device->ReadyCount() != 0;
  }
  if (HostRunsCycles()) {
    if (m_bOwnRateOnHost) return m_HostFramesOwed >= 1.0;
    return std::exchange(m_bHostBlockDue, false);
  }
  // Off the host (its last card gone) the group is back on the tick clock, from now: its time
  // moved with the host's buffers, not with the tick clock.
  if (std::exchange(m_bOnHost, false)) {
    m_bOwnRateOnHost = m_bHostBlockDue = false;
    m_HostFramesOwed = 0.0;
    m_ClockMs = static_cast<double>(EngineTickCount());
  }
  return static_cast<double>(EngineTickCount()) - m_ClockMs > -1.0;
}

bool CComponentGroup::HoldsHostCard() const {
  for (const CComponentSubGroup* sg : *m_pSubGroups)
    for (const CComponentSeries* s : *sg->m_pSeries) {
      if (s->m_pItems->Empty()) continue;
      if (s->m_pItems->Get(0)->ServedByHost() || s->m_pItems->Last()->ServedByHost()) return true;
    }
  return false;
}

void CComponentGroup::TakeHostBuffer(bool switched, std::uint32_t size, double hostRate) {
  const auto now = static_cast<double>(EngineTickCount());
  // Onto the host: the group's time goes on from now, as on the tick clock.
  if (!std::exchange(m_bOnHost, true)) m_ClockMs = now;
  const std::int32_t rate = Rate();
  // A group without a rate moves in empty blocks, one per buffer, as a group of the host does;
  // a group a card's own device clocks follows that device.
  m_bOwnRateOnHost = m_pClockCard == nullptr && rate > 0 && hostRate > 0.0 && size != 0 && m_BlockSamples != 0 &&
                     !HoldsHostCard();
  if (!m_bOwnRateOnHost) {
    m_HostFramesOwed = 0.0;
    m_bHostBlockDue = switched && m_pClockCard == nullptr;
    return;
  }
  m_bHostBlockDue = false;
  if (!switched) return;
  // The frames of its own rate up to the tick clock's now: the buffer's time as the system
  // measures it, so that the group keeps real time even where the server's clock drifts or its
  // periods come late. At most kHostCatchUpBuffers buffers' time of them: a group left behind (a
  // server that stalled) catches up over the following buffers, without a burst in one.
  const double due = std::floor((now - m_ClockMs) * rate / 1000.0);
  m_HostFramesOwed = std::clamp(due, 0.0, kHostCatchUpBuffers * size * rate / hostRate);
}

int CComponentGroup::BlockStart() const {
  if (!m_bOwnRateOnHost || !HostRunsCycles()) return 0;
  const auto owed = static_cast<std::uint32_t>(std::min<double>(m_HostFramesOwed, m_BlockSamples));
  return static_cast<int>(m_BlockSamples - owed);
}

void CComponentGroup::ComputeBufferTiming() {
  const auto rate = static_cast<std::uint32_t>(Rate());
  std::int32_t pending = EngineState().m_PendingAsioBufferSize.load(std::memory_order_acquire);
  // A group timed while the host runs takes the host's block: a longer one would read and write
  // past the host's buffers, every period.
  if (pending <= 0 && HostRunsCycles())
    if (const CClockHost* host = ClockHost()) pending = static_cast<std::int32_t>(host->BlockSize());
  // A pending size of 0 (or any non-positive value) counts as none: a block without samples at a
  // running rate would never move the group's clock.
  // A rate below 10 Hz still plays a frame a block: none would leave the group silent for ever.
  m_BlockSamples = pending > 0 ? static_cast<std::uint32_t>(pending) : rate == 0 ? 0u : std::max(1u, rate * 100u / 1000u);
  m_BlockMs = rate != 0 && m_BlockSamples != 0 ? m_BlockSamples * 1000.0 / rate : 100.0;
  if (!HasAsioHost() && rate != 0) {
    const double msPerSample = 1000.0 / rate;
    EngineState().m_MsPerSample.store(msPerSample, std::memory_order_release);
    EngineState().m_StreamBlockMs.store(m_BlockSamples * msPerSample, std::memory_order_release);
  }
}

void CComponentGroup::ProcessBuffer(int from, int to) {
  // A group without a rate, or not yet timed, gets empty 100 ms blocks: its clock must move, or
  // it would stay due for ever.
  if (Rate() == 0 || !(m_BlockMs > 0.0)) m_BlockMs = 100.0;
  const int blockEnd = static_cast<int>(m_BlockSamples);
  if (to > blockEnd) to = blockEnd;
  if (from < 0) from = 0;
  if (from > to) from = to;
  // The clocks move by the frames actually processed, so a block processed in two parts (cut for
  // a timed change) moves them by one block in all.
  const double duration =
      m_BlockSamples != 0 ? m_BlockMs * (to - from) / m_BlockSamples : m_BlockMs;
  if (!HasAsioHost()) {
    m_StreamMs += duration;
    EngineState().m_StreamClockMs.store(m_StreamMs, std::memory_order_release);
    EngineState().m_FrameTimeMs.store(m_StreamMs, std::memory_order_release);
  }
  m_ClockMs += duration;
  if (m_bOwnRateOnHost) m_HostFramesOwed = std::max(0.0, m_HostFramesOwed - (to - from));
  if (from == to) return;

  // Outside the low-latency host's mode the thread that runs the frames also applies the changes
  // and builds the order here; the callback runs the order it took up, the new one coming next.
  if (m_OrderGeneration != g_States.m_StructureGeneration.load(std::memory_order_acquire) && !HostRunsCycles())
    RebuildOrder();
  const CComponentSubGroup* analysedSubGroup = EngineState().m_pAnalysedSubGroup.load(std::memory_order_acquire);
  const bool feed = EngineState().m_pAnalysed.load(std::memory_order_acquire) != nullptr &&
                    analysedSubGroup != nullptr &&
                    m_pSubGroups->IndexOf(analysedSubGroup) >= 0;
  RunOrder(to - from, feed);
}

void CComponentGroup::ProcessSample() {
  if (m_OrderGeneration != g_States.m_StructureGeneration.load(std::memory_order_acquire) && !HostRunsCycles())
    RebuildOrder();
  RunOrder(1, false);
}

namespace {
// What a component held out of the frames passes on.
constexpr float kHeldOutFrame[CComponent::kMaxValues] = {};
// Whether the frames leave the component out: it is the one held out, or of the sub-group held out.
bool IsHeldOut(const CComponent* c, const CComponent* heldOut, const std::atomic<std::int32_t>* heldOutRate) {
  return c == heldOut || (heldOutRate != nullptr && c->m_pRate == heldOutRate);
}
// One frame of a held-out component: its ramps step on, and it passes on silence.
const float* HeldOutFrame(CComponent& c) {
  if (!c.m_pGradMods->Empty()) c.StepHeldOutGradMods();
  return kHeldOutFrame;
}
}  // namespace

void CComponentGroup::SwapOrder(BuiltOrder& built) {
  m_Order.swap(built.order);
  m_Components.swap(built.components);
  m_BlockSteps.swap(built.blockSteps);
  m_BlockValues.swap(built.blockValues);
  m_FeedValues.swap(built.feedValues);
  std::swap(m_bFrameWalkOnly, built.frameWalkOnly);
  std::swap(m_OrderGeneration, built.generation);
  // An input frame may lie in a component just deleted; until a frame sets it again (a series
  // left out of the order never does), every component reads silence.
  for (CComponent* c : built.members) c->m_In.Silence();
  built.members.clear();
}

void CComponentGroup::RebuildOrder() {
  std::unique_ptr<BuiltOrder> built = BuildOrder();
  // An order published and not yet taken up is for an older structure.
  delete m_pNextOrder.exchange(nullptr, std::memory_order_acq_rel);
  SwapOrder(*built);
  m_BuiltGeneration = m_OrderGeneration;
}

void CComponentGroup::PublishOrder() {
  if (m_BuiltGeneration == g_States.m_StructureGeneration.load(std::memory_order_acquire)) return;
  std::unique_ptr<BuiltOrder> built = BuildOrder();
  m_BuiltGeneration = built->generation;
  delete m_pNextOrder.exchange(built.release(), std::memory_order_acq_rel);
}

void CComponentGroup::TakePublishedOrder() {
  if (m_pRetiredOrder.load(std::memory_order_acquire) != nullptr) return;
  BuiltOrder* const next = m_pNextOrder.exchange(nullptr, std::memory_order_acq_rel);
  if (next == nullptr) return;
  SwapOrder(*next);
  m_pRetiredOrder.store(next, std::memory_order_release);
}

void CComponentGroup::FreeRetiredOrder() {
  delete m_pRetiredOrder.exchange(nullptr, std::memory_order_acq_rel);
}

void SetBlockWalkFrames(int frames) {
  EngineState().m_BlockWalkFrames.store(std::clamp(frames, 0, kMaxBlockFrames), std::memory_order_relaxed);
}

int BlockWalkFrames() { return EngineState().m_BlockWalkFrames.load(std::memory_order_relaxed); }

void CComponentGroup::RunOrder(int frames, bool feed) {
  const int blockFrames = EngineState().m_BlockWalkFrames.load(std::memory_order_relaxed);
  int analysed = -1;
  bool analyseOutput = false;
  if (feed) {
    // The analysis point and its side change only while changes apply, between two buffers.
    const CComponent* point = EngineState().m_pAnalysed.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < m_Components.size(); ++i)
      if (m_Components[i] == point) analysed = static_cast<int>(i);
    if (point != nullptr) analyseOutput = point->m_bAnalyseOutput.load(std::memory_order_relaxed);
  }
  // A point outside the order is fed its standing values frame by frame; a component held out
  // of the frames is passed over by the frame walk.
  const CComponent* heldOut = EngineState().m_pHeldOut.load(std::memory_order_acquire);
  const std::atomic<std::int32_t>* heldOutRate = EngineState().m_pHeldOutRate.load(std::memory_order_acquire);
  const bool passOver = heldOut != nullptr || heldOutRate != nullptr;
  if (blockFrames <= 0 || m_bFrameWalkOnly || (feed && analysed < 0) || passOver) {
    if (passOver)
      RunFrames<true>(frames, feed, heldOut, heldOutRate);
    else
      RunFrames<false>(frames, feed, nullptr, nullptr);
    return;
  }
  for (int done = 0; done < frames;) {
    const int n = std::min(blockFrames, frames - done);
    RunBlock(n, analysed, analyseOutput);
    done += n;
  }
}

// The frames run in one loop here rather than one call per frame: the walk's set-up and its
// exception frame are paid once per block.
template <bool kPassOver>
void CComponentGroup::RunFrames(int frames, bool feed, const CComponent* heldOut,
                                const std::atomic<std::int32_t>* heldOutRate) {
  const Step* const first = m_Order.data();
  const Step* const last = first + m_Order.size();
  CComponent* const* const components = m_Components.data();
  int j = 0;
  try {
    for (int i = 0; i < frames; ++i) {
      for (const Step* step = first; step != last; ++step) {
        const float* values = step->series->m_InValues;
        for (j = step->first; j < step->end; ++j)
          values = kPassOver && IsHeldOut(components[j], heldOut, heldOutRate) ? HeldOutFrame(*components[j])
                                                                                : components[j]->ProcessFrame(values);
        if (step->target[0] != nullptr) *step->target[0] = values[0];
        if (step->target[1] != nullptr) *step->target[1] = values[1];
      }
      if (feed) FeedGraphs();
    }
  } catch (const std::exception& e) {
    // The frame ends here; the component keeps the reason for its editor window.
    if (j < static_cast<int>(m_Components.size())) m_Components[j]->SetErrorText(e.what());
    throw;
  }
}

namespace {
// Whether the block walk runs the component's own block loop over the block: it has one, and no
// gradual record runs on it (a record steps after every frame).
bool OwnLoopRuns(const CComponent& c) { return c.HasBlockLoop() && c.m_pGradMods->Empty(); }
}  // namespace

void CComponentGroup::RunBlock(int frames, int analysed, bool analyseOutput) {
  CComponent* const* const components = m_Components.data();
  const auto steps = static_cast<int>(m_Order.size());
  float* const feedValues = m_FeedValues.data();
  const auto values = static_cast<std::size_t>(2 * frames);
  int j = 0;
  try {
    for (int s = 0; s < steps; ++s) {
      const Step& step = m_Order[static_cast<std::size_t>(s)];
      const BlockStep& plan = m_BlockSteps[static_cast<std::size_t>(s)];
      float* const block = plan.block;
      // A slot no earlier step writes holds its value for the whole block.
      for (int k = 0; k < 2; ++k) {
        if (plan.fed[k]) continue;
        const float v = step.series->m_InValues[k];
        for (int i = 0; i < frames; ++i) block[2 * i + k] = v;
      }
      for (j = step.first; j < step.end;) {
        const int runFirst = j;
        if (j == analysed && !analyseOutput) std::copy_n(block, values, feedValues);
        if (OwnLoopRuns(*components[j])) {
          components[j]->ProcessBlock(block, block, frames);
          ++j;
        } else {
          // The run of components without a loop of their own (or stepping a running record
          // after every frame) goes frame by frame through them all, as the frame walk; it ends
          // at the analysis point, whose values the displays are fed.
          int runEnd = j + 1;
          while (runEnd < step.end && runEnd != analysed && !OwnLoopRuns(*components[runEnd]))
            ++runEnd;
          if (j == analysed) runEnd = j + 1;
          for (int i = 0; i < frames; ++i) {
            const float* out = block + 2 * i;
            for (j = runFirst; j < runEnd; ++j) out = components[j]->ProcessFrame(out);
            const float second = out[1];
            block[2 * i] = out[0];
            block[2 * i + 1] = second;
          }
          j = runEnd;
        }
        if (j - 1 == analysed && analyseOutput) std::copy_n(block, values, feedValues);
      }
      for (int k = 0; k < 2; ++k) {
        if (float* const target = plan.target[k])
          for (int i = 0; i < frames; ++i) target[2 * i] = block[2 * i + k];
        // The target's slot ends the block holding the last frame's value, as after the frame
        // walk (a later frame walk, or a series outside the order, reads it there).
        if (step.target[k] != nullptr) *step.target[k] = block[2 * (frames - 1) + k];
      }
    }
  } catch (const std::exception& e) {
    if (j < static_cast<int>(m_Components.size())) m_Components[j]->SetErrorText(e.what());
    throw;
  }
  if (analysed < 0) return;
  CGraphFeed* const scope = EngineState().m_pScopeFeed.load(std::memory_order_acquire);
  CGraphFeed* const spec = EngineState().m_pSpecFeed.load(std::memory_order_acquire);
  for (int i = 0; i < frames; ++i) {
    if (scope != nullptr) scope->PutFrame(feedValues[2 * i], feedValues[2 * i + 1]);
    if (spec != nullptr) spec->PutFrame(feedValues[2 * i], feedValues[2 * i + 1]);
  }
}

void CComponentGroup::PlanBlockWalk(BuiltOrder& built) {
  const std::vector<Step>& order = built.order;
  const std::size_t steps = order.size();
  const std::size_t blockValues = 2 * static_cast<std::size_t>(kMaxBlockFrames);
  built.blockValues.assign(std::max<std::size_t>(steps, 1) * blockValues, 0.0f);
  built.feedValues.assign(blockValues, 0.0f);
  built.blockSteps.assign(steps, BlockStep{nullptr, {false, false}, {nullptr, nullptr}});
  built.frameWalkOnly = false;
  std::vector<BlockStep>& plan = built.blockSteps;
  for (std::size_t s = 0; s < steps; ++s) plan[s].block = built.blockValues.data() + s * blockValues;
  auto stepOf = [&order](const CComponentSeries* series) {
    for (std::size_t t = 0; t < order.size(); ++t)
      if (order[t].series == series) return static_cast<std::ptrdiff_t>(t);
    return std::ptrdiff_t{-1};
  };
  for (std::size_t s = 0; s < steps; ++s) {
    const Step& step = order[s];
    for (int k = 0; k < 2; ++k) {
      if (step.target[k] == nullptr) continue;
      const std::ptrdiff_t t = stepOf(step.series->m_pTarget[k]);
      if (t < 0) continue;  // never runs: only the slot's last value is kept
      if (static_cast<std::size_t>(t) <= s) {
        built.frameWalkOnly = true;
        continue;
      }
      const int slot = step.series->m_TargetSlot[k];
      plan[s].target[k] = plan[static_cast<std::size_t>(t)].block + slot;
      plan[static_cast<std::size_t>(t)].fed[slot] = true;
    }
  }
  // Two cards of one direction take turns at the same frame position of the host, frame by frame.
  int cards[2] = {0, 0};
  for (const CComponent* c : built.components)
    if (const int direction = c->CardDirection(); direction >= 0)
      if (++cards[direction] > 1) built.frameWalkOnly = true;
}

// Derives the order in which the frame walk runs the series: sub-groups in list order, each
// repeated pass running the series whose sourced inputs have been delivered, and the sub-groups
// visited again until all are done. Series that can never run (a cyclic or inconsistent link)
// are left out, so a frame always ends. The walk's flags are kept here, not in the series, which
// the frames may be running meanwhile.
std::unique_ptr<CComponentGroup::BuiltOrder> CComponentGroup::BuildOrder() const {
  auto built = std::make_unique<BuiltOrder>();
  built->generation = g_States.m_StructureGeneration.load(std::memory_order_acquire);
  struct WalkFlags {
    bool done = false;
    bool inputReady[2] = {false, false};
  };
  std::unordered_map<const CComponentSeries*, WalkFlags> flags;
  for (const CComponentSubGroup* sg : *m_pSubGroups)
    for (const CComponentSeries* s : *sg->m_pSeries) {
      flags[s];
      for (CComponent* c : *s->m_pItems) built->members.push_back(c);
    }
  bool allDone = true;
  for (const CComponentSubGroup* sg : *m_pSubGroups) allDone = allDone && sg->m_pSeries->Empty();
  auto ready = [&flags](const CComponentSeries* s) {
    const WalkFlags& f = flags[s];
    return (s->m_pSource[0] == nullptr || f.inputReady[0]) &&
           (s->m_pSource[1] == nullptr || f.inputReady[1]);
  };
  bool progress = true;
  while (progress && !allDone) {
    progress = false;
    allDone = true;
    for (const CComponentSubGroup* sg : *m_pSubGroups) {
      bool ranAny = true;
      while (ranAny) {
        ranAny = false;
        for (CComponentSeries* s : *sg->m_pSeries) {
          if (flags[s].done || !ready(s)) continue;
          Step step{s, static_cast<int>(built->components.size()), 0, {nullptr, nullptr}};
          for (CComponent* c : *s->m_pItems) built->components.push_back(c);
          step.end = static_cast<int>(built->components.size());
          for (int k = 0; k < 2; ++k) {
            CComponentSeries* target = s->m_pTarget[k];
            const int slot = s->m_TargetSlot[k];
            if (target == nullptr || slot < 0 || slot > 1) continue;
            step.target[k] = &target->m_InValues[slot];
            flags[target].inputReady[slot] = true;
          }
          flags[s].done = true;
          built->order.push_back(step);
          ranAny = progress = true;
        }
      }
      for (const CComponentSeries* s : *sg->m_pSeries) allDone = allDone && flags[s].done;
    }
  }
  PlanBlockWalk(*built);
  return built;
}

void CComponentGroup::FeedGraphs() {
  const CComponent* analysed = EngineState().m_pAnalysed.load(std::memory_order_acquire);
  if (analysed == nullptr) return;
  // A point held out of the frames is another thread's meanwhile: the displays get silence.
  const float* values = IsHeldOut(analysed, EngineState().m_pHeldOut.load(std::memory_order_acquire),
                                  EngineState().m_pHeldOutRate.load(std::memory_order_acquire))
                            ? kHeldOutFrame
                        : analysed->m_bAnalyseOutput.load(std::memory_order_relaxed)     ? analysed->m_Out
                                                                                          : analysed->m_In;
  if (CGraphFeed* scope = EngineState().m_pScopeFeed.load(std::memory_order_acquire))
    scope->PutFrame(values[0], values[1]);
  if (CGraphFeed* spec = EngineState().m_pSpecFeed.load(std::memory_order_acquire))
    spec->PutFrame(values[0], values[1]);
}

CComponent* CComponentGroup::FindSoundCard() const {
  auto openCard = [](CComponent* c) -> CComponent* {
    const CClockDevice* device = c->ClockDevice();
    return device != nullptr && device->IsRunning() ? c : nullptr;
  };
  for (CComponentSubGroup* sg : *m_pSubGroups)
    for (CComponentSeries* s : *sg->m_pSeries) {
      if (s->m_pItems->Empty()) continue;
      if (CComponent* card = openCard(s->m_pItems->Get(0))) return card;
      if (CComponent* card = openCard(s->m_pItems->Last())) return card;
    }
  return nullptr;
}

void CComponentGroup::SelectTimingMaster() {
  m_pClockCard = FindSoundCard();
  if (m_pClockCard != nullptr && m_pClockCard->HasError()) m_pClockCard = nullptr;
  if (m_pClockCard != nullptr) {
    CClockDevice* device = m_pClockCard->ClockDevice();
    device->SetClocking(true);
    m_StreamMs = static_cast<double>(device->OpenTime()) - 200.0;
  } else if (!HasAsioHost()) {
    m_StreamMs = static_cast<double>(EngineTickCount()) - 200.0;
  } else {
    return;
  }
  EngineState().m_StreamClockMs.store(m_StreamMs, std::memory_order_release);
}

// --- the chart ---

void CComponentChart::SelectTimingMasters() {
  {
    const CCurrentClockDevices current;
    for (int direction = 0; direction < 2; ++direction)
      if (CClockDevice* device = current[direction]) device->SetClocking(false);
  }
  for (CComponentGroup* g : *m_pGroups) g->SelectTimingMaster();
}

void CComponentChart::ComputeBufferTimings() {
  for (CComponentGroup* g : *m_pGroups) g->ComputeBufferTiming();
}

void CComponentChart::RebuildOrders() {
  for (CComponentGroup* g : *m_pGroups) g->RebuildOrder();
}

void CComponentChart::PublishOrders() {
  for (CComponentGroup* g : *m_pGroups) g->PublishOrder();
}

void CComponentChart::TakePublishedOrders() {
  for (CComponentGroup* g : *m_pGroups) g->TakePublishedOrder();
}

bool CComponentChart::OrdersTaken() const {
  for (const CComponentGroup* g : *m_pGroups)
    if (!g->OrderTaken()) return false;
  return true;
}

void CComponentChart::FreeRetiredOrders() {
  for (CComponentGroup* g : *m_pGroups) g->FreeRetiredOrder();
}

CLocation GetComponentLocation(const CComponentChart& chart, const CComponent* component) {
  CChartIterator<CComponentChart> walk(chart);
  while (!walk.Done()) {
    if (walk.Next() == component) {
      CLocation found = walk.Current();
      found.m_Connector = 0;
      return found;
    }
  }
  return CLocation(CLocation::kNone, 0, 0, 0);
}

}  // namespace tarvex
