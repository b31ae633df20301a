#include "mainwindow/THelpWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QUrl>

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

void THelpWindow::BelongTo(QWidget* owner) {
  const QPoint at = pos();
  const bool shown = isVisible();
  setParent(owner, windowFlags());
  move(at);
  if (shown) show();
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
