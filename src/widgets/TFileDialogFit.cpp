#include "widgets/TFileDialogFit.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>

namespace tarvex {

namespace {

class TFileDialogFit final : public QObject {
 public:
  explicit TFileDialogFit(QFileDialog* dialog) : QObject(dialog), m_pDialog(dialog) { dialog->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_pDialog && event->type() == QEvent::Show) Fit();
    return false;
  }

 private:
  void Fit() {
    auto* view = m_pDialog->findChild<QTreeView*>("treeView");
    if (view == nullptr) return;
    QHeaderView* header = view->header();
    const QFontMetrics fm(view->font());
    const int margin = fm.horizontalAdvance(QStringLiteral("    "));
    const int date = fm.horizontalAdvance(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    int total = 0;
    for (int i = 0; i < header->count(); ++i) {
      if (header->isSectionHidden(i)) continue;
      int width = std::max(header->sectionSizeHint(i), static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(i));
      if (i == 0) width = std::max(width, fm.horizontalAdvance(QStringLiteral("A chart with a longer name.trx")));
      if (i == header->count() - 1) width = std::max(width, date);
      width += margin;
      header->resizeSection(i, width);
      total += width;
    }
    const int needed = total + view->verticalScrollBar()->sizeHint().width() + 2 * view->frameWidth();
    const int extra = needed - view->width();
    if (extra > 0) m_pDialog->resize(m_pDialog->width() + extra, m_pDialog->height());
  }

  QFileDialog* m_pDialog;
};

}  // namespace

void FitFileDialogColumns(QFileDialog* dialog) {
  if (dialog != nullptr) new TFileDialogFit(dialog);
}

}  // namespace tarvex
