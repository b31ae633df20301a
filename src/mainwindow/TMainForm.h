#pragma once
// The workbench's main window.

#include <QMainWindow>

namespace tarvex {

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
};

}  // namespace tarvex
