#pragma once
// Bevels beside a drawing panel that offer a canvas the graphs write labels and marks on; a
// repaint removes what was drawn and raises OnPaint, whose handler writes the labels again.

#include <QFrame>
#include <atomic>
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

// The Y-axis bevel: a bevel with a canvas.
class TBetterBevel : public TBevelWithCanvas {
  Q_OBJECT
 public:
  using TBevelWithCanvas::TBevelWithCanvas;
};

}  // namespace tarvex
