#include "componentwindows/TBevelWithCanvas.h"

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

}  // namespace tarvex
