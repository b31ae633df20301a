#include <gtest/gtest.h>

#include "componentwindows/CCutoffGrid.h"

namespace tarvex {
namespace {

// A slider position becomes the realisable cut-off nearest to it; below 20 Hz the value jumps
// to 20 or 0 by the direction of the move; without a rate nothing is realisable.
TEST(CutoffGrid, SnapsToWholeHalfPeriods) {
  struct Row {
    std::uint32_t rate;
    int f;
    int stored;
    int realised;
  } rows[] = {
      {8000, 300, 0, 307},     // N = 13: 8000 / 26
      {44100, 100, 0, 99},     // N = 221
      {44100, 500, 0, 501},    // N = 44
      {8000, 15, 0, 20},       // up from 0 (N = 200)
      {8000, 15, 40, 0},       // down from 40
      {44100, 15, 0, 19},      // 20 is not realisable at 44100: N = 1103
      {44100, 0, 100, 0},      // off
      {0, 300, 0, 0},          // no rate yet
      {8000, 6000, 0, 4000},   // above half the rate: one sample per half period
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.rate << " Hz, " << r.f);
    EXPECT_EQ(CCutoffGrid(r.rate).Realisable(r.f, r.stored), r.realised);
  }
}

// The shown value sits on a grid that grows with the spacing of realisable cut-offs, and a key
// step moves by about one of them.
TEST(CutoffGrid, ShowsTheRealisedCutoffOnAGrid) {
  struct Row {
    std::uint32_t rate;
    int stored;
    int halfPeriod;
    int label;
    int lineSize;
  } rows[] = {
      {44100, 99, 222, 99, 1},
      {44100, 501, 44, 500, 11},
      {8000, 307, 13, 310, 23},
      {8000, 0, 0, 0, 1},
      {0, 307, 0, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.rate << " Hz, " << r.stored);
    const CCutoffGrid::Shown s = CCutoffGrid(r.rate).Show(r.stored);
    EXPECT_EQ(s.halfPeriod, r.halfPeriod);
    EXPECT_EQ(s.label, r.label);
    EXPECT_EQ(s.lineSize, r.lineSize);
  }
}

}  // namespace
}  // namespace tarvex
