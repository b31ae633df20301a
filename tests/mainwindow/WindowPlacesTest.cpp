// Where an editor window opens: the place asked for when it is free, else a step at a time down
// and right until no other window, bar or comment is under it; where the screen's corner stops
// that walk, the nearest free place of the screen; on a screen too full for any, the place that
// covers the least of the others.

#include <gtest/gtest.h>

#include <optional>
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

}  // namespace
}  // namespace tarvex
