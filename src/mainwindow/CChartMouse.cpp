#include "mainwindow/CChartMouse.h"

#include <QApplication>
#include <algorithm>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include "chart/CHistory.h"
#include "chart/CModifySRate.h"
#include "widgets/TDrawingPanel.h"
#include "mainwindow/CComponentIcons.h"
#include "mainwindow/TChartConnector.h"

namespace tarvex {

namespace {

bool IsVertical(const TBetterBevel* bevel) { return bevel->width() == 5; }

// The channel of a connector under a point at height y of it.
int ChannelAt(const TBetterBevel* connector, int y) {
  return ConnectorChannels(connector) == 1 || y < connector->height() / 2 ? 0 : 1;
}

}  // namespace

// The rubber line of a connection drag: dashed, over the whole panel, transparent to the mouse.
class CRubberLine : public QWidget {
 public:
  CRubberLine(QWidget* panel, const CChartMouse& owner) : QWidget(panel), m_Owner(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(panel->rect());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (m_Owner.m_LineColour < 0 || m_Owner.m_LineStart == m_Owner.m_LineEnd) return;
    QPainter p(this);
    p.setPen(QPen(ToQColor(m_Owner.m_LineColour), 1, Qt::DashLine));
    p.drawLine(m_Owner.m_LineStart, m_Owner.m_LineEnd);
  }

