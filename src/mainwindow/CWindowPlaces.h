#pragma once
// Where an editor window opens on the screen: at the place it asks for when that is free, else
// at the nearest free place, clear of the main window's bars, the chart's comment and the other
// editor windows. Plain geometry, GUI thread only.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace tarvex {

class CWindowPlaces {
 public:
  // `screen`: the area a window must stand in (none: anywhere); `bars`: the main window's menu and
  // tool bars; `comment`: the chart's comment when shown; `step`: the shift that uncovers a
  // title bar and a little of the window under it.
  CWindowPlaces(std::optional<QRect> screen, std::vector<QRect> bars, std::optional<QRect> comment, int step);

  // Where a window of frame size `size` that asks for `wanted` opens, clear of the frames in
  // `taken`. The place asked for, moved onto the screen and below the bars; while it is taken, a
  // step further down and right, until free or stopped by the screen's corner. Failing that, the
  // free place of the screen (scanned in steps, row by row) nearest the one asked for; and on a
  // screen too full for that, the place covering the least of the other windows. Never over the
  // bars nor the comment while any place is clear of them.
  QPoint Place(QPoint wanted, QSize size, const std::vector<QRect>& taken) const;
  // `at` moved onto the screen, below the bars it would cover, and onto the screen again when
  // that pushed it off.
  QPoint OnScreen(QPoint at, QSize size) const;
  bool OverBars(const QRect& frame) const;
  int Step() const { return m_Step; }

 private:
  // How badly a frame stands: over the bars or the comment first, then how much of the other
  // windows it covers; 0 when free.
  struct CCost {
    bool m_bBlocked = false;
    long long m_Covered = 0;
    bool Free() const { return !m_bBlocked && m_Covered == 0; }
    bool operator<(const CCost& o) const {
      return m_bBlocked != o.m_bBlocked ? !m_bBlocked : m_Covered < o.m_Covered;
    }
  };
  // Counting stops once the cost reaches `bound`: such a place cannot be the better one.
  CCost Cost(const QRect& frame, const std::vector<QRect>& taken, const CCost& bound) const;
  bool Blocked(const QRect& frame) const;
  // How much of the windows `taken` a frame of `size` covers at each place (xs[col], ys[row]),
  // row by row.
  static std::vector<long long> GridCosts(const std::vector<int>& xs, const std::vector<int>& ys, QSize size,
                                          const std::vector<QRect>& taken);

  std::optional<QRect> m_Screen;
  std::vector<QRect> m_Bars;
  std::optional<QRect> m_Comment;
  int m_Step;
};

}  // namespace tarvex
