#pragma once
// Runs a chart file through the engine offline, as fast as the engine goes: the chart that the
// file's structure section describes is built in an engine of its own, and its groups are
// processed block by block under a clock that jumps to the next block's time instead of
// waiting for it; no device, no window. The chart's read-file and write-file components name the
// files it reads and writes. The file's history stands in the modification list at its saved
// position, as after opening the chart in the workbench; moving the target replays it while the
// chart renders. Used to measure throughput. One renderer at a time per process (it owns the
// process's engine and modification list while it lives); all on the calling thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/CComponentChart.h"
#include "chart/CTextCoding.h"
#include "devices/CEngineOwner.h"

namespace tarvex {

class TProcessingThrd;

class CChartRenderer {
 public:
  CChartRenderer();
  // Empties the modification list, deletes the chart (a write-file component completes its file)
  // and gives the engine's clock back.
  ~CChartRenderer();
  CChartRenderer(const CChartRenderer&) = delete;
  CChartRenderer& operator=(const CChartRenderer&) = delete;

  // Reads the chart file, builds its chart and puts the file's history in the modification list
  // with the engine at the saved position; false, with ErrorText, when the file cannot be read
  // or is refused, or a modification of its structure does not fit.
  bool Load(const std::string& path, const CTextCoding& coding);
  // Processes every group until each has run seconds of stream time, serving the components that
  // need it between blocks as the main window's timer would. Returns the frames processed, summed
  // over the groups.
  std::uint64_t Render(double seconds);
  // The reasons components gave for failing (a missing input file, for instance), one a line.
  std::string ComponentErrors() const;

  const std::string& ErrorText() const { return m_ErrorText; }
  CComponentChart& Chart() { return m_Chart; }
  // The engine that runs the chart on the renderer's clock.
  TProcessingThrd& Engine() { return *m_pThread; }

 private:
  // The devices' state (made here when the program has none) and the engine's and the history's
  // state of this render, in use while the renderer exists. First member: it outlives the thread
  // and the chart.
  CEngineOwner m_State;
  CComponentChart m_Chart;
  std::unique_ptr<TProcessingThrd> m_pThread;
  std::string m_ErrorText;
};

}  // namespace tarvex
