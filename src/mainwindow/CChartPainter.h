#pragma once
// Paints the drawn chart's connectors: channel lines between icons, the links that leave a
// series' output and arrive at a target's input with their vertical lines, the unlinked ends in
// dark grey and the analysed connector's marker. Reads only the drawn chart and what the main
// timer has confirmed about the engine (inside its hold), never the engine's chart. GUI thread.

#include <QPainter>

#include "mainwindow/CImageChart.h"
#include "platform/draw/TCanvas.h"

namespace tarvex {

class TChartConnector;
class CChartView;

class CChartPainter {
 public:
  // Colours (Windows colour values).
  static constexpr TColor kBlack = 0x000000;
  static constexpr TColor kRed = 0x0000FF;
  static constexpr TColor kLightBlue = 0xFF8080;
  static constexpr TColor kWhite = 0xFFFFFF;
  static constexpr TColor kDarkGrey = 0x505050;
  static constexpr TColor kAqua = 0xFFFF00;

  explicit CChartPainter(CChartView& form) : m_Form(form) {}

  // The connector's paint: the marker when it is the analysed connector, then its lines.
  void PaintConnector(TChartConnector* connector, QPainter& p);
  // The line of one channel of a horizontal connector.
  void DrawConnection(TChartConnector* connector, QPainter& p, TColor colour, int channel, bool highlight);

  // Set by the main timer inside its hold: whether the engine's analysed component is the one at
  // the analysed connector; the marker is aqua then, else button-face grey.
  bool m_bAnalysedConfirmed = false;

 private:
  void DrawLink(TChartConnector* connector, QPainter& p, TColor colour, int channel, int yStep, bool highlight);
  void DrawMarker(TChartConnector* connector, QPainter& p);

  CChartView& m_Form;
};

}  // namespace tarvex
