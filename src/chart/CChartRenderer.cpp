#include "chart/CChartRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <utility>
#include <limits>

#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
#include "chart/CComponent.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifySRate.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"

namespace tarvex {

namespace {

// The renderer's clock in milliseconds: set to the next due block's time before each cycle.
std::atomic<std::uint64_t> g_RenderClock{0};
std::uint64_t RenderTicks() { return g_RenderClock.load(std::memory_order_acquire); }

}  // namespace

CChartRenderer::CChartRenderer() : m_pThread(std::make_unique<TProcessingThrd>(true)) {
  g_RenderClock = 0;
  SetEngineTickSource(&RenderTicks);
  m_pThread->m_pChart = &m_Chart;
}

CChartRenderer::~CChartRenderer() {
  m_Chart.m_pGroups->Clear();
  m_JustCreated.Clear();
  m_JustDeleted.Clear();
  m_ServicedComponents.Clear();
  m_FailedComponents.Clear();
  m_pAnalysed = nullptr;
  m_pAnalysedSubGroup = nullptr;
  m_pCutGroup = nullptr;
  m_pThread.reset();
  SetEngineTickSource(nullptr);
}

bool CChartRenderer::Load(const std::string& path, const CTextCoding& coding) {
  CChartFileReader reader(coding);
  if (!reader.Open(path)) {
    m_ErrorText = reader.ErrorText();
    return false;
  }
  std::unique_ptr<CChartFile> file;
  try {
    file = CChartFile::Read(reader);
  } catch (const EChartFileError& e) {
    m_ErrorText = e.what();
    return false;
  }
  // The engine builds the saved chart from the structure's modifications, as it builds any
  // edit; the history stays unplayed, as after a load. A sub-group's rate comes after its
  // components in the file, but a write-file takes its rate once, when its file is created: so
  // each sub-group takes its rate as soon as its first component has made it.
  const auto& changes = file->m_StructureChanges;
  // Rate changes by sub-group, in file order.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::deque<std::size_t>> rates;
  for (std::size_t i = 0; i < changes.size(); ++i)
    if (dynamic_cast<const CModifySRate*>(changes[i].get()) != nullptr)
      rates[{changes[i]->m_Location.m_Group, changes[i]->m_Location.m_SubGroup}].push_back(i);
  std::vector<CChange*> order;
  std::vector<bool> early(changes.size(), false);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (early[i]) continue;
    order.push_back(changes[i].get());
    if (dynamic_cast<const CInsOrDel*>(changes[i].get()) == nullptr) continue;
    auto found = rates.find({changes[i]->m_Location.m_Group, changes[i]->m_Location.m_SubGroup});
    if (found == rates.end()) continue;
    std::deque<std::size_t>& pending = found->second;
    while (!pending.empty() && pending.front() < i) pending.pop_front();
    if (pending.empty()) continue;
    early[pending.front()] = true;
    order.push_back(changes[pending.front()].get());
    pending.pop_front();
  }
  for (CChange* change : order) {
    try {
      change->DoChange(false);
    } catch (const EChangeError& e) {
      m_ErrorText = e.what();
      return false;
    }
  }
  m_pThread->Reset(-1);
  return true;
}

std::uint64_t CChartRenderer::Render(double seconds) {
  const double endMs = seconds * 1000.0;
  std::uint64_t frames = 0;
  auto streamFrames = [&] {
    std::uint64_t sum = 0;
    for (const CComponentGroup* g : *m_Chart.m_pGroups)
      sum += static_cast<std::uint64_t>(std::llround(g->m_StreamMs * g->Rate() / 1000.0));
    return sum;
  };
  const std::uint64_t before = streamFrames();
  for (;;) {
    // The clock jumps to the earliest block still to run.
    double next = std::numeric_limits<double>::infinity();
    for (const CComponentGroup* g : *m_Chart.m_pGroups)
      if (g->m_StreamMs < endMs) next = std::min(next, g->m_ClockMs);
    if (!std::isfinite(next)) break;
    g_RenderClock.store(static_cast<std::uint64_t>(std::max(0.0, std::ceil(next))),
                        std::memory_order_release);
    m_pThread->ProcessCycle();
    for (CComponent* c : m_ServicedComponents) c->Tick(nullptr);
  }
  frames = streamFrames() - before;
  return frames;
}

std::string CChartRenderer::ComponentErrors() const {
  std::string errors = m_pThread->LastCycleError();
  for (CChartIterator<CComponentChart> it(m_Chart); !it.Done();) {
    const CComponent* c = it.Next();
    if (!c->HasError()) continue;
    if (!errors.empty()) errors += "\n";
    errors += c->m_ErrorText;
  }
  return errors;
}

}  // namespace tarvex
