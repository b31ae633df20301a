#include "mainwindow/TMainForm.h"

namespace tarvex {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Tarvex");
  resize(900, 600);
}

}  // namespace tarvex
