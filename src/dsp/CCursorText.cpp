#include "dsp/CCursorText.h"

#include <algorithm>

namespace tarvex {

void CCommonTextStuff::Init(TCanvas* dc, std::int32_t height, std::int32_t width) {
  m_pDC = dc;
  m_Height = height;
  m_Width = width;
  m_BoxHeight = 12;
  m_WidestLabel = m_WidestValue = 0;
}

void CCommonTextStuff::AddLine(std::int32_t labelWidth, std::int32_t valueWidth) {
  m_WidestLabel = std::max(m_WidestLabel, labelWidth);
  m_WidestValue = std::max(m_WidestValue, valueWidth);
  m_BoxHeight += 16;
}

TPoint CCommonTextStuff::PlaceBox(std::int32_t x, std::int32_t y) {
  const std::int32_t h = m_BoxHeight, l = m_WidestLabel, v = m_WidestValue;
  std::int32_t row;
  if (y < h) {  // no room above the point
    row = 2;
    if (l + x + v + 10 > m_Width) {
      m_BoxX = x - 10 - v;
    } else if (x < 0) {
      m_BoxX = l + 2;
      row = 10;
    } else {
      m_BoxX = l + x + 10;
    }
  } else {
    m_BoxX = std::min(std::max(x, l + 2), m_Width - v - 2);
    const bool fits = y < m_Height - h + 4;
    if (x < 0) {
      m_BoxX = l + 2;
      row = fits ? y - h + 4 : m_Height - h + 4;
    } else {
      row = fits ? y - h : m_Height - h + 4;
    }
  }
  m_BoxRow = m_LineRow = row;
  return {m_BoxX, row};
}

void CCommonTextStuff::DrawFrame(TCanvas* dc) {
  if (dc) dc->Rectangle(m_BoxX - m_WidestLabel - 2, m_BoxRow, m_BoxX + m_WidestValue + 2, m_LineRow + 3);
}

void CCommonTextStuff::DrawTextLine(std::int32_t dx, std::int32_t dy, const std::string& text, TStockFont font) {
  if (!m_pDC) return;
  m_pDC->SetFont(font);
  m_pDC->TextOut(m_BoxX + dx, m_LineRow + dy, text);
}

std::int32_t CCursorText::Measure(const std::string& text, TStockFont font) {
  TCanvas* dc = m_pCommon->m_pDC;
  TSize size{static_cast<std::int32_t>(7 * text.size()), 13};
  if (dc) {
    dc->SetFont(font);
    size = dc->TextExtent(text);
  }
  (font == TStockFont::AnsiVar ? m_LabelHeight : m_ValueHeight) = size.cy;
  return size.cx;
}

void CCursorText::SetText(const std::string& label, const std::string& value) {
  m_Label = label.substr(0, 15);
  m_PrefixWidth = 0;
  const std::size_t p = value.find("E-");
  if (p != std::string::npos) {
    const std::string prefix = value.substr(0, p) + " ";
    m_Label = (m_Label + prefix).substr(0, 15);
    m_PrefixWidth = Measure(prefix, TStockFont::AnsiVar);
    m_Value = value.substr(p, 15);
  } else {
    m_Value = value.substr(0, 15);
  }
  m_LabelWidth = Measure(m_Label, TStockFont::AnsiVar);
  m_ValueWidth = Measure(m_Value, TStockFont::OemFixed);
  m_pCommon->AddLine(m_LabelWidth + m_PrefixWidth, m_ValueWidth + m_PrefixWidth);
}

void CCursorText::Draw() {
  if (!m_Label.empty())
    m_pCommon->DrawTextLine(m_PrefixWidth - m_LabelWidth / 2, 0, m_Label, TStockFont::AnsiVar);
  const std::int32_t dy = m_ValueHeight > 16 ? (16 - m_ValueHeight) / 2 : 1;
  m_pCommon->DrawTextLine(m_PrefixWidth + m_ValueWidth / 2, dy, m_Value, TStockFont::OemFixed);
  m_pCommon->m_LineRow += 16;
}

}  // namespace tarvex
