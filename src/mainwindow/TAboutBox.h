#pragma once
// The About box: the product name, its version and the credit for the ASIO and VST technologies.

#include <QDialog>

class QLabel;
class QPushButton;

namespace tarvex {

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* owner);

  QLabel* ProductNameLabel;
  QLabel* VersionLabel;
  QPushButton* OKButton;
};

}  // namespace tarvex
