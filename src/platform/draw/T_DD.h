#pragma once
// The off-screen drawing surface of one graph: a back surface of the drawing panel's client size
// on which the graph draws, copied whole to the panel once per frame.

#include <memory>

#include "platform/draw/EDDError.h"
#include "platform/draw/TCanvas.h"
#include "platform/draw/TCanvasImage.h"

namespace tarvex {

class TDrawControl;

class T_DD {
 public:
  // GUI thread. Makes the back surface at the control's client size and clears it to the
  // control's colour; raises EDDError when the surface cannot be made.
  explicit T_DD(TDrawControl& control);
  ~T_DD();
  T_DD(const T_DD&) = delete;
  T_DD& operator=(const T_DD&) = delete;

  // Set when no surface could be made at all (never on this platform: images always exist).
  bool NoDirectDraw() const { return m_bNoDirectDraw; }
  bool Ready() const { return m_bReady; }
  int Width() const { return m_Width; }
  int Height() const { return m_Height; }

  // The back surface's canvas for one drawing pass, or null when it has none; ReleaseDC ends
  // the pass. The caller serialises passes and Flip (the graph's lock).
  TCanvas* GetDC();
  void ReleaseDC();
  // Copies the whole back surface to the control. Does nothing while not ready; when the copy
  // fails it clears ready for good and raises EDDError "Flipping".
  void Flip();
  // Fills the back surface with the control's colour, outlined with the default black pen.
  void ClearBackSurface();
  const TCanvasImage& BackSurface() const { return m_Back; }

 private:
  [[noreturn]] void RaiseError(const char* text);

  TDrawControl& m_Control;
  int m_Height;
  int m_Width;
  bool m_bReady = false;
  bool m_bNoDirectDraw = false;
  TCanvasImage m_Back;
  std::unique_ptr<TCanvas> m_pDC;
  bool m_bDCHeld = false;
};

}  // namespace tarvex
