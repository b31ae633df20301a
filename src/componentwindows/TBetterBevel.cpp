#include "componentwindows/TBetterBevel.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>

namespace tarvex {

TBetterBevel::TBetterBevel(QWidget* parent) : QFrame(parent) {
  SetShape(TBevelShape::bsBox);
  setAcceptDrops(true);
}

void TBetterBevel::SetShape(TBevelShape shape) {
  m_Shape = shape;
  switch (shape) {
    case TBevelShape::bsBox: setFrameStyle(QFrame::Box | QFrame::Sunken); break;
    case TBevelShape::bsFrame: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case TBevelShape::bsSpacer: setFrameStyle(QFrame::NoFrame); break;
  }
  update();
}

// Entering and leaving go to the handlers only: the bevel itself does not see them.
void TBetterBevel::enterEvent(QEnterEvent*) {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TBetterBevel::leaveEvent(QEvent*) {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TBetterBevel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (OnPaint) OnPaint(this);
}

void TBetterBevel::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), event->position().toPoint().x(), event->position().toPoint().y());
  else QFrame::mousePressEvent(event);
}

void TBetterBevel::mouseReleaseEvent(QMouseEvent* event) {
  if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), event->position().toPoint().x(), event->position().toPoint().y());
  else QFrame::mouseReleaseEvent(event);
}

void TBetterBevel::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) OnMouseMove(this, event->modifiers(), event->position().toPoint().x(), event->position().toPoint().y());
  else QFrame::mouseMoveEvent(event);
}

void TBetterBevel::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void TBetterBevel::dragMoveEvent(QDragMoveEvent* event) {
  bool accept = false;
  const QPoint p = event->position().toPoint();
  if (OnDragOver) OnDragOver(this, event->source(), p.x(), p.y(), accept);
  if (accept) event->acceptProposedAction();
  else event->ignore();
}

void TBetterBevel::dropEvent(QDropEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnDragDrop) {
    OnDragDrop(this, event->source(), p.x(), p.y());
    event->acceptProposedAction();
  }
}

}  // namespace tarvex
