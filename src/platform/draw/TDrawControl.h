#pragma once
// What a drawing surface and a graph need of the controls they draw on: the drawing panel
// (state, size, colour, and taking a finished frame) and the axis bevels (a canvas of their own).
// Qt-free; the GUI's panel and bevel widgets implement these.

#include "platform/draw/TCanvas.h"

namespace tarvex {

class TCanvasImage;

class TDrawControl {
 public:
  virtual ~TDrawControl() = default;
  // Any thread: the control's state as its own thread last saw it.
  virtual bool IsVisible() const = 0;
  virtual bool IsShowing() const = 0;
  virtual int Left() const = 0;
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  virtual TColor Color() const = 0;
  // Any thread: takes a copy of the frame and shows it at the control's next paint on its own
  // thread; never waits for that thread. False when the frame cannot be shown.
  virtual bool Present(const TCanvasImage& frame) = 0;
};

// A bevel beside the drawing panel on whose canvas the graphs write labels and marks.
class TCanvasControl {
 public:
  virtual ~TCanvasControl() = default;
  // Any thread.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Any thread; each drawing call of the canvas locks the bevel's image.
  virtual TCanvas& Canvas() = 0;
  // GUI thread: removes what was drawn on the canvas, then raises the bevel's paint event.
  virtual void Repaint() = 0;
};

}  // namespace tarvex
