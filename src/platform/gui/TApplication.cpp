#include "platform/gui/TApplication.h"

#include <QAbstractEventDispatcher>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tarvex {

namespace {

// A key reaches the application first addressed to the top-level window, which then hands the
// same event to its focus widget; the shortcut handler gets the window's widget in its place.
QObject* KeyTarget(QObject* receiver) {
  if (!receiver->isWindowType()) return receiver;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->windowHandle() == receiver) return widget;
  return receiver;
}

// Qt wants a private runtime folder (XDG_RUNTIME_DIR) and warns on every start without one:
// where the session gives none, the process uses the user's own folder under the temporary
// folder, made with mode 0700, or a fresh one when that name is taken by anything else.
int& WithRuntimeFolder(int& argc) {
  const char* given = std::getenv("XDG_RUNTIME_DIR");
  if (given != nullptr && *given != '\0') return argc;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvex-runtime-";
  std::string folder = base + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  const bool ours = lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
                    (info.st_mode & 0777) == 0700;
  if (!ours) {
    folder = base + "XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return argc;
  }
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  return argc;
}

}  // namespace

std::uint16_t VirtualKeyOf(int qtKey) {
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<std::uint16_t>(0x70 + qtKey - Qt::Key_F1);
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return static_cast<std::uint16_t>(qtKey);
  return 0;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(WithRuntimeFolder(argc), argv) {
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TApplication::RunIdle);
}

TApplication::~TApplication() = default;

TApplication* TApplication::Instance() { return qobject_cast<TApplication*>(QCoreApplication::instance()); }

void TApplication::RunIdle() {
  if (m_bInIdle || !OnIdle) return;
  m_bInIdle = true;
  OnIdle();
  m_bInIdle = false;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease;
  if ((!key && !mouse) || event == m_pDelivering) return QApplication::notify(receiver, event);

  QEvent* outer = m_pDelivering;
  m_pDelivering = event;
  if (key) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyPress && OnShortCut) OnShortCut(KeyTarget(receiver), k);
    if (!k->isAutoRepeat() && OnKey)
      if (const std::uint16_t vk = VirtualKeyOf(k->key())) OnKey(vk, type == QEvent::KeyPress);
  } else if (receiver->isWindowType() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
             OnMessage) {
    // A window hands its widget a translated copy of the event: only the window's delivery counts.
    OnMessage(type == QEvent::MouseButtonPress ? WM_LBUTTONDOWN : WM_LBUTTONUP);
  }
  const bool result = QApplication::notify(receiver, event);
  m_pDelivering = outer;
  return result;
}

void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace tarvex
