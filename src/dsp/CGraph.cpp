#include "dsp/CGraph.h"

#include <algorithm>
#include <cmath>

#include "dsp/TDisplayThread.h"
#include "platform/draw/TDrawControl.h"
#include "platform/draw/T_DD.h"

namespace tarvex {

CGraph::CGraph(TDrawControl* panel, TCanvasControl* xBevel, TCanvasControl* yBevel, TCanvasControl* rightBevel,
               const GraphSettings* settings)
    : m_pFeed(std::make_unique<float[]>(kChannels * kFeedCapacity)),
      m_pPanel(panel),
      m_pXBevel(xBevel),
      m_pYBevel(yBevel),
      m_pRightBevel(rightBevel),
      m_BackgroundColour(panel->Color()) {
  m_Active.m_VertGain = 1.0f;
  m_Active.m_XDivisions = 0;
  m_Active.m_HorzDivisions = 0;
  if (settings) {
    m_Requested = *settings;
    m_RequestedRate.store(settings->m_SampleRate, std::memory_order_relaxed);
    // Only the constructor's record decides whether interpolators exist.
    m_Active.m_bInterpolate = settings->m_bInterpolate;
    if (settings->m_bInterpolate) BuildInterpolators();
  }
  for (TCanvasControl* bevel : {xBevel, yBevel})
    if (bevel) bevel->Canvas().SetBrushColor(clBtnFace);
  m_pDD = std::make_unique<T_DD>(*panel);
  if (m_pDD->NoDirectDraw()) {
    m_pDD.reset();
    m_bNoDD = true;
  }
}

CGraph::~CGraph() {
  m_bDestroying.store(true, std::memory_order_release);
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  m_pDD.reset();
}

// ---------------------------------------------------------------- feed

void CGraph::PutFrame(float ch0, float ch1) noexcept {
  if (m_bDestroying.load(std::memory_order_relaxed)) return;
  const std::uint32_t head = m_FeedHead.load(std::memory_order_relaxed);
  const std::uint32_t tail = m_FeedTail.load(std::memory_order_acquire);
  if (head - tail >= kFeedCapacity) {  // the display is behind: drop, never wait
    m_Dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  float* slot = &m_pFeed[kChannels * (head & (kFeedCapacity - 1))];
  slot[0] = ch0;
  slot[1] = ch1;
  m_FeedHead.store(head + 1, std::memory_order_release);
  // No barrier per frame: a frame that misses a drain's clear by nanoseconds is drained by the
  // display's next cycle (it runs a few cycles past the last ring), and the next frame rings.
  if (!m_bFedSinceDrain.load(std::memory_order_relaxed)) {
    m_bFedSinceDrain.store(true, std::memory_order_relaxed);
    TDisplayThread::Ring();
  }
}

void CGraph::RequestSampleRate(int rate) noexcept {
  m_RequestedRate.store(rate, std::memory_order_release);
  TDisplayThread::Ring();
}

void CGraph::DrainFeed() {
  m_bFedSinceDrain.store(false, std::memory_order_relaxed);
  const std::uint32_t tail = m_FeedTail.load(std::memory_order_relaxed);
  const std::uint32_t head = m_FeedHead.load(std::memory_order_acquire);
  const std::uint32_t count = head - tail;
  const bool rings = m_RingLength > 0 && m_pRing[0] && m_pRing[1];
  for (std::uint32_t i = 0; i < count && rings; ++i) {
    const float* slot = &m_pFeed[kChannels * ((tail + i) & (kFeedCapacity - 1))];
    m_pRing[0][m_WriteIndex] = slot[0];
    m_pRing[1][m_WriteIndex] = slot[1];
    if (++m_WriteIndex >= m_RingLength) m_WriteIndex = 0;
  }
  // Frames that arrive while no ring exists (no rate yet) are discarded, but still counted.
  m_Countdown -= static_cast<std::int32_t>(std::min<std::uint32_t>(count, 0x7fffffff));
  m_FeedTail.store(head, std::memory_order_release);
}

GraphSettings CGraph::Requested() const {
  std::lock_guard<std::mutex> lock(m_RequestMutex);
  GraphSettings s = m_Requested;
  s.m_SampleRate = m_RequestedRate.load(std::memory_order_acquire);
  return s;
}

// ---------------------------------------------------------------- update

std::int32_t CGraph::SamplesPerUpdate() const {
  const std::int32_t n = std::max(static_cast<std::int32_t>(0.2 * m_Active.m_SampleRate + 0.49999),
                                  m_Active.m_BlockLength);
  return n == 0 ? 1 : n;
}

bool CGraph::PanelShowing() const { return m_pPanel->IsVisible() && m_pPanel->IsShowing(); }

bool CGraph::Update() {
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  bool rebuilt = false;
  try {
    DrainFeed();
    m_Snap = Requested();
    if (m_Active.m_SampleRate != m_Snap.m_SampleRate) {
      m_bRateChanged = true;
      m_Countdown = 0;
      SampleRateChanged();
      m_Snap = Requested();
    }
    if (m_Active.m_bXLog != m_Snap.m_bXLog || m_Active.m_XStart != m_Snap.m_XStart) m_bXChanged = true;
    if (m_Active.m_bYLog != m_Snap.m_bYLog || m_Active.m_LogMax != m_Snap.m_LogMax ||
        m_Active.m_LogMin != m_Snap.m_LogMin || m_Active.m_VertGain != m_Snap.m_VertGain)
      m_bYChanged = true;
    if (m_Active.m_BlockLength != m_Snap.m_BlockLength) m_bBlockLengthChanged = true;
    const bool replaceCursor = m_bBlockLengthChanged || m_bRateChanged;
    if (m_Countdown <= 0) {
      m_Countdown = SamplesPerUpdate();
      if (m_bXChanged || m_bYChanged || m_bBlockLengthChanged || m_bRateChanged || HasPendingSettings()) {
        Rebuild(false);
        rebuilt = true;
        m_Countdown = SamplesPerUpdate();  // paced by the new rate and block from now on
      }
      if (PanelShowing() && m_PointCount != 0 && !Paused() && m_pDD && m_Active.m_SampleRate != 0 &&
          m_RingLength > 0) {
        const std::int32_t first = GetFirstSample();
        if (first != -1) {
          for (int ch = 0; ch < m_ChannelCount; ++ch) {
            TakeBlock(ch, first);
            ComputeTrace(ch);
            TraceToPoints(ch);
          }
        }
        RedrawTraces(false);
        if (replaceCursor && m_Active.m_SampleRate != 0) SetCursorPosition(m_CursorX[m_CursorChannel]);
      }
      if (m_bTrigLevelMarkPending) {
        m_bTrigLevelMarkPending = false;
        MarkTrigLevel();
      }
    }
  } catch (...) {
    // A failed surface or drawing step costs this frame only.
  }
  return rebuilt && m_pPanel->IsVisible();
}

bool CGraph::FitBlockToRing(std::int32_t& length) const {
  const std::int32_t ring = 5 * m_Active.m_SampleRate;
  bool shortened = false;
  while (ring > 0 && length > ring) {
    length /= 2;
    shortened = true;
  }
  return shortened;
}

void CGraph::Rebuild(bool force) {
  const bool showing = PanelShowing();
  bool signalGone = false;
  // Rate part.
  if (m_bRateChanged) {
    m_Active.m_SampleRate = m_Snap.m_SampleRate;
    if (m_Active.m_SampleRate > 0) {
      std::int32_t length = m_Snap.m_BlockLength;
      if (FitBlockToRing(length)) {
        m_Snap.m_BlockLength = length;
        ModifyRequested([length](GraphSettings& s) { s.m_BlockLength = length; });
        m_bBlockLengthChanged = true;
        m_ShortenedBlockLength.store(length);
      }
    }
    m_RingLength = 5 * std::max(0, m_Active.m_SampleRate);
    m_WriteIndex = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
      m_pRing[ch].reset();
      if (m_RingLength > 0) m_pRing[ch] = std::make_unique<float[]>(static_cast<std::size_t>(m_RingLength));
    }
    if (m_RingLength == 0 && showing) {
      EraseTracesNoRings();
      signalGone = true;
    }
    m_bRateChanged = false;
  }
  // X part.
  if (m_bXChanged || m_bBlockLengthChanged || force) {
    if (showing && m_pDD) {
      BeginDraw();
      DrawVerticalGrid(m_Active.m_XDivisions, m_BackgroundColour);
      EndDraw();
    }
    m_Active.m_bXLog = m_Snap.m_bXLog;
    m_Active.m_XStart = m_Snap.m_XStart;
    if (m_Active.m_bXLog) {
      m_LogXLabelStart = 6;
      for (int k = 0, v = 1; k <= 5; ++k, v *= 4)
        if (m_Active.m_XStart == float(v)) {
          m_LogXLabelStart = k;
          break;
        }
    }
    m_Active.m_XDivisions = m_Snap.m_XDivisions;
    m_XMaximum = GetXMaximumInt();
    if (m_Active.m_bXLog) {
      const std::int64_t start = std::max<std::int64_t>(1, static_cast<std::int64_t>(m_Active.m_XStart));
      std::int32_t divisions = 0;
      for (std::int64_t v = start * m_LogXRatio; v <= m_XMaximum && divisions < 9; v *= m_LogXRatio) ++divisions;
      m_Active.m_XDivisions = divisions;
      m_PixPerXDiv = m_XMaximum == 0 || m_Active.m_XStart <= 0.0f
                         ? 0.0f
                         : static_cast<float>(m_Width / (std::log10(m_XMaximum / m_Active.m_XStart) / std::log10(4.0)));
    } else {
      ComputeXDivisions();
    }
    if (m_bBlockLengthChanged || force) {
      ApplyBlockLength();
    } else if (m_bXChanged) {
      ComputeLayout();
    }
    if (m_bBlockLengthChanged) BlockLengthChanged();
    m_bXChanged = false;
    m_bBlockLengthChanged = false;
  }
  // Y part.
  if (m_bYChanged || force) {
    if (showing && m_pDD) {
      BeginDraw();
      DrawHorizontalGrid(m_Active.m_HorzDivisions, m_BackgroundColour);
      EndDraw();
    }
    m_Active.m_VertGain = m_Snap.m_VertGain;
    m_Active.m_bYLog = m_Snap.m_bYLog;
    m_Active.m_LogMax = m_Snap.m_LogMax;
    m_Active.m_LogMin = m_Snap.m_LogMin;
    if (m_Active.m_bYLog) {
      const std::int32_t range = m_Active.m_LogMax - m_Active.m_LogMin;
      m_PixPerDB = range != 0 ? double(m_Height) / range : 0.0;
      m_PixPerHorzDiv = m_DBStep * m_PixPerDB;
      m_Active.m_HorzDivisions =
          m_PixPerHorzDiv > 0.0 ? static_cast<std::int32_t>(m_Height / m_PixPerHorzDiv + 0.49999) : 0;
      m_YUnitKind = 2;
    } else {
      m_Active.m_HorzDivisions = m_Snap.m_HorzDivisions;
      m_PixPerHorzDiv = m_Active.m_HorzDivisions != 0 ? double(m_Height) / m_Active.m_HorzDivisions : 0.0;
      m_YUnitKind = 1;
    }
    if (showing && m_pDD) {
      BeginDraw();
      DrawHorizontalGrid(m_Active.m_HorzDivisions, kGridColour);
      EndDraw();
    }
    m_bYChanged = false;
  }
  // Erasing the traces and the time grid cut the horizontal lines and the trigger marker: the
  // display without a signal shows them whole, as an empty display does.
  if (signalGone && m_pDD) {
    BeginDraw();
    DrawHorizontalGrid(m_Active.m_HorzDivisions, kGridColour);
    if (m_bShowTrigMarker) DrawTriggerMarker(false);
    EndDraw();
    m_pDD->Flip();
  }
  // Scales.
  const float gain = m_Active.m_VertGain != 0.0f ? m_Active.m_VertGain : 1.0f;
  m_VertRange = 1.0 / gain;
  m_YOffset = static_cast<float>((m_Height - 1) * m_ZeroLineFraction);
  m_YScale = static_cast<float>((m_Height - 1) / m_VertRange);
  // While paused, the stored blocks are drawn again at the new scales.
  if (Paused() && m_pDD && m_Active.m_SampleRate != 0 && m_RingLength > 0 && m_PointCount != 0) {
    for (int ch = 0; ch < m_ChannelCount; ++ch) {
      ComputeTrace(ch);
      TraceToPoints(ch);
    }
    if (showing) RedrawTraces(true);
  }
}

void CGraph::EraseTracesNoRings() {
  if (!m_pDD) return;
  BeginDraw();
  for (int ch = 0; ch < m_EraseCount; ++ch) DrawTrace(ch, m_BackgroundColour);
  if (m_bShowTrigMarker) DrawTriggerMarker(true);
  DrawVerticalGrid(m_Active.m_XDivisions, m_BackgroundColour);
  if (m_bShowTrigMarker) DrawTriggerMarker(false);
  EndDraw();
  m_pDD->Flip();
}

void CGraph::ApplyBlockLength() {
  std::int32_t length = m_Snap.m_BlockLength;
  if (FitBlockToRing(length)) {
    m_Snap.m_BlockLength = length;
    ModifyRequested([length](GraphSettings& s) { s.m_BlockLength = length; });
    m_ShortenedBlockLength.store(length);
  }
  m_Active.m_BlockLength = std::max(0, length);
  m_Countdown = SamplesPerUpdate();
  m_PointCount = GetPointCount(m_Active.m_BlockLength);
  // While paused the stored blocks stay to be drawn again, unless they hold a different number
  // of samples: then the frozen picture goes rather than being read past its end.
  const std::int32_t samples =
      m_PointCount == 0 ? 0 : m_PointCount + m_FlushLength + (m_bInterpolators ? kTaps1 / 2 : 0);
  if (!Paused() || samples != m_DisplayLength) {
    for (int ch = 0; ch < kChannels; ++ch) {
      m_pDisplay[ch].reset();
      if (samples != 0) m_pDisplay[ch] = std::make_unique<float[]>(static_cast<std::size_t>(samples));
    }
    m_DisplayLength = samples;
  }
  m_YBuffer.assign(static_cast<std::size_t>(m_PointCount), 0);
  // A cursor placed in a longer block (set-value mode keeps its index) stays inside the new one,
  // on every channel, so that no trace, step or channel switch reads past the display buffers.
  const std::int32_t first = BlockOffset();
  const std::int32_t last = first + std::max(0, m_PointCount - 1);
  for (std::int32_t& index : m_CursorIndex) index = std::clamp(index, first, last);
  ComputeLayout();
}

// ---------------------------------------------------------------- GUI thread

bool CGraph::Resize() {
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  m_Width = std::max(0, m_pPanel->ClientWidth());
  m_Height = std::max(0, m_pPanel->ClientHeight());
  m_pDD.reset();
  m_pDD = std::make_unique<T_DD>(*m_pPanel);
  if (m_pDD->NoDirectDraw()) {
    m_pDD.reset();
    m_bNoDD = true;
  }
  // The forced rebuild lays out the requested scales and block for the new size; a new rate
  // remains the update's to take, with its rings.
  m_Snap = Requested();
  m_Snap.m_SampleRate = m_Active.m_SampleRate;
  Rebuild(true);
  return true;
}

bool CGraph::Paint() {
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  if (!Paused() || m_bNoDD || !m_pDD || m_Active.m_SampleRate == 0 || m_RingLength == 0) return false;
  if (PanelShowing()) RedrawTraces(true);
  return true;
}

void CGraph::SyncPaint() {
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  RedrawGrid();
  DrawYAxisLabels("");
  DrawXAxisLabels(false);
  DrawXAxisLabels(false);
  DrawXAxisLabels(true);
  ApplyPendingSettings();
}

void CGraph::DrawXAxisLabels(bool) {}
void CGraph::DrawYAxisLabels(const std::string&) {}
std::string CGraph::GetUnitText() { return ""; }
void CGraph::BlockLengthChanged() {}
std::int32_t CGraph::FindTrigger(int) { return 0; }
bool CGraph::GetTriggerEdge() { return false; }

void CGraph::SetCursorChannel(int channel) {
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  if (channel < 0 || channel >= kChannels) return;
  m_CursorChannel = channel;
  m_CursorChosen[channel] = true;
}

void CGraph::SetCursorMode(int mode) {
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  if (mode >= 0 && mode <= 2) m_CursorMode = mode;
}

void CGraph::SetShowFlags(bool x, bool y, bool total) {
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  m_bShowXText = x;
  m_bShowYText = y;
  m_bShowTotal = total;
}

bool CGraph::ZoomVertical(bool widen) {
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  bool result = true;
  ModifyRequested([&](GraphSettings& s) {
    if (s.m_bYLog) {
      if (widen) {
        if (s.m_LogMax < 20) s.m_LogMax += m_DBStep;
      } else if (s.m_LogMin + m_DBStep >= s.m_LogMax) {
        result = false;
      } else {
        s.m_LogMax -= m_DBStep;
      }
      return;
    }
    m_ZoomIndex = widen ? std::min(m_ZoomIndex + 1, 10) : std::max(m_ZoomIndex - 1, 0);
    s.m_VertGain = 1.0f / kZoomRanges[m_ZoomIndex];
    m_bYChanged = true;
  });
  return result;
}

bool CGraph::ShiftLogMinimum(bool raise) {
  bool result = true;
  ModifyRequested([&](GraphSettings& s) {
    if (!raise) {
      if (s.m_LogMin > -200) s.m_LogMin -= m_DBStep;
    } else if (s.m_LogMax - m_DBStep <= s.m_LogMin) {
      result = false;
    } else {
      s.m_LogMin += m_DBStep;
    }
  });
  return result;
}

float CGraph::StepCursor(bool up) {
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  const float s = GetLargeCursorStep();
  if (s == 0.0f) return m_CursorX[m_CursorChannel];
  const double d = up ? 1.0 : -1.0;
  return static_cast<float>(std::trunc(m_CursorX[m_CursorChannel] / s + d + 0.4999) * s);
}

void CGraph::StepCursorPoint(bool up) {
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  const int c = m_CursorChannel;
  const std::int32_t first = BlockOffset();
  std::int32_t last = first + std::max(0, m_PointCount - 1);
  // The visible points end at the x axis' maximum, as SetCursorPosition's do.
  const float step = GetXStep();
  if (step > 0.0f) last = std::min(last, first + static_cast<std::int32_t>(GetXMaximum() / step + 0.49999f));
  if (up && m_CursorIndex[c] < last) ++m_CursorIndex[c];
  else if (!up && m_CursorIndex[c] > first) --m_CursorIndex[c];
  m_CursorX[c] = static_cast<float>(m_CursorIndex[c] - first) * step;
  if (m_pDisplay[c]) m_CursorY[c] = m_pDisplay[c][m_CursorIndex[c]];
}

void CGraph::SetCursorPosition(float x) {
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  const int c = m_CursorChannel;
  const std::int32_t offset = BlockOffset();
  m_InterpOffset = offset;
  const float step = GetXStep();
  const std::int32_t last = offset + std::max(0, m_PointCount - 1);
  if (x > GetXMaximum()) {
    m_CursorX[c] = GetXMaximum();
    m_CursorIndex[c] = last;
  } else if (x < 0.0f || step <= 0.0f) {
    m_CursorX[c] = 0.0f;
    m_CursorIndex[c] = offset;
  } else {
    m_CursorIndex[c] = std::min(static_cast<std::int32_t>(x / step + 0.49999) + offset, last);
    m_CursorX[c] = (m_CursorIndex[c] - offset) * step;
  }
  if (m_pDisplay[c]) m_CursorY[c] = m_pDisplay[c][m_CursorIndex[c]];
}

}  // namespace tarvex
