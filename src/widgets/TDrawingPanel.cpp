#include "widgets/TDrawingPanel.h"

#include <QPainter>
#include <QThread>

#include "platform/draw/TCanvasImageQt.h"

namespace tarvex {

TDrawingPanel::TDrawingPanel(QWidget* parent, TColor colour) : QFrame(parent), m_Colour(colour) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setMinimumHeight(20);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  Mirror();
}

void TDrawingPanel::Mirror() {
  m_bVisible.store(!isHidden(), std::memory_order_release);
  m_bShowing.store(isVisible(), std::memory_order_release);
  m_Left.store(x(), std::memory_order_release);
  m_Width.store(contentsRect().width(), std::memory_order_release);
  m_Height.store(contentsRect().height(), std::memory_order_release);
}

bool TDrawingPanel::Present(const TCanvasImage& frame) {
  {
    std::lock_guard<std::mutex> lock(m_FrameMutex);
    m_Frame = frame.GetImpl().image;  // shared until the surface is drawn on again
  }
  // A frame made by the paint handler itself is shown by that same paint: asking for another
  // paint would run the handler again, for ever.
  if (QThread::currentThread() == thread() && m_bInPaint) {
    ++m_FramesInPaint;
    return true;
  }
  // Painting happens on the GUI thread only; the call is dropped if the panel is gone.
  QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
  return true;
}

QImage TDrawingPanel::Frame() const {
  std::lock_guard<std::mutex> lock(m_FrameMutex);
  return m_Frame;
}

void TDrawingPanel::SetVisible(bool visible) {
  setVisible(visible);
  Mirror();
}

void TDrawingPanel::paintEvent(QPaintEvent* event) {
  {
    QPainter p(this);
    const QRect r = contentsRect();
    p.fillRect(r, ToQColor(m_Colour));
    const QImage frame = Frame();
    if (!frame.isNull()) p.drawImage(r.topLeft(), frame);
  }
  QFrame::paintEvent(event);
  if (!OnPaint) return;
  m_bInPaint = true;
  m_FramesInPaint = 0;
  OnPaint();
  m_bInPaint = false;
  if (m_FramesInPaint > 0) {
    QPainter p(this);
    p.drawImage(contentsRect().topLeft(), Frame());
  }
}

void TDrawingPanel::enterEvent(QEnterEvent* event) {
  if (OnMouseEnter) OnMouseEnter(this);
  QFrame::enterEvent(event);
}

void TDrawingPanel::leaveEvent(QEvent* event) {
  if (OnMouseLeave) OnMouseLeave(this);
  QFrame::leaveEvent(event);
}

void TDrawingPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Mirror();
  if (OnResize) OnResize();
}

void TDrawingPanel::moveEvent(QMoveEvent* event) {
  QFrame::moveEvent(event);
  Mirror();
}

void TDrawingPanel::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  Mirror();
  if (OnResize) OnResize();
}

void TDrawingPanel::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  Mirror();
}

void TDrawingPanel::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  Mirror();
}

}  // namespace tarvex
