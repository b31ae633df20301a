#pragma once
// The write-file window's warning that a WAV file can only be overwritten: Over-write (1) or
// Cancel (2). The hold keys work while it is open (the application sees every key).

#include <QDialog>

class QLabel;
class QPushButton;

namespace tarvex {

class TOverWriteForm : public QDialog {
  Q_OBJECT
 public:
  explicit TOverWriteForm(QWidget* owner);
  void reject() override { done(2); }

  QLabel* Label4;
  QLabel* Label1;  // the reason, filled in by the write-file window
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label6;
  QLabel* Label5;
  QPushButton* O_WButton;
  QPushButton* Button2;
};

}  // namespace tarvex
