#pragma once
// The arrangement of the main window's areas: the chart above, below, left or right of the
// display panel with the share the display panel keeps through resizes, the two displays side
// by side or stacked, the button tool bar, and the palette on its own row or beside the tool
// bars. GUI thread only.

class QAction;
class QBoxLayout;
class QScrollArea;
class QSplitter;
class QToolBar;
class QWidget;

namespace tarvex {

class CPanelLayout {
 public:
  enum Position { kTop = 1, kBottom = 2, kLeft = 3, kRight = 4 };

  struct Areas {
    QWidget* window;
    QSplitter* splitter;
    QScrollArea* chart;
    QWidget* graphPanel;
    QWidget* scopePanel;
    QWidget* specPanel;
    QBoxLayout* graphLayout;
    QToolBar* paletteBar;  // a band of the window's top tool-bar area
  };
  explicit CPanelLayout(const Areas& areas) : m_A(areas) {}

  // The chart at a position; above or below the display panel gets 0.65 of the space, beside
  // it 0.5 (the display panel's share).
  void SetChartPosition(Position position);
  Position ChartPosition() const { return m_Position; }
  // Shares the splitter between the chart and the display panel by the share, each area kept
  // between 20 % and 70 % of the space; then measures the share again once the splitter shows.
  // Called whenever the splitter's size changes.
  void FormResize();
  // Measures the display panel's share from the splitter; left alone when the areas have no size.
  void SaveSplitRatio();
  float GraphShare() const { return m_GraphShare; }
  // The display panel shows while either display does; then the areas are shared again.
  void ApplyGraphPanelVisibility(bool scope, bool spectrum);
  // The palette beside the tool bars (true, at the end of their row) or on a row of its own;
  // a palette already where it belongs stays where the user put it.
  void SetPaletteAtTop(bool top);
  // True while SetPaletteAtTop moves the palette band.
  bool Arranging() const { return m_bArranging; }
  bool PaletteAtTop() const { return m_bPaletteAtTop; }

 private:
  Areas m_A;
  Position m_Position = kTop;
  float m_GraphShare = 0.35f;
  bool m_bPaletteAtTop = false;
  bool m_bArranging = false;
  bool m_bResizing = false;
};

}  // namespace tarvex
