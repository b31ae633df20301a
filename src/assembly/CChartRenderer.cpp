#include "assembly/CChartRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
#include "chart/CComponent.h"
#include "chart/CHistory.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "devices/CSoundCard.h"
#include "devices/CWriteFile.h"

namespace tarvex {

namespace {

// The renderer's clock in milliseconds: its state's, set to the next due block's time before each
// cycle.
std::uint64_t RenderTicks() { return EngineState().m_RenderClock.load(std::memory_order_acquire); }

}  // namespace

CChartRenderer::CChartRenderer() : m_pThread(std::make_unique<TProcessingThrd>(true, m_State.Engine(), m_State.History())) {
  m_State.Engine().m_RenderClock = 0;
  // Nothing rendered plays in real time: every frame reaches the file, however slow the disk.
  m_State.Engine().m_bRealTime.store(false, std::memory_order_release);
  SetEngineTickSource(&RenderTicks);
  // No window reopens or deletes devices here: sound cards render as cards without a device.
  Devices().CardsWithoutDevices.store(true, std::memory_order_release);
  // Nor does a window run the write-files' copies: each runs its own where it would wait for it.
  Devices().CopiesWithoutWindow.store(true, std::memory_order_release);
  m_pThread->m_pChart = &m_Chart;
  m_pThread->m_bOpenInPlace = true;
}

CChartRenderer::~CChartRenderer() {
  // The changes first: a ramp still running is detached from its component while it exists.
  ClearHistory();
  m_Chart.m_pGroups->Clear();
  m_pThread.reset();
  SetEngineTickSource(nullptr);
  Devices().CardsWithoutDevices.store(false, std::memory_order_release);
  Devices().CopiesWithoutWindow.store(false, std::memory_order_release);
  // Deleted cards asked the engine to pick its clocks again: not the next engine's business.
  EngineState().DeviceChanged.store(false, std::memory_order_release);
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
  // edit; the history then stands at the saved position, as after opening the chart.
  const std::vector<std::unique_ptr<CChange>> order =
      CChartStructure::OrderForBuilding(std::move(file->m_StructureChanges));
  for (const std::unique_ptr<CChange>& change : order) {
    try {
      change->DoChange(false);
    } catch (const EChangeError& e) {
      m_ErrorText = e.what();
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
    std::lock_guard<std::mutex> chart(HistoryState().m_ChartMutex);
    for (std::unique_ptr<CChange>& change : file->m_LoadedChanges) HistoryState().m_ChangeList.Add(change.release());
    m_pThread->Reset(file->m_SavedIndex);
  }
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
    m_State.Engine().m_RenderClock.store(static_cast<std::uint64_t>(std::max(0.0, std::ceil(next))),
                                         std::memory_order_release);
    m_pThread->ProcessCycle();
    for (CComponent* c : EngineState().m_ServicedComponents) c->Tick(nullptr);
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
    errors += c->ErrorText();
  }
  return errors;
}

}  // namespace tarvex
