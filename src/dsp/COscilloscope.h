#pragma once
// The oscilloscope's graph: five divisions of a chosen time base, positioned by a trigger on an
// edge or a peak of one channel.

#include "dsp/CGraph.h"

namespace tarvex {

class COscilloscope : public CGraph {
 public:
  // GUI thread. Becomes the oscilloscope's feed for the engine.
  COscilloscope(TDrawControl* panel, TCanvasControl* xBevel, TCanvasControl* yBevel, TCanvasControl* rightBevel,
                const GraphSettings* settings, const TriggerSettings* trigger);
  ~COscilloscope() override;

  // GUI thread: moves the requested trigger level by step within -95 to 95.
  void StepTriggerLevel(bool up, std::int32_t step);
  TriggerSettings RequestedTrigger() const;
  template <class F>
  void ModifyRequestedTrigger(F&& change) {
    std::lock_guard<std::mutex> lock(m_RequestMutex);
    change(m_RequestedTrig);
  }
  const TriggerSettings& ActiveTrigger() const { return m_ActiveTrig; }
  float TriggerThreshold() const { return m_TrigThreshold; }

  float GetLargeCursorStep() override;
  float GetXMaximum() override;
  float GetXStep() override;
  std::string GetUnitText() override;
  bool HasPendingSettings() override;
  void ApplyPendingSettings() override;
  void ComputeXDivisions() override;
  void SampleRateChanged() override;
  std::int32_t GetXMaximumInt() override;
  std::int32_t GetFirstSample() override;
  const float* TakeBlock(int channel, std::int32_t first) override;
  std::int32_t FindTrigger(int channel) override;
  bool GetTriggerEdge() override;
  std::int32_t GetPointCount(std::int32_t n) override;
  void MarkTrigLevel() override;

 private:
  float MsPerDiv() const;

  TriggerSettings m_ActiveTrig;
  std::int32_t m_LastMarkRow = 0;
  TCanvasControl* m_pLastMarkBevel = nullptr;
  TrigPosition m_LastMarkPos = TrigPosition::None;
  TriggerSettings m_RequestedTrig;  // m_RequestMutex
};


}  // namespace tarvex
