#include "widgets/TWrapLayout.h"

#include <QWidget>
#include <algorithm>

namespace tarvex {

TWrapLayout::TWrapLayout(QWidget* parent, int spacing) : QLayout(parent), m_Spacing(spacing) {}

TWrapLayout::~TWrapLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void TWrapLayout::addItem(QLayoutItem* item) { m_Items.append(item); }

QLayoutItem* TWrapLayout::takeAt(int index) {
  return index >= 0 && index < m_Items.size() ? m_Items.takeAt(index) : nullptr;
}

// On one line: every item side by side at its preferred size.
QSize TWrapLayout::sizeHint() const {
  int width = 0, height = 0;
  for (const QLayoutItem* item : m_Items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += (width > 0 ? m_Spacing : 0) + hint.width();
    height = std::max(height, hint.height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

// As narrow as the widest item: the others go onto lines of their own.
QSize TWrapLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : m_Items)
    if (!item->isEmpty()) size = size.expandedTo(item->sizeHint());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void TWrapLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int TWrapLayout::Arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  // The lines are centred in a taller rectangle, and each item on its line, as a box layout's row.
  const int top = apply ? area.y() + std::max(0, area.height() - (Arrange(rect, false) - contentsMargins().top() -
                                                                  contentsMargins().bottom())) / 2
                        : area.y();
  int y = top, lineHeight = 0;
  QList<std::pair<QLayoutItem*, int>> line;  // the line's items and their left edges
  auto placeLine = [&] {
    if (apply)
      for (const auto& [item, x] : line) {
        const QSize hint = item->sizeHint();
        item->setGeometry(QRect(QPoint(x, y + (lineHeight - hint.height()) / 2), hint));
      }
    line.clear();
  };
  int x = area.x();
  for (QLayoutItem* item : m_Items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      placeLine();
      x = area.x();
      y += lineHeight + m_Spacing;
      lineHeight = 0;
    }
    lineHeight = std::max(lineHeight, hint.height());
    line.append({item, x});
    x += hint.width() + m_Spacing;
  }
  placeLine();
  const QMargins m = contentsMargins();
  return y + lineHeight - top + m.top() + m.bottom();
}

}  // namespace tarvex
