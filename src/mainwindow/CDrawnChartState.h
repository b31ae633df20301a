#pragma once
// Where the drawn chart stands against the modification list, and the few marks the main window's
// parts (history follower, history commands, chart-file commands, reflector, painter) share about
// it. One object, owned by the main window and passed by reference. GUI thread only.

#include <QPointer>
#include <cstdint>

#include "chart/CChange.h"
#include "mainwindow/CImageChart.h"

namespace tarvex {

struct CDrawnChartState {
  // The drawn chart's modification position (-1 before the first change).
  std::int32_t m_WindowPosition = -1;
  // The position the chart was saved or opened at (-2: none, -1: before the first change).
  std::int32_t m_SavedPosition = -2;
  // The last change made gradual by the delay dialog; cleared when that change is deleted.
  CChange* m_pPrevGradualChange = nullptr;
  // The icon to delete once its series is disconnected, and the analysed connector; both clear
  // themselves when their control is deleted.
  QPointer<TImage> m_pPendingDeletion;
  QPointer<TBetterBevel> m_pAnalysedConnector;
  bool m_bConnectorRepaintPending = false;
  bool m_bDurationDialogOpen = false;
  bool m_bUndoRunning = false;
  // Undo's wait lets the drawn chart follow the engine back (not forward).
  bool m_bUndoDrawsBack = false;
  // Set while the drawn chart steps after the engine: a connector painted meanwhile (a message
  // box of a reflected change lets paints through) leaves out its lines, which may join icons
  // the chart is still moving.
  bool m_bReplaying = false;
  // A history command runs; its waits pump events, in which a second one must not start.
  bool m_bHistoryCommandRunning = false;
  // The timer's re-entry guard.
  bool Busy = false;
  // Refresh the editor windows once the drawn chart is at the target.
  bool RefreshFormsRequest = false;
  // Counts the requests: a refresh spread over ticks starts over when another one comes.
  std::uint32_t m_FormsRefreshRequests = 0;
  void RequestFormsRefresh() {
    RefreshFormsRequest = true;
    ++m_FormsRefreshRequests;
  }
  // The comment record the "Add comment" window saved last.
  CMemoTextInfo ModComment;
  // Counts the comments, delays and loops given to changes already recorded: the recovery file
  // is written again after each, as nothing else of the history tells of them.
  std::uint64_t m_DetailEdits = 0;
  // m_DetailEdits when the chart was last saved, opened or closed: a comment, delay or loop given
  // since is something to save, though no undo step tells of it.
  std::uint64_t m_SavedDetailEdits = 0;
};

}  // namespace tarvex
