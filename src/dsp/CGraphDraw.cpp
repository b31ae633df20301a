// CGraph: drawing passes on the back surface (draw, show, erase), grids, trigger marker and the
// measuring cursor with its text box.

#include <algorithm>
#include <cmath>

#include "dsp/CGraph.h"
#include "dsp/NumberText.h"
#include "platform/draw/TDrawControl.h"
#include "platform/draw/T_DD.h"

namespace tarvex {

void CGraph::BeginDraw() { m_pDC = m_pDD ? m_pDD->GetDC() : nullptr; }

void CGraph::EndDraw() {
  if (m_pDD && m_pDC) m_pDD->ReleaseDC();
  m_pDC = nullptr;
}

void CGraph::SetPenColour(TColor colour) {
  if (!m_pDC) return;
  m_pDC->SetPenColor(colour);
  m_pDC->SetPenWidth(1);
}

void CGraph::RedrawTraces(bool /*force*/) {
  if (!m_pDD) return;
  BeginDraw();
  for (int ch = 0; ch < m_ChannelCount; ++ch) DrawTrace(ch, kTraceColours[ch]);
  EndDraw();
  m_pDD->Flip();
  BeginDraw();
  for (int ch = 0; ch < m_EraseCount; ++ch) DrawTrace(ch, m_BackgroundColour);
  if (m_bShowTrigMarker) DrawTriggerMarker(true);
  DrawHorizontalGrid(m_Active.m_HorzDivisions, kGridColour);
  DrawVerticalGrid(m_Active.m_XDivisions, kGridColour);
  if (m_bShowTrigMarker) DrawTriggerMarker(false);
  EndDraw();
}

void CGraph::DrawTrace(int channel, TColor colour) {
  if (!m_pDC) return;
  SetPenColour(colour);
  if (m_ShownCount >= 2) {
    if (!m_pInterpY.empty() && !m_InterpPoints[channel].empty()) {
      m_pDC->Polyline(m_InterpPoints[channel].data(), m_InterpTotal);
      m_pDC->SetPenWidth(3);
      for (std::int32_t i = 0; i < m_ShownCount; ++i) {
        m_pDC->MoveTo(m_Points[channel][i].x, m_Points[channel][i].y);
        m_pDC->LineTo(m_Points[channel][i].x, m_Points[channel][i].y);
      }
      m_pDC->SetPenWidth(1);
    } else {
      m_pDC->Polyline(m_Points[channel].data(), std::min<std::int32_t>(m_ShownCount, m_Points[channel].size()));
    }
  }
  if (m_CursorChosen[channel]) {
    if (colour == m_pPanel->Color())
      HideCursor(channel);
    else
      ShowCursor(channel);
  }
}

void CGraph::DrawHorizontalGrid(std::int32_t count, TColor colour) {
  if (!m_pDC) return;
  SetPenColour(colour);
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t row = static_cast<std::int32_t>(k * m_PixPerHorzDiv + 0.49999);
    m_pDC->MoveTo(0, row);
    m_pDC->LineTo(m_Width, row);
  }
  m_pDC->MoveTo(0, m_Height - 1);
  m_pDC->LineTo(m_Width, m_Height - 1);
}

void CGraph::DrawVerticalGrid(std::int32_t count, TColor colour) {
  if (!m_pDC) return;
  SetPenColour(colour);
  auto line = [&](std::int32_t x) {
    m_pDC->MoveTo(x, 0);
    m_pDC->LineTo(x, m_Height);
  };
  if (!m_Active.m_bXLog) {
    for (std::int32_t k = 0; k <= count; ++k) line(static_cast<std::int32_t>(k * m_PixPerXDiv + 0.49999));
  } else {
    std::int64_t v = static_cast<std::int64_t>(m_Active.m_XStart);
    bool beyond = false;
    for (std::int32_t k = 0; k <= count; ++k) {
      // Lines past 64 Hz sit at the labels' nominal 250, 1000, 4000 and 16000 Hz.
      const double shift = beyond ? m_Ratio1024Width : 0.0;
      line(static_cast<std::int32_t>(k * m_PixPerXDiv - shift + 0.49999));
      v *= 4;
      if (v > 64) beyond = true;
    }
  }
  line(m_Width - 1);
}

void CGraph::DrawTriggerMarker(bool erase) {
  if (!m_pDC) return;
  SetPenColour(erase ? m_BackgroundColour : clBlack);
  if (erase) {
    DrawTriggerMarkerAt(m_LastMarkerPos, m_LastMarkerRow);
    return;
  }
  const std::int32_t row = m_Active.m_bPeak
                               ? m_TrigHeight
                               : static_cast<std::int32_t>((m_ZeroLineFraction - 0.01 * m_TrigLevel) * m_Height + 0.499999);
  DrawTriggerMarkerAt(m_Active.m_TrigPosition, row);
  m_LastMarkerPos = m_Active.m_TrigPosition;
  m_LastMarkerRow = row;
}

