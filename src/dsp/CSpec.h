#pragma once
// The spectrum's graph: the newest N samples of each channel through a windowed transform,
// drawn from 0 Hz to half the rate on a linear or logarithmic frequency axis.

#include <functional>
#include <memory>
#include <string>

#include "dsp/CFft.h"
#include "dsp/CGraph.h"

namespace tarvex {

class CSpec : public CGraph {
 public:
  // GUI thread. Becomes the spectrum display's feed for the engine.
  CSpec(TDrawControl* panel, TCanvasControl* xBevel, TCanvasControl* yBevel, TCanvasControl* rightBevel,
        const GraphSettings* settings, const WindowType* window);
  ~CSpec() override;

  // GUI thread: log 0 to -120 dB, or linear with a gain of 1.
  void SetYLog(bool log);
  void SetRequestedWindowType(WindowType type) {
    std::lock_guard<std::mutex> lock(m_RequestMutex);
    m_RequestedWindow = type;
  }
  WindowType ActiveWindowType() const { return m_ActiveWindow; }
  std::string XLabelText(std::int32_t k, bool xLog) const;
  std::int32_t XTickStepKHz() const { return m_XTickStep; }
  const CFft* Fft() const { return m_pFft.get(); }
  // Shows a message box (text, caption) for a level label that could not be drawn; the window
  // sets it. Called on the GUI thread while the graph is locked, so it must not wait for the box.
  using TMessageFn = std::function<void(const std::string& text, const std::string& caption)>;
  void SetMessageHandler(TMessageFn show) { m_ShowMessage = std::move(show); }

  float GetLargeCursorStep() override;
  float GetXMaximum() override;
  float GetXStep() override;
  void DrawXAxisLabels(bool draw) override;
  void DrawYAxisLabels(const std::string& text) override;
  std::string GetUnitText() override;
  bool HasPendingSettings() override;
  void ApplyPendingSettings() override;
  void ComputeXDivisions() override;
  void SampleRateChanged() override;
  void BlockLengthChanged() override;
  std::int32_t GetXMaximumInt() override;
  std::int32_t GetFirstSample() override;
  const float* TakeBlock(int channel, std::int32_t first) override;
  std::int32_t GetPointCount(std::int32_t n) override;
  void MarkTrigLevel() override;

 private:
  void MiddleLabel(TCanvas& canvas, int x, int y, const std::string& text);

  std::unique_ptr<CFft> m_pFft;
  WindowType m_ActiveWindow = WindowType::Hanning;
  WindowType m_RequestedWindow = WindowType::Hanning;  // m_RequestMutex
  std::int32_t m_XTickStep = 1;
  TMessageFn m_ShowMessage;
};

}  // namespace tarvex
