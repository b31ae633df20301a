#include "componentwindows/CEditBoxThing.h"

namespace tarvex {

CEditBoxThing::CEditBoxThing(QLineEdit* edit, QLabel* label, float minimum, float maximum, QLabel* unitsLabel,
                             QWidget* parent)
    : m_pLabel(label), m_pUnitsLabel(unitsLabel), m_pEdit(edit), m_Minimum(minimum), m_Maximum(maximum) {
  if (parent != nullptr && edit->parentWidget() != parent) edit->setParent(parent);
  edit->setText(label->text());
  label->hide();
  edit->move(label->x(), label->y() - 3);
  edit->show();
  edit->raise();
  edit->setFocus();
  edit->selectAll();
  if (unitsLabel != nullptr) unitsLabel->move(edit->x() + edit->width() + 8, unitsLabel->y());
}

float CEditBoxThing::ParseValue(const QString& text) const { return ParseValue(text, m_Minimum, m_Maximum); }

float CEditBoxThing::ParseValue(const QString& text, float minimum, float maximum) {
  if (text.isEmpty() || text == "-" || text.endsWith('.')) return kInvalid;
  const QChar first = text[0];
  if (first != '-' && (first < '0' || first > '9')) return kInvalid;
  bool point = false;
  for (qsizetype i = 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == '.') {
      if (point) return kInvalid;
      point = true;
    } else if (c < '0' || c > '9') {
      return kInvalid;
    }
  }
  bool ok = false;
  const float v = text.toFloat(&ok);
  if (!ok) return kInvalid;
  return v < minimum ? minimum : v > maximum ? maximum : v;
}

void CEditBoxThing::RestoreLabel(float value) {
  m_pLabel->setText(QString::number(value, 'g', 6));
  m_pLabel->show();
  if (m_pUnitsLabel != nullptr) m_pUnitsLabel->move(m_pLabel->x() + m_pLabel->sizeHint().width() + 8, m_pUnitsLabel->y());
}

}  // namespace tarvex
