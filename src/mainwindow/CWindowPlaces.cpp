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
  cost.m_bBlocked = Blocked(frame);
  const long long left = frame.left(), right = left + frame.width();
  const long long top = frame.top(), bottom = top + frame.height();
  for (const QRect& other : taken) {
    if (!(cost < bound)) break;
    if (other.width() <= 0 || other.height() <= 0) continue;
    const long long w = std::min(right, static_cast<long long>(other.left()) + other.width()) - std::max(left, static_cast<long long>(other.left()));
    const long long h = std::min(bottom, static_cast<long long>(other.top()) + other.height()) - std::max(top, static_cast<long long>(other.top()));
    if (w > 0 && h > 0) cost.m_Covered += w * h;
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
  // The screen in steps, each row ending at the last place where the window still fits. Every
  // place's cost is reckoned (see GridCosts); the least wins, then the one nearest the place
  // asked for, then the first in reading order. The walk's best stays unless a place beats it.
  const auto steps = [this](int from, int last) {
    std::vector<int> v;
    for (int p = from; p < last; p += m_Step) v.push_back(p);
    v.push_back(std::max(from, last));
    return v;
  };
  const std::vector<int> xs = steps(m_Screen->left(), m_Screen->right() + 1 - size.width());
  const std::vector<int> ys = steps(m_Screen->top(), m_Screen->bottom() + 1 - size.height());
  const std::vector<long long> covered = GridCosts(xs, ys, size, taken);
  const auto distance = [&first](QPoint p) {
    const long long dx = p.x() - first.x();
    const long long dy = p.y() - first.y();
    return dx * dx + dy * dy;
  };
  bool found = false;
  CCost gridLeast;
  QPoint gridBest;
  long long gridDistance = 0;
  for (std::size_t row = 0; row < ys.size(); ++row)
    for (std::size_t col = 0; col < xs.size(); ++col) {
      const QPoint p(xs[col], ys[row]);
      const long long area = covered[row * xs.size() + col];
      // A place covering more than a clear one found already cannot win.
      if (found && !gridLeast.m_bBlocked && area > gridLeast.m_Covered) continue;
      const CCost cost{Blocked(QRect(p, size)), area};
      const long long d = distance(p);
      if (!found || cost < gridLeast || (!(gridLeast < cost) && d < gridDistance)) {
        found = true;
        gridLeast = cost;
        gridBest = p;
        gridDistance = d;
      }
    }
  return found && gridLeast < least ? gridBest : best;
}

bool CWindowPlaces::Blocked(const QRect& frame) const {
  return OverBars(frame) || (m_Comment && frame.intersects(*m_Comment));
}

std::vector<long long> CWindowPlaces::GridCosts(const std::vector<int>& xs, const std::vector<int>& ys, QSize size,
                                                const std::vector<QRect>& taken) {
  // Along a row, the width of one window that a frame covers changes its slope at four places:
  // where the frame's right edge reaches the window's left edge (+1) and its right edge (-1),
  // and where the frame's left edge reaches the window's left edge (-1) and its right edge (+1).
  // Each window adds those slope changes, weighted by its overlap with the row's height, and one
  // sweep along the row's places sums them: a row costs the windows plus its places, not their
  // product.
  const int w = size.width();
  const int h = size.height();
  std::vector<long long> costs(xs.size() * ys.size(), 0);
  std::vector<long long> slope(xs.size() + 1);
  std::vector<long long> offset(xs.size() + 1);
  // The first place at or right of x.
  const auto column = [&xs](long long x) {
    return static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
  };
  struct CSpan {
    long long m_Top, m_Bottom;
    std::size_t m_Column[4];
    long long m_At[4];
  };
  std::vector<CSpan> spans;
  spans.reserve(taken.size());
  for (const QRect& r : taken) {
    if (r.width() <= 0 || r.height() <= 0) continue;
    const long long left = r.left();
    const long long right = left + r.width();
    CSpan span{r.top(), static_cast<long long>(r.top()) + r.height(), {}, {}};
    const long long at[4] = {left - w, left, right - w, right};
    for (int k = 0; k < 4; ++k) {
      span.m_At[k] = at[k];
      span.m_Column[k] = column(at[k]);
    }
    spans.push_back(span);
  }
  static constexpr int kSlopeChange[4] = {1, -1, -1, 1};
  for (std::size_t row = 0; row < ys.size(); ++row) {
    const long long top = ys[row];
    std::fill(slope.begin(), slope.end(), 0);
    std::fill(offset.begin(), offset.end(), 0);
    for (const CSpan& span : spans) {
      const long long height = std::min(top + h, span.m_Bottom) - std::max(top, span.m_Top);
      if (height <= 0) continue;
      for (int k = 0; k < 4; ++k) {
        slope[span.m_Column[k]] += kSlopeChange[k] * height;
        offset[span.m_Column[k]] += kSlopeChange[k] * height * span.m_At[k];
      }
    }
    long long s = 0, o = 0;
    for (std::size_t col = 0; col < xs.size(); ++col) {
      s += slope[col];
      o += offset[col];
      costs[row * xs.size() + col] = s * xs[col] - o;
    }
  }
  return costs;
}

}  // namespace tarvex
