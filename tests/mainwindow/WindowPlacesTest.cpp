// Where an editor window opens: the place asked for when it is free, else a step at a time down
// and right until no other window, bar or comment is under it; where the screen's corner stops
// that walk, the nearest free place of the screen; on a screen too full for any, the place that
// covers the least of the others.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "mainwindow/CWindowPlaces.h"

namespace tarvex {
namespace {

TEST(WindowPlacesTest, AWindowOpensAtTheFirstFreePlaceFromTheOneItAsksFor) {
  const QRect screen(0, 0, 1280, 800);
  const QRect bars(0, 0, 1280, 60);
  const QSize size(320, 240);
  struct Case {
    const char* what;
    QRect screen;
    std::vector<QRect> bars;
    std::optional<QRect> comment;
    QPoint wanted;
    QSize size;
    std::vector<QRect> taken;
    QPoint expected;
  };
  const Case cases[] = {
      {"free: kept", screen, {bars}, {}, QPoint(400, 200), size, {}, QPoint(400, 200)},
      {"over the bars: below them", screen, {bars}, {}, QPoint(400, 10), size, {}, QPoint(400, 60)},
      {"past the right edge: on the screen", screen, {bars}, {}, QPoint(1100, 200), size, {}, QPoint(960, 200)},
      {"another window on the place: down and right until clear of it", screen, {bars}, {}, QPoint(400, 200), size,
       {QRect(400, 200, 320, 240)}, QPoint(640, 440)},
      {"another window starting more than a step away, still under the place", screen, {bars}, {}, QPoint(400, 200),
       size, {QRect(430, 230, 320, 240)}, QPoint(688, 488)},
      {"windows at the right edge: down along it", screen, {bars}, {}, QPoint(1100, 200), size,
       {QRect(960, 200, 320, 240)}, QPoint(960, 440)},
      {"the comment in the way: down and right past it", screen, {bars}, QRect(300, 100, 400, 300), QPoint(400, 200),
       size, {}, QPoint(616, 416)},
      {"the corner taken: the nearest free place", screen, {bars}, {}, QPoint(960, 560), size,
       {QRect(960, 560, 320, 240), QRect(640, 560, 320, 240)}, QPoint(960, 312)},
      {"the free place is not over the comment", screen, {bars}, QRect(900, 250, 100, 100), QPoint(960, 560), size,
       {QRect(960, 560, 320, 240), QRect(640, 560, 320, 240)}, QPoint(576, 312)},
      {"a screen too small for both: the least covered place", QRect(0, 0, 800, 600), {}, {}, QPoint(0, 0),
       QSize(500, 400), {QRect(0, 0, 500, 400), QRect(300, 200, 500, 400)}, QPoint(0, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CWindowPlaces places(c.screen, c.bars, c.comment, 24);
    const QPoint at = places.Place(c.wanted, c.size, c.taken);
    EXPECT_EQ(std::make_pair(at.x(), at.y()), std::make_pair(c.expected.x(), c.expected.y()));
    const QRect frame(at, c.size);
    EXPECT_TRUE(c.screen.contains(frame));
    EXPECT_FALSE(places.OverBars(frame));
    if (c.comment) {
      EXPECT_FALSE(frame.intersects(*c.comment));
    }
  }
}

// The rule, place by place: how much of the other windows a frame covers, and whether it stands
// over the bars or the comment.
struct Reference {
  QRect screen;
  std::vector<QRect> bars;
  std::optional<QRect> comment;
  int step;

  std::pair<bool, long long> Cost(const QRect& frame, const std::vector<QRect>& taken) const {
    bool blocked = c_any(bars, frame) || (comment && frame.intersects(*comment));
    long long covered = 0;
    for (const QRect& other : taken) {
      const QRect both = frame.intersected(other);
      if (!both.isEmpty()) covered += static_cast<long long>(both.width()) * both.height();
    }
    return {blocked, covered};
  }
  static bool c_any(const std::vector<QRect>& rects, const QRect& frame) {
    return std::any_of(rects.begin(), rects.end(), [&](const QRect& r) { return frame.intersects(r); });
  }
  // Every place of the screen in steps (rows ending where the window still fits), in reading
  // order; the least cost wins, then the nearest to `from`, then the first.
  std::pair<QPoint, std::pair<bool, long long>> BestOnScreen(QPoint from, QSize size, const std::vector<QRect>& taken) const {
    std::vector<int> xs, ys;
    for (int x = screen.left(); x < screen.right() + 1 - size.width(); x += step) xs.push_back(x);
    xs.push_back(std::max(screen.left(), screen.right() + 1 - size.width()));
    for (int y = screen.top(); y < screen.bottom() + 1 - size.height(); y += step) ys.push_back(y);
    ys.push_back(std::max(screen.top(), screen.bottom() + 1 - size.height()));
    std::optional<std::tuple<std::pair<bool, long long>, long long, QPoint>> best;
    for (int y : ys)
      for (int x : xs) {
        const QPoint p(x, y);
        const long long d = (p - from).x() * static_cast<long long>((p - from).x()) +
                            (p - from).y() * static_cast<long long>((p - from).y());
        const auto cost = Cost(QRect(p, size), taken);
        if (!best || cost < std::get<0>(*best) || (cost == std::get<0>(*best) && d < std::get<1>(*best)))
          best = std::make_tuple(cost, d, p);
      }
    return {std::get<2>(*best), std::get<0>(*best)};
  }
};

TEST(WindowPlacesTest, OnACrowdedScreenTheLeastCoveredPlaceNearestTheOneAskedForWins) {
  // Charts with many windows fill the screen: the place must still be the least covered of the
  // screen's places (or of the walk's, where one is as good), whatever the windows' sizes, and
  // also with windows reaching past the screen's edges.
  std::mt19937 random(7);
  const QRect screen(0, 0, 800, 600);
  struct Crowd {
    const char* what;
    int windows;
    QSize size;
    std::vector<QRect> bars;
    std::optional<QRect> comment;
  };
  const Crowd crowds[] = {
      {"a few large windows", 6, QSize(420, 330), {}, {}},
      {"many windows, bars and a comment", 60, QSize(260, 180), {QRect(0, 0, 800, 40)}, QRect(100, 300, 200, 60)},
      {"hundreds of small windows", 300, QSize(180, 120), {QRect(0, 0, 800, 30)}, {}},
      {"windows as large as the screen", 5, QSize(800, 600), {}, {}},
  };
  for (const Crowd& crowd : crowds) {
    SCOPED_TRACE(crowd.what);
    const Reference reference{screen, crowd.bars, crowd.comment, 27};
    const CWindowPlaces places(screen, crowd.bars, crowd.comment, 27);
    std::vector<QRect> taken;
    std::uniform_int_distribution<int> x(-100, 850), y(-100, 650), grow(-40, 60);
    for (int i = 0; i < crowd.windows; ++i) {
      const QSize size(std::min(crowd.size.width() + grow(random), 800), std::min(crowd.size.height() + grow(random), 600));
      const QPoint wanted(x(random), y(random));
      const QPoint at = places.Place(wanted, size, taken);
      const auto cost = reference.Cost(QRect(at, size), taken);
      ASSERT_TRUE(screen.contains(QRect(at, size))) << i;
      if (cost.first || cost.second > 0) {
        // Nothing free: no place of the screen covers less, and among those as good the nearest
        // to the place asked for (once moved onto the screen) is taken, unless the walk down and
        // right found one at least as good.
        const QPoint first = places.OnScreen(wanted, size);
        const auto [best, bestCost] = reference.BestOnScreen(first, size, taken);
        const auto walked = [&] {
          for (QPoint p = first;; ) {
            if (p == at) return true;
            const QPoint next = places.OnScreen(p + QPoint(27, 27), size);
            if (next == p) return false;
            p = next;
          }
        };
        if (walked()) {
          ASSERT_LE(cost, bestCost) << i;
        } else {
          ASSERT_EQ(cost, bestCost) << i;
          ASSERT_EQ(std::make_pair(at.x(), at.y()), std::make_pair(best.x(), best.y())) << i;
        }
      }
      taken.emplace_back(at, size);
    }
  }
}

}  // namespace
}  // namespace tarvex
