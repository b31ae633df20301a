#pragma once
// The panel a graph draws on: shows the frames its drawing surface presents (from any thread)
// and raises OnPaint after its own painting and OnResize after a new size.

#include <QFrame>
#include <QImage>
#include <atomic>
#include <functional>
#include <mutex>

#include "platform/draw/TDrawControl.h"

namespace tarvex {

class TDrawingPanel : public QFrame, public TDrawControl {
  Q_OBJECT
 public:
  explicit TDrawingPanel(QWidget* parent = nullptr, TColor colour = RGB(253, 255, 250));

  bool IsVisible() const override { return m_bVisible.load(std::memory_order_acquire); }
  bool IsShowing() const override { return m_bShowing.load(std::memory_order_acquire); }
  int Left() const override { return m_Left.load(std::memory_order_acquire); }
  int ClientWidth() const override { return m_Width.load(std::memory_order_acquire); }
  int ClientHeight() const override { return m_Height.load(std::memory_order_acquire); }
  TColor Color() const override { return m_Colour; }
  bool Present(const TCanvasImage& frame) override;

  // GUI thread: the visibility flag of the panel itself.
  void SetVisible(bool visible);
  // The frame last presented (GUI thread).
  QImage Frame() const;

  std::function<void()> OnPaint;
  std::function<void()> OnResize;
  // Raised when the mouse enters or leaves; the panel then handles the event as usual.
  std::function<void(QObject* sender)> OnMouseEnter, OnMouseLeave;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Mirror();

  TColor m_Colour;
  mutable std::mutex m_FrameMutex;
  QImage m_Frame;
  std::atomic<bool> m_bVisible{false};
  std::atomic<bool> m_bShowing{false};
  std::atomic<int> m_Left{0};
  std::atomic<int> m_Width{0};
  std::atomic<int> m_Height{0};
  bool m_bInPaint = false;  // GUI thread only
  int m_FramesInPaint = 0;  // GUI thread only
};

}  // namespace tarvex
