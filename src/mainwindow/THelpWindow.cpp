#include "mainwindow/THelpWindow.h"

#include <QFileInfo>
#include <QUrl>

namespace tarvex {

THelpWindow::THelpWindow(QWidget* parent) : QTextBrowser(parent) {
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
  show();
  raise();
  activateWindow();
  return true;
}

}  // namespace tarvex