void CGraph::DrawTriggerMarkerAt(TrigPosition position, std::int32_t r) {
  auto stroke = [&](int x0, int y0, int x1, int y1) {
    m_pDC->MoveTo(x0, y0);
    m_pDC->LineTo(x1, y1);
  };
  const int w = m_Width;
  switch (position) {
    case TrigPosition::Left: stroke(1, r, 8, r); stroke(0, r - 8, 0, r + 8); break;
    case TrigPosition::Right: stroke(w - 1, r, w - 8, r); stroke(w - 1, r - 8, w - 1, r + 8); break;
    case TrigPosition::Centre: stroke(w / 2 - 8, r, w / 2 + 8, r); stroke(w / 2, r - 8, w / 2, r + 8); break;
    default: break;
  }
}

void CGraph::ShowCursor(int) {
  const int c = m_CursorChannel;
  if (m_XTable.empty()) return;
  const std::int32_t index = std::clamp(m_CursorIndex[c] - BlockOffset(), 0,
                                        static_cast<std::int32_t>(m_XTable.size()) - 1);
  const std::int32_t x = m_XTable[index];
  const double v = m_CursorY[c];
  std::int32_t h;
  if (m_Active.m_bYLog) {
    h = v <= 0.0 ? 0
                 : ClampHeight((10.0 * (std::log10(v) - std::log10(1.0 / m_Active.m_VertGain)) - m_Active.m_LogMax) *
                                   m_PixPerDB +
                               m_Height - 1);
  } else {
    h = ClampHeight(double(m_YScale) * v + m_YOffset);
  }
  const std::int32_t row = m_Height - h - 1;
  m_CursorPt[c] = {x, row};
  if (!m_bShowXText && !m_bShowYText && !m_bShowTotal) return;
  DrawCursorMark(clBlack, x, row);
  DrawCursorText(m_CursorIndex[c], c, x, row);
}

void CGraph::HideCursor(int) {
  if (!m_pDC) return;
  DrawCursorMark(m_pPanel->Color(), m_CursorPt[m_CursorChannel].x, m_CursorPt[m_CursorChannel].y);
  const TColor brush = m_pDC->BrushColor();
  m_pDC->SetBrushColor(m_BackgroundColour);
  m_TextStuff.DrawFrame(m_pDC);
  m_pDC->SetBrushColor(brush);
}

int CGraph::ClassifyCursorPoint(std::int32_t x, std::int32_t y) const {
  if (x < 0) return 4;
  if (y < 0) return 2;
  if (y > m_Height) return 3;
  return 1;
}

void CGraph::DrawCursorMark(TColor colour, std::int32_t x, std::int32_t y) {
  if (!m_pDC) return;
  SetPenColour(colour);
  auto stroke = [&](int x0, int y0, int x1, int y1) {
    m_pDC->MoveTo(x0, y0);
    m_pDC->LineTo(x1, y1);
  };
  const int h = m_Height;
  switch (ClassifyCursorPoint(x, y)) {
    case 1: stroke(x, y - 1, x - 5, y - 10); stroke(x - 5, y - 10, x + 5, y - 10); stroke(x + 5, y - 10, x, y - 1); break;
    case 2: stroke(x, 0, x - 6, 6); stroke(x, 0, x + 6, 6); break;
    case 3: stroke(x, h, x - 6, h - 6); stroke(x, h, x + 6, h - 6); break;
    default: {
      const int yy = std::clamp(y, 0, h);
      stroke(0, yy, 6, yy - 6);
      stroke(0, yy, 6, yy + 6);
      break;
    }
  }
}

std::string CGraph::GetYUnitText() const { return m_YUnitKind == 2 ? " dB" : ""; }

void CGraph::FormatCursorTexts(int channel) {
  static const char* const kModeLabels[3] = {"min", "max", "cur"};
  const std::string label = kModeLabels[std::clamp(m_CursorMode, 0, 2)];
  auto level = [&](double v) {
    if (m_Active.m_bYLog) return v == 0.0 ? std::string("-INF dB") : FormatGeneral(10.0 * std::log10(v), 4, 2) + GetYUnitText();
    return FormatGeneral(v, 4, 2) + GetYUnitText();
  };
  if (m_bShowXText) m_CursorTexts[0].SetText(label, FormatGeneral(m_CursorX[channel], 5, 2) + GetUnitText());
  if (m_bShowYText) m_CursorTexts[1].SetText(m_bShowXText ? "" : label, level(m_CursorY[channel]));
  if (m_bShowTotal) m_CursorTexts[2].SetText("total: ", level(m_TotalLevel[channel]));
}

void CGraph::DrawCursorText(std::int32_t, int channel, std::int32_t x, std::int32_t y) {
  m_TextStuff.Init(m_pDC, m_Height, m_Width);
  FormatCursorTexts(channel);
  m_TextCorner[channel] = m_TextStuff.PlaceBox(x, y);
  if (!m_pDC) return;
  m_pDC->SetTextCentred(true);
  m_pDC->SetPenColor(clBlack);
  if (m_bShowXText) m_CursorTexts[0].Draw();
  if (m_bShowYText) m_CursorTexts[1].Draw();
  if (m_bShowTotal) m_CursorTexts[2].Draw();
  m_pDC->SetTextCentred(false);
}

void CGraph::RedrawGrid() {
  // The labels go; the Y grid is erased only by a resize, which redraws it at its new spacing.
  DrawYAxisLabels("        ");
}

}  // namespace tarvex
