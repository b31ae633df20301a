#pragma once
// A GDI-like canvas over an image: pens, brushes, lines, polylines, rectangles and stock-font
// text, for the graphs' back surfaces and the axis bevels. The header is free of Qt so that the
// engine can draw through it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tarvex {

// A colour as 0x00BBGGRR (red in the low byte).
using TColor = std::uint32_t;
constexpr TColor RGB(unsigned r, unsigned g, unsigned b) { return (b << 16) | (g << 8) | r; }
constexpr unsigned GetRValue(TColor c) { return c & 0xFFu; }
constexpr unsigned GetGValue(TColor c) { return (c >> 8) & 0xFFu; }
constexpr unsigned GetBValue(TColor c) { return (c >> 16) & 0xFFu; }
// The button-face colour of the desktop theme the workbench draws with.
constexpr TColor clBtnFace = RGB(240, 240, 240);
constexpr TColor clBlack = 0;

struct TPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct TSize {
  std::int32_t cx = 0;
  std::int32_t cy = 0;
};

// The two stock fonts the cursor texts and axis labels use (their Windows stock-object numbers).
enum class TStockFont : int { OemFixed = 10, AnsiVar = 12 };

class TCanvasImage;

// Draws on one image. Not thread-safe by itself: the image's owner serialises the users (the
// graphs hold their own lock while drawing on a back surface; a bevel's canvas locks its image
// around every call).
class TCanvas {
 public:
  // The canvas draws on image, which must outlive it; lock, when given, is held around each call.
  explicit TCanvas(TCanvasImage& image, std::mutex* lock = nullptr);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  void SetPenColor(TColor colour) { m_PenColor = colour; }
  TColor PenColor() const { return m_PenColor; }
  void SetPenWidth(int width) { m_PenWidth = width; }
  int PenWidth() const { return m_PenWidth; }
  void SetBrushColor(TColor colour) { m_BrushColor = colour; }
  TColor BrushColor() const { return m_BrushColor; }
  // Centred text alignment (TA_CENTER) instead of left-aligned.
  void SetTextCentred(bool centred) { m_bCentred = centred; }
  void SetFont(TStockFont font) { m_Font = font; }

  void MoveTo(int x, int y);
  // A line from the current position to (x, y), which becomes the current position.
  void LineTo(int x, int y);
  void Polyline(const TPoint* points, int count);
  // Filled with the brush, outlined with the pen; the right and bottom edges are exclusive.
  void Rectangle(int left, int top, int right, int bottom);
  // Text with its top at y; x is its left edge, or its centre when centred. Text needs the
  // font database of a running Qt GUI application; without one nothing is drawn and
  // TextExtent reports a fixed cell of 7 x 13 pixels per character.
  void TextOut(int x, int y, const std::string& text);
  TSize TextExtent(const std::string& text) const;
  int Width() const;
  int Height() const;
  // Observes every text written, with its place (for checks of label texts).
  void SetTextObserver(std::function<void(int x, int y, const std::string& text)> observer) {
    m_OnText = std::move(observer);
  }
  // Told after every drawing call (outside the lock), so that a widget can repaint itself.
  void SetChangeObserver(std::function<void()> observer) { m_OnChanged = std::move(observer); }

 private:
  TCanvasImage& m_Image;
  std::mutex* m_pLock;
  TColor m_PenColor = clBlack;
  int m_PenWidth = 1;
  TColor m_BrushColor = RGB(255, 255, 255);
  bool m_bCentred = false;
  TStockFont m_Font = TStockFont::AnsiVar;
  TPoint m_Pos;
  std::function<void(int, int, const std::string&)> m_OnText;
  std::function<void()> m_OnChanged;
};

}  // namespace tarvex
