#include "mainwindow/CChartPainter.h"

#include <QPainterPath>

#include "mainwindow/TChartConnector.h"
#include "mainwindow/CChartView.h"
#include "mainwindow/CDrawnChartState.h"

namespace tarvex {

namespace {

constexpr int kArc = 10;  // size of the quarter arcs joining link lines to vertical lines

void Stroke(QPainter& p, const QPainterPath& path, TColor colour, bool highlight) {
  p.setBrush(Qt::NoBrush);
  if (highlight) {
    p.setPen(QPen(ToQColor(CChartPainter::kWhite), 4, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(path);
  }
  if (colour == CChartPainter::kDarkGrey) {
    // An unlinked end shows on any background: drawn by inverting what lies below.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(QColor(0xAF, 0xAF, 0xAF), 2, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(path);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  } else {
    p.setPen(QPen(ToQColor(colour), 2, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(path);
  }
  p.setPen(QPen(Qt::black, 1));
}

}  // namespace

void CChartPainter::PaintConnector(TChartConnector* connector, QPainter& p) {
  if (connector->Vertical()) {
    p.setPen(QPen(ToQColor(connector->m_LineColour), 2));
    const int x = connector->width() / 2;
    p.drawLine(x, 0, x, connector->height());
    return;
  }
  if (!connector->isEnabled()) return;
  if (connector == m_Form.DrawnState().m_pAnalysedConnector) DrawMarker(connector, p);
  if (m_Form.DrawnState().m_bReplaying) return;  // the lines come with the repaint after the step
  const int channels = ConnectorChannels(connector);
  for (int ch = 0; ch < channels; ++ch) DrawConnection(connector, p, connector->m_LineColour, ch, false);
}

void CChartPainter::DrawConnection(TChartConnector* connector, QPainter& p, TColor colour, int channel, bool highlight) {
  const int channels = ConnectorChannels(connector);
  const int yStep = connector->height() / (channels + 1);
  p.save();
  DrawLink(connector, p, colour, channel, yStep, highlight);
  p.restore();
}

void CChartPainter::DrawLink(TChartConnector* connector, QPainter& p, TColor colour, int channel, int yStep,
                             bool highlight) {
  const CLocation* loc = ConnectorLocation(connector);
  const CImageSeries* series = m_Form.ImageChart()->GetSeries(loc);
  const int w = connector->width(), h = connector->height();
  const int y = (channel + 1) * yStep;
  QPainterPath path;
  if (series == nullptr || (loc->m_Index > 0 && loc->m_Index < series->m_pItems->Count())) {
    path.moveTo(1, y);
    path.lineTo(w - 1, y);
  } else if (loc->m_Index >= series->m_pItems->Count() && loc->m_Index > 0) {
    // The output end: into the link's vertical line, or a short grey stub.
    const int slot = channel;
    if (series->m_pTarget[slot] != nullptr) {
      const int x = series->m_LinkX[slot] - connector->x();
      path.moveTo(1, y);
      path.lineTo(x - kArc / 2, y);
      path.quadTo(x, y, x, y + kArc / 2);
      path.lineTo(x, h);
    } else {
      path.moveTo(1, y);
      path.lineTo(CImageSeries::Grid().m_IconSize * 3 / 4, y);
      if (colour == kBlack) colour = kDarkGrey;
    }
  } else {
    // The input end: down the source's vertical line, or a short grey stub.
    const int slot = channel;
    const CImageSeries* source = series->m_pSource[slot];
    if (source != nullptr) {
      const int x = source->m_LinkX[series->m_SourceSlot[slot] & 1] - connector->x();
      path.moveTo(x, 0);
      path.lineTo(x, y - kArc / 2);
      path.quadTo(x, y, x + kArc / 2, y);
      path.lineTo(w - 1, y);
    } else {
      path.moveTo(w - 1, y);
      path.lineTo(6, y);
      if (colour == kBlack) colour = kDarkGrey;
    }
  }
  Stroke(p, path, colour, highlight);
}

void CChartPainter::DrawMarker(TChartConnector* connector, QPainter& p) {
  const CLocation* loc = ConnectorLocation(connector);
  const CImageSeries* series = m_Form.ImageChart()->GetSeries(loc);
  const bool between = series != nullptr && loc->m_Index > 0 && loc->m_Index < series->m_pItems->Count();
  const int x = between ? connector->width() / 2 : 12;
  const int y = connector->height() / 2 + 1;
  p.save();
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(m_bAnalysedConfirmed ? ToQColor(kAqua) : ToQColor(clBtnFace));
  p.drawEllipse(QRect(QPoint(x - 7, y - 7), QPoint(x + 7, y + 6)));
  p.restore();
}

}  // namespace tarvex
