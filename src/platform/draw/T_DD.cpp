#include "platform/draw/T_DD.h"

#include <algorithm>

#include "platform/draw/TDrawControl.h"

namespace tarvex {

T_DD::T_DD(TDrawControl& control)
    : m_Control(control),
      m_Height(std::max(0, control.ClientHeight())),
      m_Width(std::max(0, control.ClientWidth())),
      m_Back(m_Width, m_Height, control.Color()) {
  // An empty panel (hidden, or squeezed to nothing) gets an empty surface that draws nothing.
  if (m_Width > 0 && m_Height > 0 && m_Back.IsNull()) throw EDDError("CreateSurface Failed in DDCreateSurface");
  m_pDC = std::make_unique<TCanvas>(m_Back);
  m_bReady = true;
  ClearBackSurface();
}

T_DD::~T_DD() = default;

TCanvas* T_DD::GetDC() {
  if (m_Back.IsNull()) return nullptr;
  m_bDCHeld = true;
  return m_pDC.get();
}

void T_DD::ReleaseDC() { m_bDCHeld = false; }

void T_DD::Flip() {
  if (!m_bReady) return;
  if (!m_Control.Present(m_Back)) RaiseError("Flipping");
}

void T_DD::ClearBackSurface() {
  if (m_Back.IsNull()) return;
  TCanvas dc(m_Back);
  dc.SetBrushColor(m_Control.Color());
  dc.SetPenColor(clBlack);
  dc.Rectangle(0, 0, m_Width, m_Height);
}

void T_DD::RaiseError(const char* text) {
  m_bReady = false;
  throw EDDError(text);
}

}  // namespace tarvex
