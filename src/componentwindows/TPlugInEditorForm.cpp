#include "componentwindows/TPlugInEditorForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QMoveEvent>
#include <QVariant>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <vector>

#include "componentwindows/ComponentFormFactory.h"
#include "platform/gui/ApplicationShared.h"
#include "widgets/CEditorHost.h"
#include "widgets/FrameOnScreen.h"

namespace tarvex {

namespace {
// The main window the plug-in editors belong to, kept with the application: the engine's
// factory call carries no window.
struct CPlugInEditorOwner {
  QPointer<QWidget> m_pOwner;
};
QPointer<QWidget>& EditorOwner() { return ApplicationShared<CPlugInEditorOwner>().m_pOwner; }
}  // namespace

// The holder owns the window (it outlives no plug-in), so the owner is not its Qt parent: the
// window only stays above the owner as a tool window would.
TPlugInEditorForm::TPlugInEditorForm(QWidget* owner) : QWidget(nullptr, Qt::Tool) {
  if (owner != nullptr) setWindowFlag(Qt::WindowStaysOnTopHint, false);
  // The plug-in needs a native window of its own to draw into.
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
}

void* TPlugInEditorForm::NativeHandle() {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(winId()));
}

void TPlugInEditorForm::SetCaption(const char* caption) {
  setWindowTitle(QString::fromLocal8Bit(caption));
}

void TPlugInEditorForm::SetClientSize(int width, int height) {
  setFixedSize(std::max(width, 1), std::max(height, 1));
}

namespace {
// Where a window of size takes the wanted place, or, when that covers a plug-in window, beside it
// (right, else left, else below), so the plug-in window's pages stay within reach; on the screen.
QPoint PlaceClearOf(const std::vector<QRect>& frames, QPoint wanted, QSize size) {
  constexpr int kGap = 8;
  QRect place(wanted, size);
  for (const QRect& frame : frames) {
    if (!place.intersects(frame)) continue;
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : frame.united(place);
    const QPoint beside[] = {{frame.right() + 1 + kGap, frame.top()},
                             {frame.left() - kGap - size.width(), frame.top()},
                             {frame.left(), frame.bottom() + 1 + kGap}};
    for (const QPoint& p : beside)
      if (area.contains(QRect(p, size))) return p;
    // No room beside it: the side with the most room, kept on the screen.
    const bool right = area.right() - frame.right() >= frame.left() - area.left();
    place.moveTopLeft(right ? beside[0] : beside[1]);
    place.moveLeft(std::clamp(place.left(), area.left(), std::max(area.left(), area.right() - size.width() + 1)));
    return place.topLeft();
  }
  return wanted;
}
}  // namespace

// The holder asks for a fixed place. The main window places the editor as it places its other
// windows: beside its plug-in window (the one last activated) where there is room, clear of the
// editor windows and the other plug-ins' editors where the screen allows, on the screen always.
// Without a main window, a plug-in window at the place asked for is not covered.
void TPlugInEditorForm::MoveTo(int left, int top) {
  const std::vector<QRect> plugInWindows = VstFormFrames();
  auto* host = dynamic_cast<CEditorHost*>(EditorOwner().data());
  if (host == nullptr) {
    move(PlaceClearOf(plugInWindows, QPoint(left, top), frameGeometry().size()));
    return;
  }
  std::vector<QRect> editors;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->isVisible() && dynamic_cast<CPlugInEditorWindow*>(window) != nullptr)
      editors.push_back(window->frameGeometry());
  const std::optional<QRect> beside =
      plugInWindows.empty() ? std::nullopt : std::optional<QRect>(plugInWindows.front());
  move(host->PlaceWindow(*this, beside, QPoint(left, top), editors));
  setProperty(kPlugInEditorPlacedAt, pos());
}

void TPlugInEditorForm::Show() {
  // It stands above the main window, as the editor windows do (the window manager keeps a
  // transient window above its owner), and comes to the front.
  if (QWidget* owner = EditorOwner(); owner != nullptr && windowHandle() != nullptr && owner->windowHandle() != nullptr)
    windowHandle()->setTransientParent(owner->windowHandle());
  show();
  raise();
}

void TPlugInEditorForm::Hide() { hide(); }

void TPlugInEditorForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  const QVariant placed = property(kPlugInEditorPlacedAt);
  const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  if (!isVisible() || frame.isNull()) return;
  if (placed.isValid() && pos() + QPoint(frame.left(), frame.top()) == placed.toPoint()) {
    move(placed.toPoint());
    return;
  }
  // Framed wider than it was placed with, it stays wholly on the screen.
  if (const QPoint at = FrameOnScreen(*this); at != frameGeometry().topLeft()) {
    const bool wasPlaced = placed.isValid() && placed.toPoint() == pos();
    move(at);
    if (wasPlaced) setProperty(kPlugInEditorPlacedAt, pos());
  }
}

void TPlugInEditorForm::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (m_OnClose != nullptr) m_OnClose(this);
  else hide();
}

bool InstallPlugInEditorFactory(QWidget* owner) {
  EditorOwner() = owner;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    Devices().PlugInEditorFactory = nullptr;
    return false;
  }
  Devices().PlugInEditorFactory = []() -> CPlugInEditorWindow* { return new TPlugInEditorForm(EditorOwner()); };
  return true;
}

}  // namespace tarvex