 private:
  const CChartMouse& m_Owner;
};

CChartMouse::CChartMouse(TDrawingPanel* panel, CImageChart& chart, CChartEditor& editor)
    : QObject(panel), m_pPanel(panel), m_Chart(chart), m_Editor(editor) {
  m_pRubber = new CRubberLine(panel, *this);
  m_pRubber->show();
  panel->installEventFilter(this);
  panel->setMouseTracking(true);  // a move over the empty panel clears a connector's highlight
  for (QObject* child : panel->children()) AttachChild(child);

}

CChartMouse::~CChartMouse() { delete m_pDragImage.data(); }

void CChartMouse::AttachPalette(TImage* icon) {
  icon->installEventFilter(this);
  icon->setProperty("tarvexPaletteIcon", true);
}

void CChartMouse::AttachChild(QObject* child) {
  if (auto* bevel = qobject_cast<TBetterBevel*>(child)) {
    bevel->installEventFilter(this);
    bevel->setMouseTracking(true);
  } else if (auto* icon = qobject_cast<TImage*>(child); icon != nullptr && icon != m_pDragImage) {
    icon->installEventFilter(this);
  }
}

QPoint CChartMouse::PanelPoint(QMouseEvent* event) const {
  return m_pPanel->mapFromGlobal(event->globalPosition().toPoint());
}

TBetterBevel* CChartMouse::ConnectorAt(QPoint p) const {
  for (QObject* child : m_pPanel->children()) {
    auto* bevel = qobject_cast<TBetterBevel*>(child);
    if (bevel == nullptr || ConnectorLocation(bevel) == nullptr) continue;
    const QRect r = bevel->geometry();
    if (r.left() < p.x() && p.x() < r.left() + r.width() && r.top() < p.y() && p.y() < r.top() + r.height())
      return bevel;
  }
  return nullptr;
}

CChartMouse::CLink CChartMouse::ConnectionAtEnd(const CLocation& loc) const {
  CLink link;
  CImageSeries* series = m_Chart.GetSeries(&loc);
  if (series == nullptr || series->m_pItems->Empty() || loc.m_Connector > 1) return link;
  const int slot = loc.m_Connector;
  auto firstConnector = [](CImageSeries* s) { return s->m_pItems->Get(0)->Tag->m_pConnector; };
  if (loc.m_Index == series->m_pItems->Count()) {
    CImageSeries* target = series->m_pTarget[slot];
    if (target == nullptr || target->m_pItems->Empty()) return link;
    link = {series->m_pTrailingConnector, series->m_pVerticalConnectors[slot], firstConnector(target), slot,
            series->m_TargetSlot[slot]};
  } else if (loc.m_Index == 0) {
    CImageSeries* source = series->m_pSource[slot];
    if (source == nullptr) return link;
    const int outSlot = series->m_SourceSlot[slot];
    link = {source->m_pTrailingConnector, source->m_pVerticalConnectors[outSlot], firstConnector(series), outSlot,
            slot};
  }
  return link;
}

std::int32_t CChartMouse::ChannelColour(const TBetterBevel* connector, int channel) const {
  const auto it = m_Colours.find(connector);
  // An entry whose connector was deleted (a new one may have its address) counts as black.
  if (it == m_Colours.end() || it->second.m_pConnector != connector || channel < 0 || channel > 1) return kBlack;
  return it->second.m_Colours[channel];
}

void CChartMouse::SetColour(TBetterBevel* connector, int channel, std::int32_t colour) {
  if (connector == nullptr) return;
  CColours& entry = m_Colours[connector];
  if (entry.m_pConnector != connector) entry = CColours{connector, {kBlack, kBlack}};
  if (entry.m_Colours[channel] == colour) return;
  entry.m_Colours[channel] = colour;
  // The painter draws a connector's lines in one colour: the hovered channel's, when any.
  if (auto* drawn = qobject_cast<TChartConnector*>(connector))
    drawn->m_LineColour = static_cast<TColor>(entry.m_Colours[0] != kBlack ? entry.m_Colours[0] : entry.m_Colours[1]);
  connector->update();
}

void CChartMouse::DrawLink(const CLink& link, std::int32_t colour) {
  SetColour(link.m_pOut, link.m_OutSlot, colour);
  SetColour(link.m_pIn, link.m_InSlot, colour);
  SetColour(link.m_pVertical, 0, colour);
}

void CChartMouse::ClearColours() {
  // Only connectors still standing are drawn black again.
  std::vector<TBetterBevel*> coloured;
  for (auto& [key, entry] : m_Colours)
    if (entry.m_pConnector && (entry.m_Colours[0] != kBlack || entry.m_Colours[1] != kBlack))
      coloured.push_back(entry.m_pConnector);
  for (TBetterBevel* connector : coloured) SetColour(connector, 0, kBlack), SetColour(connector, 1, kBlack);
  m_Colours.clear();
}

void CChartMouse::CancelDrag() {
  delete m_pDragImage.data();
  m_bMayDrop = m_bConnectionAllowed = false;
  m_pDropTarget = m_pDragStart = m_pHoverTarget = nullptr;
  m_LineColour = -1;
  m_pRubber->update();
  ClearColours();
  EndDrag();
}

void CChartMouse::ClearHighlight() {
  m_pHighlighted = nullptr;
  ClearColours();
  m_bFreeEnd = m_bConnected = false;
}

void CChartMouse::BeginDrag() {
  // The panel receives drops over the whole visible chart area, also before the first layout.
  if (QWidget* view = m_pPanel->parentWidget())
    m_pPanel->resize(std::max(m_pPanel->width(), view->width()), std::max(m_pPanel->height(), view->height()));
  qApp->installEventFilter(this);
}

void CChartMouse::EndDrag() {
  qApp->removeEventFilter(this);
  m_bPaletteDrag = m_bDragging = false;
  m_pDragPalette = nullptr;
}

void CChartMouse::Reset() {
  CancelDrag();
  m_bFreeEnd = m_bConnected = false;
  m_pHighlighted = nullptr;
}

bool CChartMouse::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The window lost the mouse to another (a dialog, a switch of windows): the drag ends with
  // nothing dropped.
  if ((m_bPaletteDrag || m_bDragging) && type == QEvent::WindowDeactivate) {
    CancelDrag();
    return false;
  }
  // While a drag runs, its moves and its release are taken wherever they are delivered: the
  // pressed control's implicit grab holds on a real screen, not always for synthetic events.
  if ((m_bPaletteDrag || m_bDragging) && watched->isWidgetType() &&
      (type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
    auto* e = static_cast<QMouseEvent*>(event);
    if (m_bPaletteDrag && m_pDragPalette) {
      if (type == QEvent::MouseMove) PaletteDrag(m_pDragPalette, e);
      else EndPaletteDrag(m_pDragPalette, e);
    } else if (m_bDragging && m_pDragStart) {
      if (type == QEvent::MouseMove) ConnectionDrag(e);
      else ConnectionDrop(e);
    } else {
      EndDrag();
    }
    return true;
  }
  if (watched == m_pPanel) {
    if (type == QEvent::ChildPolished) AttachChild(static_cast<QChildEvent*>(event)->child());
    else if (type == QEvent::Resize) m_pRubber->setGeometry(m_pPanel->rect());
    else if (type == QEvent::MouseMove && m_pHighlighted) ClearHighlight();  // back on the empty panel
    return false;
  }
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                     type == QEvent::MouseButtonRelease;
  if (auto* icon = qobject_cast<TImage*>(watched)) {
    if (!mouse) return false;
    auto* e = static_cast<QMouseEvent*>(event);
    if (icon->property("tarvexPaletteIcon").toBool()) {
      if (type == QEvent::MouseButtonPress && e->button() == Qt::LeftButton && icon->isEnabled() && icon->Tag) {
        delete m_pDragImage.data();
        m_pDragImage = new TImage(m_pPanel);
        m_pDragImage->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_pDragImage->setPixmap(ComponentIcon(icon->Tag->m_Type, m_LargeIcons && m_LargeIcons(), true,
                                              m_pPanel->devicePixelRatioF()));
        m_pDragImage->adjustSize();
        m_pDragImage->hide();
        m_pDragPalette = icon;
        BeginDrag();
        m_bPaletteDrag = true;
        return true;
      }
      return type != QEvent::MouseMove;
    }
    return false;
  }
  auto* connector = qobject_cast<TBetterBevel*>(watched);
  if (connector == nullptr || ConnectorLocation(connector) == nullptr) return false;
  if (type == QEvent::Leave) {
    ConnectorLeave(connector);
    return false;
  }
  if (!mouse) return false;
  auto* e = static_cast<QMouseEvent*>(event);
  if (type == QEvent::MouseButtonPress) {
    // A right press goes on to the connector, which pops its menu up.
    ConnectorPress(connector, e);
    return e->button() != Qt::RightButton;
  }
  if (type == QEvent::MouseMove) ConnectorMove(connector, e);
  return true;
}

// --- palette drags ---

void CChartMouse::PaletteDrag(TImage* palette, QMouseEvent* event) {
  const QPoint p = PanelPoint(event);
  TBetterBevel* old = m_pDropTarget;
  if (!m_pPanel->rect().contains(p)) {
    m_pDragImage->hide();
    m_pDropTarget = nullptr;
  } else {
    m_pDragImage->show();
    m_pDragImage->move(p - QPoint(m_pDragImage->width() / 2, m_pDragImage->height() / 2));
    TBetterBevel* connector = qobject_cast<TBetterBevel*>(m_pPanel->childAt(p));
    if (connector == nullptr || ConnectorLocation(connector) == nullptr) connector = ConnectorAt(p);
    if (connector != nullptr) {
      m_bMayDrop = m_Editor.CanDropOnConnector(connector, palette->Tag->m_Type);
      m_pDropTarget = m_bMayDrop ? connector : nullptr;
      m_pDragImage->raise();
    } else {
      // On empty panel a drop starts a new group.
      m_bMayDrop = true;
      m_pDropTarget = nullptr;
      m_pDragImage->lower();
    }
  }
  if (old != m_pDropTarget) {
    if (old != nullptr) SetColour(old, 0, kBlack), SetColour(old, 1, kBlack);
    if (m_pDropTarget) SetColour(m_pDropTarget, 0, kRed), SetColour(m_pDropTarget, 1, kRed);
  }
}

void CChartMouse::EndPaletteDrag(TImage* palette, QMouseEvent* event) {
  PaletteDrag(palette, event);
  const QPoint p = PanelPoint(event);
  const bool onPanel = m_pPanel->rect().contains(p);
  TBetterBevel* connector = m_pDropTarget;
  const bool mayDrop = m_bMayDrop && onPanel && (connector != nullptr || ConnectorAt(p) == nullptr);
  if (m_pDropTarget) SetColour(m_pDropTarget, 0, kBlack), SetColour(m_pDropTarget, 1, kBlack);
  m_bMayDrop = false;
  EndDrag();
  m_pDropTarget = nullptr;
  delete m_pDragImage.data();
  if (!mayDrop) return;
  CLocation loc;
  int channels = 1;
  m_Editor.DropPlace(connector, palette->Tag->m_Type, loc, channels);
  m_Editor.InsertComponent(palette->Tag->m_Type, loc, channels);
}

// --- connector hover and connection drags ---

void CChartMouse::ConnectorMove(TBetterBevel* connector, QMouseEvent* event) {
  if (m_CaughtUp && !m_CaughtUp()) return;
  CLocation* loc = ConnectorLocation(connector);
  CImageSeries* series = m_Chart.GetSeries(loc);
  if (series == nullptr || !connector->isEnabled()) return;
  const QPoint at = event->position().toPoint();
  if (IsVertical(connector)) {
    const CLink link = ConnectionAtEnd(*loc);
    m_HoveredChannel = link.m_OutSlot;
    DrawLink(link, kLightBlue);
    m_bConnected = link.m_pOut != nullptr;
    return;
  }
  const int channel = ChannelAt(connector, at.y());
  const int count = series->m_pItems->Count();
  loc->m_Connector = static_cast<std::uint16_t>(channel);
  const CLink link = ConnectionAtEnd(*loc);
  const bool nearLink = link.m_pOut != nullptr && series->m_LinkX[link.m_OutSlot] + 10 - connector->x() < at.x();
  m_HoveredChannel = channel;
  m_bFreeEnd = loc->m_Index == 0 ? series->m_pSource[channel] == nullptr
               : loc->m_Index == count ? series->m_pTarget[channel] == nullptr
                                       : false;
  std::int32_t colour = kLightBlue;
  if (m_bFreeEnd) colour = kRed;
  else if (connector == series->m_pTrailingConnector && link.m_pOut == connector && nearLink) colour = kBlack;
  m_bConnected = colour == kLightBlue;
  if (link.m_pOut != nullptr) DrawLink(link, colour);
  else SetColour(connector, channel, colour);
  if (ConnectorChannels(connector) == 2) SetColour(connector, 1 - channel, kBlack);
}

void CChartMouse::ConnectorLeave(TBetterBevel* connector) {
  if (m_bDragging && connector == m_pDragStart) {
    m_bFreeEnd = m_bConnected = false;
    return;
  }
  if (connector == m_pHighlighted) return;
  if (const CLocation* loc = ConnectorLocation(connector)) {
    for (int channel = 0; channel < 2; ++channel) {
      CLocation end = *loc;
      end.m_Connector = static_cast<std::uint16_t>(channel);
      DrawLink(ConnectionAtEnd(end), kBlack);
    }
  }
  SetColour(connector, 0, kBlack);
  SetColour(connector, 1, kBlack);
  m_bFreeEnd = m_bConnected = false;
}

void CChartMouse::ConnectorPress(TBetterBevel* connector, QMouseEvent* event) {
  // The hover state may be left from another connector (one deleted under the mouse leaves no
  // Leave): a disabled connector starts nothing.
  if ((!m_bFreeEnd && !m_bConnected) || !connector->isEnabled()) return;
  const CLocation* loc = ConnectorLocation(connector);
  const int channels = ConnectorChannels(connector);
  if (!IsVertical(connector)) m_DragStartChannel = channels == 2 && event->position().y() > connector->height() / 2 ? 1 : 0;
  if (event->button() == Qt::LeftButton && m_bFreeEnd) {
    const CImageSeries* series = m_Chart.GetSeries(loc);
    const bool trailing = series != nullptr && loc->m_Index == series->m_pItems->Count();
    const QRect r = connector->geometry();
    m_LineStart = QPoint(trailing ? r.left() + r.width() : r.left(),
                         r.top() + (m_DragStartChannel + 1) * r.height() / (channels + 1));
    m_LineEnd = m_LineStart;
    m_LineColour = kBlack;
    m_pDragStart = connector;
    BeginDrag();
    m_bDragging = true;
    m_bFreeEnd = false;
    m_pHoverTarget = nullptr;
    m_TargetChannel = -1;
  } else if (event->button() == Qt::RightButton) {
    // The menu's commands act on the hovered channel.
    ConnectorLocation(connector)->m_Connector = static_cast<std::uint16_t>(m_HoveredChannel);
    m_pHighlighted = connector;
  }
}

void CChartMouse::ConnectionDrag(QMouseEvent* event) {
  const QPoint p = PanelPoint(event);
  if (!m_pPanel->rect().contains(p)) {
    m_LineColour = -1;
    m_pHighlighted = m_pDragStart;
    m_pRubber->update();
    return;
  }
  auto* target = qobject_cast<TBetterBevel*>(m_pPanel->childAt(p));
  if (target == m_pDragStart || (target != nullptr && ConnectorLocation(target) == nullptr)) target = nullptr;
  if (target != m_pHoverTarget && m_pHoverTarget) SetColour(m_pHoverTarget, 0, kBlack), SetColour(m_pHoverTarget, 1, kBlack);
  std::int32_t colour = kBlack;
  if (target == nullptr) {
    m_bConnectionAllowed = false;
    m_TargetChannel = -1;
  } else {
    m_pHighlighted = nullptr;
    const int channel = ChannelAt(target, target->mapFromGlobal(event->globalPosition().toPoint()).y());
    if (target != m_pHoverTarget || channel != m_TargetChannel)
      m_bConnectionAllowed = m_Editor.CanConnect(m_pDragStart, target, channel);
    colour = m_bConnectionAllowed ? kRed : kBlack;
    SetColour(target, channel, colour);
    if (ConnectorChannels(target) == 2) SetColour(target, 1 - channel, kBlack);
    m_TargetChannel = channel;
  }
  m_pHoverTarget = target;
  m_LineEnd = p;
  m_LineColour = colour;
  m_pRubber->raise();
  m_pRubber->update();
}

void CChartMouse::ConnectionDrop(QMouseEvent* event) {
  ConnectionDrag(event);
  TBetterBevel* source = m_pDragStart;
  TBetterBevel* target = m_pHoverTarget;
  const bool allowed = m_bConnectionAllowed && target != nullptr;
  const int channel = m_TargetChannel;
  if (CLocation* loc = ConnectorLocation(source)) loc->m_Connector = static_cast<std::uint16_t>(m_DragStartChannel);
  ClearColours();
  m_LineColour = -1;
  m_pRubber->update();
  EndDrag();
  m_bConnectionAllowed = false;
  m_pDragStart = nullptr;
  m_pHoverTarget = nullptr;
  if (allowed) m_Editor.Connect(source, m_DragStartChannel, target, channel);
}

}  // namespace tarvex
