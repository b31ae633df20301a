// Program entry: the workbench's application object and main window.

#include <QApplication>

#include "mainwindow/TMainForm.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarvex");
  tarvex::TMainForm form;
  form.show();
  return QApplication::exec();
}
