#pragma once
// The question "Save chart file?" when a changed chart is closed: Yes (6), No (7) or Cancel (2).

#include <QDialog>

class QPushButton;

namespace tarvex {

class TSaveChartDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TSaveChartDialog(QWidget* owner);
  // Esc answers Cancel.
  void reject() override { done(2); }

  QPushButton* OKBtn;
  QPushButton* Button1;
  QPushButton* CancelBtn;
};

}  // namespace tarvex
