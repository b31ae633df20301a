#pragma once
// The small text boxes of a graph's measuring cursor: CCommonTextStuff is the layout shared by
// the three lines of one box (X, Y and total), CCursorText one line of it.

#include <cstdint>
#include <string>

#include "platform/draw/TCanvas.h"

namespace tarvex {

class CCommonTextStuff {
 public:
  void Init(TCanvas* dc, std::int32_t height, std::int32_t width);
  // Places the box beside the cursor point (x, y) and returns its corner (box x, row).
  TPoint PlaceBox(std::int32_t x, std::int32_t y);
  void AddLine(std::int32_t labelWidth, std::int32_t valueWidth);
  // Fills the box's frame with the canvas's brush, outlined with its pen.
  void DrawFrame(TCanvas* dc);
  void DrawTextLine(std::int32_t dx, std::int32_t dy, const std::string& text, TStockFont font);

  std::int32_t m_Height = 0;
  std::int32_t m_Width = 0;
  std::int32_t m_BoxHeight = 12;
  std::int32_t m_WidestLabel = 0;
  std::int32_t m_WidestValue = 0;
  std::int32_t m_LineRow = 0;
  std::int32_t m_BoxX = 0;
  std::int32_t m_BoxRow = 0;
  TCanvas* m_pDC = nullptr;
};

class CCursorText {
 public:
  explicit CCursorText(CCommonTextStuff* common) : m_pCommon(common) {}
  // A value with an exponent ("1.25E-05") is split at "E-": the part before joins the label
  // line, the exponent forms the value line.
  void SetText(const std::string& label, const std::string& value);
  void Draw();
  std::int32_t Measure(const std::string& text, TStockFont font);

  std::string m_Label;
  std::string m_Value;
  std::int32_t m_LabelWidth = 0;
  std::int32_t m_ValueWidth = 0;
  std::int32_t m_LabelHeight = 0;
  std::int32_t m_ValueHeight = 0;
  std::int32_t m_PrefixWidth = 0;
  CCommonTextStuff* m_pCommon;
};

}  // namespace tarvex
