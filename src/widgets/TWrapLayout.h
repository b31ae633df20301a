#pragma once
// A row layout that lays its widgets left to right at their preferred sizes and wraps them onto
// further lines when the width runs out, so every control keeps its text's width at any font.

#include <QLayout>
#include <QList>
#include <utility>

namespace tarvex {

class TWrapLayout : public QLayout {
 public:
  explicit TWrapLayout(QWidget* parent = nullptr, int spacing = 4);
  ~TWrapLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(m_Items.size()); }
  QLayoutItem* itemAt(int index) const override { return m_Items.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in `rect` (when `apply`) and returns the height the lines take.
  int Arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> m_Items;
  int m_Spacing;
};

}  // namespace tarvex
