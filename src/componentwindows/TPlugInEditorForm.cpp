#include "componentwindows/TPlugInEditorForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "componentwindows/ComponentFormFactory.h"
#include "platform/gui/ApplicationShared.h"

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

// The holder asks for a fixed place; a plug-in window there is not covered.
void TPlugInEditorForm::MoveTo(int left, int top) {
  move(PlaceClearOf(VstFormFrames(), QPoint(left, top), frameGeometry().size()));
}

void TPlugInEditorForm::Show() {
  show();
  raise();
}

void TPlugInEditorForm::Hide() { hide(); }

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
