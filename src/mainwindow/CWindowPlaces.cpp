#include "mainwindow/CWindowPlaces.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tarvex {

CWindowPlaces::CWindowPlaces(std::optional<QRect> screen, std::vector<QRect> bars, std::optional<QRect> comment, int step)
    : m_Screen(screen), m_Bars(std::move(bars)), m_Comment(comment), m_Step(std::max(step, 1)) {}

bool CWindowPlaces::OverBars(const QRect& frame) const {
  return std::any_of(m_Bars.begin(), m_Bars.end(), [&](const QRect& bar) { return frame.intersects(bar); });
}

QPoint CWindowPlaces::OnScreen(QPoint at, QSize size) const {
  auto clamp = [&] {
    if (!m_Screen) return;
    at.setX(std::max(m_Screen->left(), std::min(at.x(), m_Screen->right() + 1 - size.width())));
    at.setY(std::max(m_Screen->top(), std::min(at.y(), m_Screen->bottom() + 1 - size.height())));
  };
  clamp();
  for (const QRect& bar : m_Bars)
    if (QRect(at, size).intersects(bar)) at.setY(bar.bottom() + 1);
  clamp();
  return at;
}

CWindowPlaces::CCost CWindowPlaces::Cost(const QRect& frame, const std::vector<QRect>& taken, const CCost& bound) const {
  CCost cost;
  cost.m_bBlocked = OverBars(frame) || (m_Comment && frame.intersects(*m_Comment));
  for (const QRect& other : taken) {
    if (!(cost < bound)) break;
    const QRect both = frame.intersected(other);
    if (!both.isEmpty()) cost.m_Covered += static_cast<long long>(both.width()) * both.height();
  }
  return cost;
}

QPoint CWindowPlaces::Place(QPoint wanted, QSize size, const std::vector<QRect>& taken) const {
  QPoint at = OnScreen(wanted, size);
  const QPoint first = at;
  QPoint best = at;
  CCost least = Cost(QRect(at, size), taken, {true, std::numeric_limits<long long>::max()});
  if (least.Free()) return at;
  // Down and right a step at a time: each window moved so uncovers the title bar of the one it
  // would have covered. The walk ends where the screen's corner holds the window still.
  for (;;) {
    const QPoint next = OnScreen(at + QPoint(m_Step, m_Step), size);
    if (next == at) break;
    at = next;
    const CCost cost = Cost(QRect(at, size), taken, least);
    if (cost.Free()) return at;
    if (cost < least) {
      least = cost;
      best = at;
    }
  }
  if (!m_Screen) return best;
  // The screen in steps, each row ending at the last place where the window still fits; the
  // places nearest the one asked for first, in reading order among equals.
  const auto steps = [this](int from, int last) {
    std::vector<int> v;
    for (int p = from; p < last; p += m_Step) v.push_back(p);
    v.push_back(std::max(from, last));
    return v;
  };
  std::vector<QPoint> grid;
  for (int y : steps(m_Screen->top(), m_Screen->bottom() + 1 - size.height()))
    for (int x : steps(m_Screen->left(), m_Screen->right() + 1 - size.width())) grid.emplace_back(x, y);
  const auto distance = [&first](QPoint p) {
    const long long dx = p.x() - first.x();
    const long long dy = p.y() - first.y();
    return dx * dx + dy * dy;
  };
  std::stable_sort(grid.begin(), grid.end(), [&](QPoint a, QPoint b) { return distance(a) < distance(b); });
  for (QPoint p : grid) {
    const CCost cost = Cost(QRect(p, size), taken, least);
    if (cost.Free()) return p;
    if (cost < least) {
      least = cost;
      best = p;
    }
  }
  return best;
}

}  // namespace tarvex
