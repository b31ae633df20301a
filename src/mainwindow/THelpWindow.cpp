#include "mainwindow/THelpWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QMoveEvent>
#include <QUrl>
#include <QWindow>

#include "widgets/FrameOnScreen.h"

namespace tarvex {

THelpWindow::THelpWindow(QWidget* parent) : QTextBrowser(parent), m_pOwner(parent) {
  setWindowFlag(Qt::Window);
  setWindowTitle("Tarvex Help");
  setOpenLinks(true);
  resize(560, 480);
}

std::string THelpWindow::PageName(int context) {
  return context == 0 ? "contents.html" : "context" + std::to_string(context) + ".html";
}

bool THelpWindow::ShowPage(const std::string& folder, int context) {
  const QString path = QString::fromStdString(folder + "/" + PageName(context));
  if (!QFileInfo(path).isFile()) return false;
  setSearchPaths({QString::fromStdString(folder)});
  setSource(QUrl::fromLocalFile(path));
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != this && parentWidget() != modal) {
    BelongTo(modal);
    modal->installEventFilter(this);
  }
  show();
  raise();
  activateWindow();
  return true;
}

void THelpWindow::PlaceAt(QPoint frame) {
  move(frame);
  m_PlacedAt = frame;
}

void THelpWindow::BelongTo(QWidget* owner) {
  const QPoint at = pos();
  const bool shown = isVisible();
  setParent(owner, windowFlags());
  PlaceAt(at);
  if (shown) show();
}

void THelpWindow::moveEvent(QMoveEvent* event) {
  QTextBrowser::moveEvent(event);
  // Framed round its client at its place (the native window made anew, its frame not yet known),
  // it goes back to the place its frame was given.
  const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  if (!isVisible() || frame.isNull()) return;
  if (m_PlacedAt && pos() + QPoint(frame.left(), frame.top()) == *m_PlacedAt) {
    move(*m_PlacedAt);
    return;
  }
  // Framed wider than it was placed with, it stays wholly on the screen.
  if (const QPoint at = FrameOnScreen(*this); at != frameGeometry().topLeft()) {
    if (m_PlacedAt == pos()) m_PlacedAt = at;
    move(at);
  }
}

bool THelpWindow::eventFilter(QObject* watched, QEvent* event) {
  // The dialog closing: the window goes back to its owner before the dialog can take it along.
  if (watched == parentWidget() && (event->type() == QEvent::Hide || event->type() == QEvent::DeferredDelete)) {
    watched->removeEventFilter(this);
    BelongTo(m_pOwner);
  }
  return QTextBrowser::eventFilter(watched, event);
}

}  // namespace tarvex
