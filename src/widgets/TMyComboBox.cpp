#include "widgets/TMyComboBox.h"

#include <QBoxLayout>
#include <QToolButton>

namespace tarvex {

TMyComboBox::TMyComboBox(QWidget* parent) : QComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(1);
  connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    if (OnClick) OnClick(this);
  });
  connect(this, &QComboBox::currentTextChanged, this, [this](const QString&) {
    if (OnChange) OnChange(this);
  });
  SetStyle(TStyle::csSimple);
}

void TMyComboBox::SetStyle(TStyle style) {
  m_Style = style;
  setStyleSheet(style == TStyle::csSimple
                    ? QStringLiteral("QComboBox { padding-left: 2px; padding-right: 0px; }"
                                     "QComboBox::drop-down { width: 0px; border: 0px; }"
                                     "QComboBox::down-arrow { image: none; width: 0px; }")
                    : QString());
}

void TMyComboBox::showPopup() {
  m_bDroppedDown = true;
  QComboBox::showPopup();
}

void TMyComboBox::hidePopup() {
  QComboBox::hidePopup();
  m_bDroppedDown = false;
}

void TMyComboBox::enterEvent(QEnterEvent* event) {
  QComboBox::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter(this);
}

void TMyComboBox::leaveEvent(QEvent* event) {
  QComboBox::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave(this);
}

void TMyComboBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QComboBox::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick(this);
}

TEnterLeaveUpDown::TEnterLeaveUpDown(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_pUp(new QToolButton(this)), m_pDown(new QToolButton(this)) {
  QBoxLayout* layout = orientation == Qt::Vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                                   : static_cast<QBoxLayout*>(new QHBoxLayout(this));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_pUp->setArrowType(orientation == Qt::Vertical ? Qt::UpArrow : Qt::RightArrow);
  m_pDown->setArrowType(orientation == Qt::Vertical ? Qt::DownArrow : Qt::LeftArrow);
  for (QToolButton* b : {m_pUp, m_pDown}) b->setFixedSize(orientation == Qt::Vertical ? QSize(16, 11) : QSize(13, 16));
  if (orientation == Qt::Vertical) {
    layout->addWidget(m_pUp);
    layout->addWidget(m_pDown);
  } else {
    layout->addWidget(m_pDown);
    layout->addWidget(m_pUp);
  }
  connect(m_pUp, &QToolButton::clicked, this, [this] { Press(TUDBtnType::btNext); });
  connect(m_pDown, &QToolButton::clicked, this, [this] { Press(TUDBtnType::btPrev); });
}

void TEnterLeaveUpDown::Press(TUDBtnType button) {
  const int next = button == TUDBtnType::btNext ? std::min(Max, Position + Increment) : std::max(Min, Position - Increment);
  if (next == Position) return;
  Position = next;
  if (OnClick) OnClick(this, button);
}

void SelectComboItemByText(TMyComboBox* box, const std::string& text) {
  box->setCurrentIndex(0);
  const QString t = QString::fromStdString(text);
  for (int i = 0; i < box->count(); ++i)
    if (box->itemText(i) == t) box->setCurrentIndex(i);
}

}  // namespace tarvex
