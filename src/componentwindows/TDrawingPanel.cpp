#include "componentwindows/TDrawingPanel.h"

#include <QPainter>

namespace tarvex {

TDrawingPanel::TDrawingPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setAutoFillBackground(true);
}

void TDrawingPanel::enterEvent(QEnterEvent* event) {
  if (OnMouseEnter) OnMouseEnter(this);
  QFrame::enterEvent(event);
}

void TDrawingPanel::leaveEvent(QEvent* event) {
  if (OnMouseLeave) OnMouseLeave(this);
  QFrame::leaveEvent(event);
}

void TDrawingPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (OnPaint) OnPaint(this);
}

}  // namespace tarvex
