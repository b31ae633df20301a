#include "mainwindow/TChartConnector.h"

namespace tarvex {

void TChartConnector::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (OnPaintLines) OnPaintLines(this, p);
}

}  // namespace tarvex
