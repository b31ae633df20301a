#pragma once
// The chart editor's mouse: a component dragged from the palette onto the drawing panel, the
// feedback over connectors (hover colours, the rubber line of a connection drag), and the
// connector channel the popup menu's commands act on. Built on press, move and release with the implicit mouse
// grab rather than on the platform's drag and drop, so that offscreen tests can drive it. The
// rules themselves are CChartEditor's. GUI thread only.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <cstdint>
#include <array>
#include <functional>
#include <map>

#include "chart/CompType.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CImageChart.h"

class QMouseEvent;

namespace tarvex {

class TDrawingPanel;
class CRubberLine;

// Colours as integers: 0xBBGGRR.
inline constexpr std::int32_t kBlack = 0, kRed = 255, kLightBlue = 0xFF8080;

class CChartMouse : public QObject {
  Q_OBJECT
 public:
  // The link at a connector end: its three connectors and two slots; all null when the end slot
  // is free or the connector stands inside a series.
  struct CLink {
    TBetterBevel* m_pOut = nullptr;
    TBetterBevel* m_pVertical = nullptr;
    TBetterBevel* m_pIn = nullptr;
    int m_OutSlot = 0;
    int m_InSlot = 0;
  };

  CChartMouse(TDrawingPanel* panel, CImageChart& chart, CChartEditor& editor);
  ~CChartMouse() override;

  // A palette icon starts a drag on a left press.
  void AttachPalette(TImage* icon);
  // The first connector whose rectangle strictly contains the panel point, in control order.
  TBetterBevel* ConnectorAt(QPoint panelPoint) const;
  CLink ConnectionAtEnd(const CLocation& loc) const;
  // The colour a connector's channel line is drawn in (black unless hovered or a drop target).
  std::int32_t ChannelColour(const TBetterBevel* connector, int channel) const;
  // Draws the highlighted connector and its link in black again.
  void ClearHighlight();
  // Forgets every drag, hover and highlight (the chart was closed).
  void Reset();

  // Whether the chart shows the large icons.
  std::function<bool()> m_LargeIcons;
  // Whether edits are allowed now (the drawn chart has caught up with the engine).
  std::function<bool()> m_CaughtUp;

  // Drag state, read by the tests and the painting.
  QPointer<TImage> m_pDragImage;
  bool m_bMayDrop = false;
  QPointer<TBetterBevel> m_pDropTarget;
  QPointer<TBetterBevel> m_pDragStart;
  int m_DragStartChannel = 0;
  bool m_bDragging = false;
  bool m_bConnectionAllowed = false;
  QPointer<TBetterBevel> m_pHighlighted;
  bool m_bFreeEnd = false;
  bool m_bConnected = false;
  int m_HoveredChannel = 0;
  QPoint m_LineStart, m_LineEnd;
  std::int32_t m_LineColour = -1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A drag watches the whole application's mouse until it ends.
  void BeginDrag();
  void EndDrag();
  void PaletteDrag(TImage* palette, QMouseEvent* event);
  void EndPaletteDrag(TImage* palette, QMouseEvent* event);
  void ConnectorMove(TBetterBevel* connector, QMouseEvent* event);
  void ConnectorPress(TBetterBevel* connector, QMouseEvent* event);
  void ConnectionDrag(QMouseEvent* event);
  void ConnectionDrop(QMouseEvent* event);
  void ConnectorLeave(TBetterBevel* connector);
  void SetColour(TBetterBevel* connector, int channel, std::int32_t colour);
  void DrawLink(const CLink& link, std::int32_t colour);
  void ClearColours();
  void AttachChild(QObject* child);
  QPoint PanelPoint(QMouseEvent* event) const;

  TDrawingPanel* m_pPanel;
  CImageChart& m_Chart;
  CChartEditor& m_Editor;
  CRubberLine* m_pRubber = nullptr;
  bool m_bPaletteDrag = false;
  QPointer<TImage> m_pDragPalette;
  QPointer<TBetterBevel> m_pHoverTarget;
  int m_TargetChannel = -1;
  // The channels' colours of each connector coloured since the last clearing; the guard tells a
  // connector deleted meanwhile (a change drawn while it was highlighted) from a new one at its address.
  struct CColours {
    QPointer<TBetterBevel> m_Guard;
    std::array<std::int32_t, 2> m_Channel{};
  };
  std::map<const TBetterBevel*, CColours> m_Colours;
};

}  // namespace tarvex
