#include "widgets/TBevelWithCanvas.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/draw/TCanvasImageQt.h"

namespace tarvex {

TBevelWithCanvas::TBevelWithCanvas(QWidget* parent)
    : QFrame(parent), m_Image(1, 1, clBtnFace), m_Canvas(m_Image, &m_Mutex) {
  setFrameStyle(QFrame::NoFrame);
  // Marks drawn from the display thread show at the bevel's next paint on its own thread.
  m_Canvas.SetChangeObserver([this] { QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection); });
}

void TBevelWithCanvas::Repaint() {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Image.Fill(clBtnFace);
  }
  if (OnPaint) OnPaint();
  // Any thread may have drawn; the widget repaints on its own thread.
  QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

QImage TBevelWithCanvas::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Image.GetImpl().image.copy();
}

void TBevelWithCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  std::lock_guard<std::mutex> lock(m_Mutex);
  p.drawImage(0, 0, m_Image.GetImpl().image);
}

void TBevelWithCanvas::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Image.Reset(width(), height(), clBtnFace);
  }
  m_Width.store(width(), std::memory_order_release);
  m_Height.store(height(), std::memory_order_release);
  if (OnPaint) OnPaint();
  update();
}

TBetterBevel::TBetterBevel(QWidget* parent) : TBevelWithCanvas(parent) { setAcceptDrops(true); }

// Entering and leaving go to the handlers only: the bevel itself does not see them.
void TBetterBevel::enterEvent(QEnterEvent*) {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TBetterBevel::leaveEvent(QEvent*) {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TBetterBevel::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
  else TBevelWithCanvas::mousePressEvent(event);
}

void TBetterBevel::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
  else TBevelWithCanvas::mouseReleaseEvent(event);
}

void TBetterBevel::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseMove) OnMouseMove(this, event->modifiers(), p.x(), p.y());
  else TBevelWithCanvas::mouseMoveEvent(event);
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
  if (!OnDragDrop) return;
  OnDragDrop(this, event->source(), p.x(), p.y());
  event->acceptProposedAction();
}

}  // namespace tarvex
