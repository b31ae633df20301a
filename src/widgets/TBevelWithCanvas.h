#pragma once
// Bevels beside a drawing panel that offer a canvas the graphs write labels and marks on; a
// repaint removes what was drawn and raises OnPaint, whose handler writes the labels again.

#include <QFrame>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/draw/TCanvas.h"
#include "platform/draw/TCanvasImage.h"
#include "platform/draw/TDrawControl.h"

namespace tarvex {

class TBevelWithCanvas : public QFrame, public TCanvasControl {
  Q_OBJECT
 public:
  explicit TBevelWithCanvas(QWidget* parent = nullptr);

  int Width() const override { return m_Width.load(std::memory_order_acquire); }
  int Height() const override { return m_Height.load(std::memory_order_acquire); }
  TCanvas& Canvas() override { return m_Canvas; }
  void Repaint() override;
  // The canvas image (GUI thread), for checks of what the bevel shows.
  QImage Snapshot() const;

  std::function<void()> OnPaint;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  mutable std::mutex m_Mutex;
  TCanvasImage m_Image;
  TCanvas m_Canvas;
  std::atomic<int> m_Width{0};
  std::atomic<int> m_Height{0};
};

// A bevel with a canvas that also reports the mouse entering and leaving it (the bevel itself
// does not see them) and passes on drags and mouse buttons: the graphs' Y-axis bevels and the
// drawn chart's connectors.
class TBetterBevel : public TBevelWithCanvas {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(QObject* sender)>;
  using TMouseEvent = std::function<void(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
  using TMouseMoveEvent = std::function<void(QObject* sender, Qt::KeyboardModifiers shift, int x, int y)>;
  using TDragOverEvent = std::function<void(QObject* sender, QObject* source, int x, int y, bool& accept)>;
  using TDragDropEvent = std::function<void(QObject* sender, QObject* source, int x, int y)>;

  explicit TBetterBevel(QWidget* parent = nullptr);

  // The owner's word (the drawn chart keeps an owned location here).
  std::intptr_t Tag = 0;
  TNotifyEvent OnMouseEnter, OnMouseLeave;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  Qt::CursorShape DragCursor = Qt::DragMoveCursor;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace tarvex
