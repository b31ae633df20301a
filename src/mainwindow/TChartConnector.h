#pragma once
// A connector of the drawn chart: a bevel between or after icons (or a vertical link line) that
// its owner paints; it keeps the colour its lines are drawn in. GUI thread only.

#include <QPainter>
#include <functional>

#include "widgets/TBevelWithCanvas.h"
#include "platform/draw/TCanvas.h"
#include "platform/draw/TCanvasImageQt.h"

namespace tarvex {

class TChartConnector : public TBetterBevel {
  Q_OBJECT
 public:
  TChartConnector(QWidget* parent, bool vertical) : TBetterBevel(parent), m_bVertical(vertical) {}

  bool Vertical() const { return m_bVertical; }
  // The colour of the lines (a Windows colour value): black, or red / light blue while an edit
  // points at the connector.
  TColor m_LineColour = 0;
  std::function<void(TChartConnector* connector, QPainter& painter)> OnPaintLines;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_bVertical;
};

}  // namespace tarvex
