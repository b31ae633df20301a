#include "componentwindows/TPlugInEditorForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>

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

void TPlugInEditorForm::MoveTo(int left, int top) { move(left, top); }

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
