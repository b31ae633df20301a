#pragma once
// The display windows' small controls: a combo box that collapses to its text (simple style) and
// widens with its drop-down button when hovered, a label and an up-down control that report the
// mouse entering and leaving, and the combo-box text selection helper.

#include <QComboBox>
#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <functional>

class QToolButton;

namespace tarvex {

using TNotifyEvent = std::function<void(QObject* sender)>;

class TMyComboBox : public QComboBox {
  Q_OBJECT
 public:
  enum class TStyle { csSimple, csDropDown };
  explicit TMyComboBox(QWidget* parent = nullptr);

  // Simple: only the text shows; drop-down: the drop-down button shows as well.
  void SetStyle(TStyle style);
  TStyle Style() const { return m_Style; }
  bool DroppedDown() const { return m_bDroppedDown; }
  std::string Text() const { return currentText().toStdString(); }
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int index) { setCurrentIndex(index); }

  std::intptr_t Tag = 0;
  TNotifyEvent OnClick, OnDblClick, OnChange, OnMouseEnter, OnMouseLeave;

  void showPopup() override;
  void hidePopup() override;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TStyle m_Style = TStyle::csDropDown;
  bool m_bDroppedDown = false;
};

class TLabelWithMouseLeave : public QLabel {
  Q_OBJECT
 public:
  explicit TLabelWithMouseLeave(const QString& caption, QWidget* parent = nullptr) : QLabel(caption, parent) {}
  std::intptr_t Tag = 0;
  TNotifyEvent OnMouseEnter, OnMouseLeave;

 protected:
  void enterEvent(QEnterEvent*) override {
    if (OnMouseEnter) OnMouseEnter(this);
  }
  void leaveEvent(QEvent*) override {
    if (OnMouseLeave) OnMouseLeave(this);
  }
};

// An up-down control: two arrow buttons over a position between a minimum and a maximum. OnClick
// passes the button and is raised only when the position moved.
class TEnterLeaveUpDown : public QWidget {
  Q_OBJECT
 public:
  enum class TUDBtnType { btNext, btPrev };
  TEnterLeaveUpDown(Qt::Orientation orientation, QWidget* parent = nullptr);

  int Position = 0;
  int Min = 0;
  int Max = 100;
  int Increment = 1;
  std::intptr_t Tag = 0;
  std::function<void(QObject* sender, TUDBtnType button)> OnClick;
  TNotifyEvent OnMouseEnter, OnMouseLeave;

  // What a press of one of the buttons does (also for tests).
  void Press(TUDBtnType button);

 protected:
  void enterEvent(QEnterEvent*) override {
    if (OnMouseEnter) OnMouseEnter(this);
  }
  void leaveEvent(QEvent*) override {
    if (OnMouseLeave) OnMouseLeave(this);
  }

 private:
  QToolButton* m_pUp;
  QToolButton* m_pDown;
};

// Selects item 0, then every item whose text equals text (the last equal one stays selected).
void SelectComboItemByText(TMyComboBox* box, const std::string& text);

}  // namespace tarvex
