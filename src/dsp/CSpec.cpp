#include "dsp/CSpec.h"

#include <cmath>

#include "dsp/NumberText.h"
#include "platform/draw/TDrawControl.h"

namespace tarvex {

namespace {
constexpr std::int32_t kLogXLabels[8] = {1, 4, 16, 64, 250, 1000, 4000, 16000};
}

CSpec::CSpec(TDrawControl* panel, TCanvasControl* xBevel, TCanvasControl* yBevel, TCanvasControl* rightBevel,
             const GraphSettings* settings, const WindowType* window)
    : CGraph(panel, xBevel, yBevel, rightBevel, settings) {
  m_bShowXText = m_bShowYText = m_bShowTotal = true;
  m_bShowTrigMarker = false;
  m_DBStep = 20;
  m_ZeroLineFraction = 0.0f;
  ModifyRequested([](GraphSettings& s) { s.m_HorzDivisions = 5; });
  if (window) m_RequestedWindow = *window;
  // Until the first window type is applied the active one differs, so the first rebuild creates
  // the transform once a rate is known.
  m_ActiveWindow = static_cast<WindowType>(0);
  EngineState().m_pSpecFeed.store(this, std::memory_order_release);
}

CSpec::~CSpec() {
  // The engine is stopped before a display window goes, so no feed call is in flight here.
  CGraphFeed* self = this;
  EngineState().m_pSpecFeed.compare_exchange_strong(self, nullptr);
}

void CSpec::SetYLog(bool log) {
  std::lock_guard<std::recursive_mutex> graph(m_Mutex);
  ModifyRequested([&](GraphSettings& s) {
    s.m_bInterpolate = false;
    if (log) {
      s.m_bYLog = true;
      s.m_LogMax = 0;
      s.m_LogMin = -120;
    } else {
      s.m_bYLog = false;
      s.m_VertGain = 1.0f;
    }
  });
  if (!log) m_ZoomIndex = 4;
}

float CSpec::GetLargeCursorStep() { return 1000.0f; }
float CSpec::GetXMaximum() { return static_cast<float>(m_Active.m_SampleRate / 2); }
float CSpec::GetXStep() {
  return m_Active.m_BlockLength ? float(m_Active.m_SampleRate) / float(m_Active.m_BlockLength) : 0.0f;
}
std::string CSpec::GetUnitText() { return " Hz"; }
std::int32_t CSpec::GetXMaximumInt() { return m_Active.m_SampleRate / 2; }
std::int32_t CSpec::GetPointCount(std::int32_t n) { return n / 2 + 1; }
void CSpec::MarkTrigLevel() {}

bool CSpec::HasPendingSettings() {
  std::lock_guard<std::mutex> lock(m_RequestMutex);
  return m_ActiveWindow != m_RequestedWindow;
}

void CSpec::ApplyPendingSettings() {
  std::lock_guard<std::recursive_mutex> graph(m_Mutex);
  WindowType requested;
  {
    std::lock_guard<std::mutex> lock(m_RequestMutex);
    requested = m_RequestedWindow;
  }
  m_ActiveWindow = requested;
  if (m_pFft) {
    m_pFft->SetWindow(requested);
  } else if (m_Active.m_SampleRate != 0 && m_Active.m_BlockLength >= CFft::kMinSize) {
    m_pFft = std::make_unique<CFft>(requested, m_Active.m_BlockLength);
  }
}

void CSpec::SampleRateChanged() {
  ModifyRequested([](GraphSettings& s) {
    if (s.m_BlockLength == 0) s.m_BlockLength = 512;
  });
  m_bXChanged = true;
}

void CSpec::BlockLengthChanged() {
  if (m_pFft && m_Active.m_BlockLength >= CFft::kMinSize) m_pFft->SetSize(m_Active.m_BlockLength);
}

std::int32_t CSpec::GetFirstSample() { return Mod(std::int64_t(m_WriteIndex) - m_Active.m_BlockLength, m_RingLength); }

const float* CSpec::TakeBlock(int channel, std::int32_t first) {
  float* out = m_pDisplay[channel].get();
  // The transform must match the active block; a block the ring cannot hold is never read.
  if (!m_pFft || !out || m_pFft->Size() != m_Active.m_BlockLength || m_Active.m_BlockLength > m_RingLength) return out;
  m_pFft->LoadInput(m_pRing[channel].get(), m_RingLength, first);
  m_TotalLevel[channel] = 2.0f * m_pFft->InputLevel();
  const float* magnitudes = m_pFft->Compute();
  std::copy(magnitudes, magnitudes + m_PointCount, out);
  return out;
}

void CSpec::ComputeXDivisions() {
  const float k = m_Active.m_SampleRate * 0.0005f;
  m_XTickStep = k <= 8.0f ? 1 : k <= 16.0f ? 2 : 5;
  m_Active.m_XDivisions = static_cast<std::int32_t>(std::ceil(k / m_XTickStep));
  m_PixPerXDiv = k == 0.0f ? 0.0f : m_XTickStep * m_Width / k;
}

std::string CSpec::XLabelText(std::int32_t k, bool xLog) const {
  double f;
  if (xLog) {
    const std::int32_t i = k + m_LogXLabelStart;
    if (i < 0 || i >= 8) return "";
    f = kLogXLabels[i];
  } else {
    f = double(k) * m_XTickStep * 1000;
  }
  if (f < 1000) return FormatGeneral(f, 15, 0);
  if (f <= m_Active.m_SampleRate / 2) return FormatGeneral(f * 0.001, 15, 0) + " k";
  return "";
}

void CSpec::DrawXAxisLabels(bool draw) {
  std::lock_guard<std::recursive_mutex> graph(m_Mutex);
  if (!m_pXBevel) return;
  if (!draw) {
    m_pXBevel->Repaint();
    return;
  }
  if (m_Active.m_XDivisions == 0) return;
  TCanvas& c = m_pXBevel->Canvas();
  c.SetPenColor(clBlack);
  c.SetFont(TStockFont::AnsiVar);
  const int left = m_pPanel->Left();
  c.TextOut(left, 5, XLabelText(0, m_Active.m_bXLog));
  for (std::int32_t k = 1; k <= m_Active.m_XDivisions; ++k)
    c.TextOut(static_cast<int>(left + k * m_PixPerXDiv - 10), 5, XLabelText(k, m_Active.m_bXLog));
}

void CSpec::MiddleLabel(TCanvas& canvas, int x, int y, const std::string& text) {
  // A label that fails is reported and the others are still drawn.
  try {
    canvas.TextOut(x, y, text);
  } catch (...) {
    if (m_ShowMessage) m_ShowMessage("", "");
  }
}

void CSpec::DrawYAxisLabels(const std::string& text) {
  std::lock_guard<std::recursive_mutex> graph(m_Mutex);
  if (!m_pYBevel) return;
  if (!text.empty()) {
    m_pYBevel->Repaint();
    return;
  }
  if (m_Active.m_LogMax == 0 && m_Active.m_LogMin == 0) return;
  TCanvas& c = m_pYBevel->Canvas();
  c.SetBrushColor(clBtnFace);
  c.SetPenColor(clBlack);
  c.SetFont(TStockFont::AnsiVar);
  int x = m_pYBevel->Width() - 25;
  const int y0 = -5;
  const std::int32_t divisions = m_Active.m_HorzDivisions;
  if (m_Active.m_bYLog) {
    if (divisions == 0) return;
    c.TextOut(x, y0 + 8, std::to_string(m_Active.m_LogMax) + "dB");
    for (std::int32_t k = 1; k < divisions; ++k)
      MiddleLabel(c, x, static_cast<int>(y0 + k * m_PixPerHorzDiv), std::to_string(m_Active.m_LogMax - k * m_DBStep));
    c.TextOut(x, m_pYBevel->Height() - 14, std::to_string(m_Active.m_LogMin));
  } else {
    const double r = 1.0 / (100.0 * m_Active.m_VertGain);
    if (r < 0.0005) x = m_pYBevel->Width() - 28;
    c.TextOut(x, y0 + 8, FormatGeneral(100 * r, 7, 2));
    for (std::int32_t k = 1; k < divisions; ++k)
      MiddleLabel(c, x, static_cast<int>(y0 + k * m_PixPerHorzDiv), FormatGeneral((100 - 20 * k) * r, 7, 2));
    c.TextOut(x, m_pYBevel->Height() - 14, "0");
  }
}

}  // namespace tarvex
