// The main window's modification comments: the "Add comment" window and the comment label on the
// drawn chart.

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <algorithm>
#include <cstring>

#include "chart/CChange.h"
#include "chart/CModifyComp.h"
#include "widgets/TDrawingPanel.h"
#include "mainwindow/TMainForm.h"
#include "mainwindow/TModMemoForm.h"

namespace tarvex {

void TMainForm::ModCommentToolButtonClick() { EditModComment(8, 150); }

void TMainForm::CommentLabelClick() { EditModComment(CommentLabel->y(), CommentLabel->x()); }

void TMainForm::EditModComment(int top, int left) {
  auto* form = new TModMemoForm(DrawingPanel1, m_State.ModComment);
  form->setAttribute(Qt::WA_DeleteOnClose);
  m_pModMemoForm = form;
  form->resize(std::max(form->width(), CommentLabel->width() + 19), form->height());
  // The chart area's origin on the screen: the saved place is relative to it.
  const QPoint origin = DrawingPanel1->mapToGlobal(QPoint(0, 0));
  TModMemoForm::ChartArea().ChartAreaTop = static_cast<std::int16_t>(origin.y());
  TModMemoForm::ChartArea().ChartAreaLeft = static_cast<std::int16_t>(origin.x());
  form->move(origin.x() + left - 3, origin.y() + top + 6);
  form->Memo1->setPlainText(CommentLabel->text());
  if (form->exec() != TModMemoForm::kSaved) return;
  PlaceCommentLabel(m_State.ModComment);
  CMemoTextInfo stored;
  stored.SetText(CommentLabel->text().toStdString());
  stored.m_Top = static_cast<std::int16_t>(CommentLabel->y());
  stored.m_Left = static_cast<std::int16_t>(CommentLabel->x());
  stored.m_Width = static_cast<std::int16_t>(CommentLabel->width() + 11);
  // Stored at the shown position, even where the chart's own comment is shown for it (the run of
  // changes that build the chart): only before the first change is it the chart's.
  if (m_State.m_WindowPosition >= 0 && m_State.m_WindowPosition < HistoryState().m_ChangeList.Count()) {
    // The changes in the list are the engine's to read.
    const auto lock = LockHistory();
    HistoryState().m_ChangeList.Get(m_State.m_WindowPosition)->m_Memo = stored;
  } else {
    m_pFiles->ChartComment() = stored;
  }
  ++m_State.m_DetailEdits;
}

const CMemoTextInfo* TMainForm::CommentRecordAtPosition() const {
  if (m_State.m_WindowPosition < 0 || m_State.m_WindowPosition >= HistoryState().m_ChangeList.Count()) return &m_pFiles->ChartComment();
  const CMemoTextInfo& own = HistoryState().m_ChangeList.Get(m_State.m_WindowPosition)->m_Memo;
  // The history begins with the changes that build the chart (a file's components, links and
  // rates); up to the first timed or setting modification the chart's own comment stands.
  bool building = own.m_Text[0] == '\0';
  for (std::int32_t i = 0; building && i <= m_State.m_WindowPosition; ++i) {
    const CChange* change = HistoryState().m_ChangeList.Get(i);
    building = dynamic_cast<const CModifyComp*>(change) == nullptr && change->m_Duration == 0;
  }
  return building ? &m_pFiles->ChartComment() : &own;
}

void TMainForm::ShowModCommentAtPosition() { PlaceCommentLabel(*CommentRecordAtPosition()); }

void TMainForm::PlaceCommentLabel(const CMemoTextInfo& record) {
  const std::size_t length = strnlen(record.m_Text, CMemoTextInfo::kTextSize);
  if (length == 0) {
    CommentLabel->clear();
    CommentLabel->hide();
    return;
  }
  CommentLabel->setWordWrap(false);
  CommentLabel->setText(QString::fromUtf8(record.m_Text, static_cast<qsizetype>(length)));
  CommentLabel->setMinimumSize(0, 0);
  CommentLabel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  CommentLabel->adjustSize();
  // Pulled back inside the drawing panel: at least 50 pixels from its right, 15 from its bottom.
  const int panelHeight = DrawingPanel1->height();
  const int panelWidth = DrawingPanel1->width();
  const int top = record.m_Top < 0 ? 0 : panelHeight - 15 < record.m_Top ? panelHeight - 15 : record.m_Top - 5;
  const int left = record.m_Left < 0 ? 0 : panelWidth - 50 < record.m_Left ? panelWidth - 50 : record.m_Left + 3;
  const int natural = CommentLabel->width();
  // A record without a width of its own (made outside the comment window) keeps one line.
  if (record.m_Width > 11 && record.m_Width - 11 < natural) {
    CommentLabel->setWordWrap(true);
    const int width = std::max(1, record.m_Width - 11);
    CommentLabel->setFixedWidth(width);
    CommentLabel->setFixedHeight(CommentLabel->heightForWidth(width));
  } else {
    CommentLabel->setFixedSize(CommentLabel->sizeHint());
  }
  CommentLabel->move(left, top);
  CommentLabel->show();
  CommentLabel->raise();
}

}  // namespace tarvex
