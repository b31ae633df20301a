#pragma once
// A bevel that reports the mouse entering and leaving it and paints its OnPaint handler over its
// own painting; the drawn chart's connectors are these, in the spacer shape (only the handler's
// drawing shows). It also passes on drags and mouse buttons to the chart editor.

#include <QFrame>
#include <cstdint>
#include <functional>

namespace tarvex {

class TBetterBevel : public QFrame {
  Q_OBJECT
 public:
  enum class TBevelShape { bsBox, bsFrame, bsSpacer };
  using TNotifyEvent = std::function<void(QObject* sender)>;
  using TMouseEvent = std::function<void(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
  using TMouseMoveEvent = std::function<void(QObject* sender, Qt::KeyboardModifiers shift, int x, int y)>;
  using TDragOverEvent = std::function<void(QObject* sender, QObject* source, int x, int y, bool& accept)>;
  using TDragDropEvent = std::function<void(QObject* sender, QObject* source, int x, int y)>;

  explicit TBetterBevel(QWidget* parent = nullptr);
  void SetShape(TBevelShape shape);
  TBevelShape Shape() const { return m_Shape; }

  // The owner's word (the drawn chart keeps an owned location here).
  std::intptr_t Tag = 0;
  TNotifyEvent OnMouseEnter, OnMouseLeave, OnPaint;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  Qt::CursorShape DragCursor = Qt::DragMoveCursor;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TBevelShape m_Shape = TBevelShape::bsBox;
};

}  // namespace tarvex
