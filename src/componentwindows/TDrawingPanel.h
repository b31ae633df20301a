#pragma once
// A panel that reports the mouse entering and leaving it (after which the panel handles the
// event as usual) and runs its OnPaint handler after painting its background and border, so what
// the handler draws lies on top. The drawn chart's surface is one.

#include <QFrame>
#include <functional>

namespace tarvex {

class TDrawingPanel : public QFrame {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(QObject* sender)>;
  explicit TDrawingPanel(QWidget* parent = nullptr);

  TNotifyEvent OnPaint, OnMouseEnter, OnMouseLeave;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarvex
