#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <numbers>

#include "FakeControls.h"
#include "dsp/COscilloscope.h"
#include "dsp/CSpec.h"
#include "dsp/NumberText.h"
#include "platform/draw/T_DD.h"
#include "support/AllocationCounter.h"

namespace tarvex {
namespace {

using test::FakeBevel;
using test::FakePanel;

constexpr double kGraphPi = std::numbers::pi;

// Feeds frames as the processing thread does.
void Feed(CGraph& g, int frames, const std::function<float(int, int)>& sample, int& t) {
  for (int i = 0; i < frames; ++i, ++t) {
    g.PutFrame(sample(0, t), sample(1, t));
  }
}

struct ScopeFixture {
  FakePanel panel{500, 200};
  FakeBevel xBevel{600, 34}, yBevel{48, 200}, rightBevel{27, 200};
  std::unique_ptr<COscilloscope> g;

  ScopeFixture(bool interpolate, TrigPosition pos, bool posEdge, int level, float gain, TrigMode mode,
               bool peak = false, float msPerDiv = 1.0f) {
    GraphSettings s;
    s.m_XDivisions = 5;
    s.m_VertGain = gain;
    s.m_bInterpolate = interpolate;
    s.m_TrigPosition = pos;
    s.m_TrigChannel = 1;
    TriggerSettings t{msPerDiv, posEdge, mode, level};
    g = std::make_unique<COscilloscope>(&panel, &xBevel, &yBevel, &rightBevel, &s, &t);
    g->ModifyRequested([peak](GraphSettings& r) { r.m_bPeak = peak; });
    g->Resize();
    g->RequestSampleRate(44100);
    EXPECT_TRUE(g->Update());  // the rate arrives: rings, block and layout
    g->SyncPaint();            // the trigger settings become active
  }
};

TEST(COscilloscopeTest, TriggerLandsAtTheComputedDisplayIndex) {
  struct Case {
    bool interpolate;
    TrigPosition pos;
    bool posEdge;
    int level;
    float gain;
  } cases[] = {
      {true, TrigPosition::Centre, true, 10, 0.5f},   // threshold 0.2
      {true, TrigPosition::Left, false, 10, 0.5f},    // 0.2001, falling
      {false, TrigPosition::Right, true, -20, 1.0f},  // -0.2
      {false, TrigPosition::Centre, false, 30, 2.0f}, // 0.1501, falling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << int(c.pos) << " edge " << c.posEdge << " level " << c.level);
    ScopeFixture f(c.interpolate, c.pos, c.posEdge, c.level, c.gain, TrigMode::Continuous);
    CGraph& g = *f.g;
    ASSERT_EQ(g.PointCount(), 221);  // 1 mS/div at 44100 Hz
    int t = 0;
    Feed(g, 44100 / 2, [](int ch, int i) { return ch ? 0.0f : float(0.5 * std::sin(2 * kGraphPi * 1000.0 * i / 44100 + 0.3)); }, t);
    g.Update();
    const float threshold = static_cast<float>(c.level * 0.01 / c.gain + (c.posEdge ? 0.0 : 0.0001));
    const int n = 221;
    const int p = c.pos == TrigPosition::Left ? 0 : c.pos == TrigPosition::Right ? n - 1 : n / 2;
    const int at = (c.interpolate ? 200 : 0) + p;
    const float* buf = g.DisplayBuffer(0);
    if (c.posEdge) {
      EXPECT_GE(buf[at], threshold);
      EXPECT_LT(buf[at - 1], threshold);
    } else {
      EXPECT_LT(buf[at], threshold);
      EXPECT_GE(buf[at - 1], threshold);
    }
    // The drawn point at the trigger position is the trigger sample's height.
    const int expectRow = g.Height() - static_cast<int>((g.Height() - 1) * c.gain * buf[at] + (g.Height() - 1) * 0.5f);
    EXPECT_NEAR(g.Points(0)[p].y, expectRow, 1);
  }
}

// Peak mode (the window's default) puts the largest sample of the searched 100 ms (the smallest
// for a negative edge) at the trigger position, whatever the level.
TEST(COscilloscopeTest, PeakTriggerPutsTheBlocksPeakAtTheTriggerPosition) {
  struct Case {
    bool interpolate;
    TrigPosition pos;
    bool posEdge;
    float peak;
  } cases[] = {
      {true, TrigPosition::Centre, true, 0.9f},  // the window's start
      {true, TrigPosition::Centre, false, -0.8f},
      {false, TrigPosition::Left, true, 0.9f},
      {false, TrigPosition::Right, false, -0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << int(c.pos) << " edge " << c.posEdge);
    ScopeFixture f(c.interpolate, c.pos, c.posEdge, 10, 0.5f, TrigMode::Continuous, true);
    CGraph& g = *f.g;
    ASSERT_TRUE(g.Active().m_bPeak);
    // A sine well below both spikes; the spikes lie 2000 and 3000 frames before the newest.
    constexpr int kFrames = 22050;
    int t = 0;
    Feed(g, kFrames, [](int ch, int i) {
      if (ch != 0) return 0.0f;
      if (i == kFrames - 2000) return 0.9f;
      if (i == kFrames - 3000) return -0.8f;
      return float(0.3 * std::sin(2 * kGraphPi * 440.0 * i / 44100));
    }, t);
    g.Update();
    const int n = 221;
    const int p = c.pos == TrigPosition::Left ? 0 : c.pos == TrigPosition::Right ? n - 1 : n / 2;
    EXPECT_EQ(g.DisplayBuffer(0)[(c.interpolate ? 200 : 0) + p], c.peak);
  }
}

TEST(COscilloscopeTest, TriggerModesOnSilenceAndSingleCapture) {
  // Re-trigger on silence finds nothing, also when the searched 100 ms wrap round the ring's
  // end: 4722 frames put the window's oldest sample at ring index 0 (N 221, centre 110, flush 202).
  for (int frames : {9000, 4722}) {
    SCOPED_TRACE(frames);
    ScopeFixture f(true, TrigPosition::Centre, true, 10, 0.5f, TrigMode::ReTrigger);
    int t = 0;
    Feed(*f.g, frames, [](int, int) { return 0.0f; }, t);
    f.g->Update();
    std::lock_guard<std::recursive_mutex> lock(f.g->GraphLock());
    ASSERT_EQ(f.g->WriteIndex(), frames);
    EXPECT_EQ(f.g->GetFirstSample(), -1);
  }
  {  // Continuous draws the newest block flat.
    ScopeFixture f(false, TrigPosition::Centre, true, 10, 0.5f, TrigMode::Continuous);
    int t = 0;
    Feed(*f.g, 9000, [](int, int) { return 0.0f; }, t);
    f.g->Update();
    EXPECT_NE(f.g->GetFirstSample(), -1);
    const int mid = f.g->Height() - static_cast<int>((f.g->Height() - 1) * 0.5f);
    for (int i = 0; i < f.g->ShownCount(); ++i) ASSERT_EQ(f.g->Points(0)[i].y, mid);
  }
  {  // Single: the first successful trigger freezes the display; a mode change resumes it.
    ScopeFixture f(false, TrigPosition::Centre, true, 10, 0.5f, TrigMode::Single);
    int t = 0;
    auto sine = [](int, int i) { return float(0.5 * std::sin(2 * kGraphPi * 440.0 * i / 44100)); };
    Feed(*f.g, 9000, sine, t);
    f.g->Update();
    EXPECT_TRUE(f.g->Paused());
    const float frozen = f.g->DisplayBuffer(0)[10];
    Feed(*f.g, 9000, [](int, int) { return 0.9f; }, t);
    f.g->Update();
    EXPECT_EQ(f.g->DisplayBuffer(0)[10], frozen);
    f.g->ModifyRequestedTrigger([](TriggerSettings& s) { s.m_Mode = TrigMode::Continuous; });
    f.g->SyncPaint();
    EXPECT_FALSE(f.g->Paused());
  }
}

// Level 10 with an amplitude range of 2 is marked 0.1 x height above the middle row: on the
// bevel beside the trigger position and on the panel; a cursor value above the panel is pointed
// at by an arrowhead on the top edge.
TEST(COscilloscopeTest, TriggerMarkersAndCursorArrowhead) {
  ScopeFixture f(false, TrigPosition::Left, true, 10, 0.5f, TrigMode::Continuous);
  COscilloscope& g = *f.g;
  const int row = static_cast<int>((0.5 - 0.1) * g.Height() + 0.499999);
  const int w = f.yBevel.Width();
  EXPECT_EQ(f.yBevel.Pixel(w - 5, row), clBlack);
  EXPECT_EQ(f.yBevel.Pixel(w - 5, row + 2), clBtnFace);
  int t = 0;
  auto sine = [](int, int i) { return float(0.5 * std::sin(2 * kGraphPi * 1000.0 * i / 44100)); };
  for (int k = 0; k < 2; ++k) {  // the marker drawn after one frame shows with the next
    Feed(g, 9000, sine, t);
    g.Update();
  }
  // The strokes where the trace, rising from the trigger point at column 0, does not cross them.
  EXPECT_EQ(f.panel.Pixel(5, row), clBlack);
  EXPECT_EQ(f.panel.Pixel(0, row + 4), clBlack);
  EXPECT_EQ(f.panel.Pixel(0, row + 8), clBlack);
  // Moving the trigger to the right moves the level mark to the right bevel.
  g.ModifyRequested([](GraphSettings& s) { s.m_TrigPosition = TrigPosition::Right; });
  g.SyncPaint();
  EXPECT_EQ(f.yBevel.Pixel(w - 5, row), clBtnFace);
  EXPECT_EQ(f.rightBevel.Pixel(4, row), clBlack);
  // Amplification 10 (range 0.2): the maximum, 0.5, lies far above the panel.
  g.ModifyRequested([](GraphSettings& s) { s.m_VertGain = 5.0f; });
  for (int k = 0; k < 2; ++k) {
    Feed(g, 9000, sine, t);
    g.Update();
  }
  std::lock_guard<std::recursive_mutex> lock(g.GraphLock());
  EXPECT_NEAR(g.CursorY(0), 0.5f, 0.01f);
  const int x = g.XTable()[g.CursorIndex(0)];
  ASSERT_GE(x, 6);
  ASSERT_LT(x, g.Width() - 6);
  for (int d : {0, 3, 6}) {
    EXPECT_EQ(f.panel.Pixel(x - d, d), clBlack) << d;
    EXPECT_EQ(f.panel.Pixel(x + d, d), clBlack) << d;
  }
}

TEST(COscilloscopeTest, TriggerLevelStepsStayWithinRange) {
  ScopeFixture f(false, TrigPosition::Left, true, 95, 0.5f, TrigMode::Continuous);
  f.g->StepTriggerLevel(true, 1);
  EXPECT_EQ(f.g->RequestedTrigger().m_Level, 95);
  f.g->ModifyRequestedTrigger([](TriggerSettings& s) { s.m_Level = -95; });
  f.g->StepTriggerLevel(false, 1);
  EXPECT_EQ(f.g->RequestedTrigger().m_Level, -95);
}

TEST(CGraphTraceTest, InterpolatedImpulseFollowsTheFilterShape) {
  // 0.05 mS/div at 44100 Hz: 12 samples on 500 pixels, drawn with four sub-points per sample.
  ScopeFixture f(true, TrigPosition::Left, true, 10, 0.5f, TrigMode::Continuous, false, 0.05f);
  CGraph& g = *f.g;
  ASSERT_EQ(g.PointCount(), 12);
  ASSERT_GT(g.InterpolatedTotal(), 0);
  std::lock_guard<std::recursive_mutex> lock(g.GraphLock());
  float* buf = const_cast<float*>(g.DisplayBuffer(0));
  const int m = 5, total = 12 + 402;
  std::fill(buf, buf + total, 0.0f);
  buf[200 + m] = 1.0f;
  const std::int32_t* plain = g.ComputeTrace(0);
  const int zero = plain[0];
  const float full = float(plain[m] - zero);
  g.TraceToPoints(0);
  const TPoint* sub = g.InterpolatedPoints(0);
  auto rel = [&](int j) { return (g.Height() - sub[4 * m + j].y - zero) / full; };
  EXPECT_NEAR(rel(0), 1.0, 0.01);
  const double expect[] = {0.898, 0.637, 0.303, 0.0};
  for (int d = 1; d <= 4; ++d) {
    EXPECT_NEAR(rel(d), expect[d - 1], 0.02) << d;
    EXPECT_NEAR(rel(-d), expect[d - 1], 0.02) << -d;
  }
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(sub[4 * i].y, g.Points(0)[i].y, 1) << i;  // through every plain point
}

struct SpecFixture {
  FakePanel panel;
  FakeBevel xBevel{650, 34}, yBevel{50, 240};
  std::unique_ptr<CSpec> g;
  explicit SpecFixture(int width = 600, int height = 240, int rate = 32000, int n = 512) : panel(width, height) {
    GraphSettings s;
    s.m_VertGain = 1.0f;
    s.m_bYLog = true;
    s.m_LogMin = -120;
    s.m_XStart = 4.0f;
    s.m_BlockLength = n;
    s.m_TrigPosition = TrigPosition::None;
    const WindowType w = WindowType::Hanning;
    g = std::make_unique<CSpec>(&panel, &xBevel, &yBevel, nullptr, &s, &w);
    g->Resize();
    g->RequestSampleRate(rate);
    g->Update();
    g->SyncPaint();  // makes the transform
  }
};

TEST(CSpecTest, SineShowsItsBinLevelAndCursorTexts) {
  SpecFixture f;
  CSpec& g = *f.g;
  ASSERT_NE(g.Fft(), nullptr);
  int t = 0;
  // 1 kHz at 32000 Hz lies on bin 16 of a 512-point block.
  Feed(g, 8000, [](int ch, int i) { return ch ? 0.0f : float(0.5 * std::sin(2 * kGraphPi * 1000.0 * i / 32000)); }, t);
  g.Update();
  Feed(g, 8000, [](int ch, int i) { return ch ? 0.0f : float(0.5 * std::sin(2 * kGraphPi * 1000.0 * i / 32000)); }, t);
  g.Update();
  EXPECT_EQ(g.CursorIndex(0), 16);
  EXPECT_FLOAT_EQ(g.CursorX(0), 1000.0f);
  EXPECT_NEAR(g.CursorY(0), 0.25, 1e-4);
  EXPECT_NEAR(g.TotalLevel(0), 0.25, 1e-4);
  {
    std::lock_guard<std::recursive_mutex> lock(g.GraphLock());
    g.FormatCursorTexts(0);
  }
  EXPECT_EQ(g.CursorText(0).m_Label, "max");
  EXPECT_EQ(g.CursorText(0).m_Value, "1000 Hz");
  EXPECT_EQ(g.CursorText(1).m_Label, "");
  EXPECT_EQ(g.CursorText(1).m_Value, "-6.021 dB");
  EXPECT_EQ(g.CursorText(2).m_Label, "total: ");
  EXPECT_EQ(g.CursorText(2).m_Value, "-6.021 dB");

  // The red trace reaches the bin's row in the frame shown on the panel.
  const int x = g.XTable()[16];
  const int row = g.Height() - static_cast<int>((10 * std::log10(0.25f) - 0) * (g.Height() / 120.0) + g.Height() - 1);
  EXPECT_EQ(g.Points(0)[16].y, row);
  EXPECT_EQ(f.panel.Pixel(x, row), RGB(255, 0, 0));
  // Grid rows in the grid colour (drawn after the previous frame's erase).
  EXPECT_EQ(f.panel.Pixel(3, 0), RGB(0, 255, 2));
  EXPECT_EQ(f.panel.Pixel(3, g.Height() - 1), RGB(0, 255, 2));
  EXPECT_EQ(f.panel.Pixel(3, static_cast<int>(2 * g.PixPerHorzDiv() + 0.49999)), RGB(0, 255, 2));
}

TEST(CSpecTest, SilenceReadsMinusInfinity) {
  SpecFixture f;
  int t = 0;
  for (int k = 0; k < 2; ++k) {
    Feed(*f.g, 8000, [](int, int) { return 0.0f; }, t);
    f.g->Update();
  }
  std::lock_guard<std::recursive_mutex> lock(f.g->GraphLock());
  f.g->FormatCursorTexts(0);
  EXPECT_EQ(f.g->CursorText(1).m_Value, "-INF dB");
  EXPECT_EQ(f.g->CursorText(2).m_Value, "-INF dB");
}

TEST(CSpecTest, AxisLabels) {
  struct Case {
    int rate;
    int step;
    int divisions;
    std::vector<std::string> labels;
  } cases[] = {
      {44100, 5, 5, {"0", "5 k", "10 k", "15 k", "20 k", ""}},
      {8000, 1, 4, {"0", "1 k", "2 k", "3 k", "4 k"}},
      {32000, 2, 8, {"0", "2 k", "4 k", "6 k", "8 k", "10 k", "12 k", "14 k", "16 k"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    SpecFixture f(600, 240, c.rate);
    EXPECT_EQ(f.g->XTickStepKHz(), c.step);
    EXPECT_EQ(f.g->Active().m_XDivisions, c.divisions);
    for (std::size_t k = 0; k < c.labels.size(); ++k) EXPECT_EQ(f.g->XLabelText(int(k), false), c.labels[k]) << k;
    // The X bevel shows the labels after the synchronised paint.
    std::vector<std::string> drawn;
    for (const auto& t : f.xBevel.m_Texts) drawn.push_back(t.text);
    EXPECT_EQ(drawn.size(), std::size_t(c.divisions + 1));
    EXPECT_EQ(drawn[1], c.labels[1]);
  }
  // Log-Y labels with a panel 240 high: 2 pixels per dB, 6 divisions of 20 dB.
  SpecFixture f(600, 240, 44100);
  std::vector<std::string> y;
  for (const auto& t : f.yBevel.m_Texts) y.push_back(t.text);
  EXPECT_EQ(y, (std::vector<std::string>{"0dB", "-20", "-40", "-60", "-80", "-100", "-120"}));
  EXPECT_EQ(f.g->HorzDivisions(), 6);
  // Linear Y: five divisions of 20 percent of the range; below a range of 0.05 the column moves
  // left to make room for the longer texts.
  struct Linear {
    int narrowings;
    std::vector<std::string> labels;
    int column;
  } linear[] = {{0, {"1", "0.8", "0.6", "0.4", "0.2", "0"}, 50 - 25},
                {4, {"0.01", "0.008", "0.006", "0.004", "0.002", "0"}, 50 - 28}};
  int t = 0;
  for (const Linear& c : linear) {
    SCOPED_TRACE(c.narrowings);
    f.g->SetYLog(false);
    for (int k = 0; k < c.narrowings; ++k) f.g->ZoomVertical(false);
    Feed(*f.g, 9000, [](int, int) { return 0.0f; }, t);
    ASSERT_TRUE(f.g->Update());
    f.g->SyncPaint();
    std::vector<std::string> texts;
    for (const auto& l : f.yBevel.m_Texts) {
      texts.push_back(l.text);
      EXPECT_EQ(l.x, c.column) << l.text;
    }
    EXPECT_EQ(texts, c.labels);
  }
}

// A failed copy to the panel costs the update nothing but its frame; the surface copies no more
// until the next resize replaces it.
TEST(CGraphTest, FailedCopyIsCaughtAndTheNextResizeDrawsAgain) {
  SpecFixture f;
  CSpec& g = *f.g;
  int t = 0;
  auto update = [&] {
    Feed(g, g.SamplesPerUpdate(), [](int, int i) { return float(0.5 * std::sin(0.2 * i)); }, t);
    EXPECT_NO_THROW(g.Update());
    return f.panel.Presented();
  };
  const int shown = update();
  f.panel.m_bFailPresent = true;
  EXPECT_EQ(update(), shown + 1);
  EXPECT_FALSE(g.Surface()->Ready());
  f.panel.m_bFailPresent = false;
  EXPECT_EQ(update(), shown + 1);
  g.Resize();
  EXPECT_TRUE(g.Surface()->Ready());
  EXPECT_EQ(update(), shown + 2);
}

TEST(CSpecTest, LogFrequencyAxis) {
  // X start 4 Hz at 44100 Hz with N = 512: bin 0 gets no point, the first shown is bin 1.
  SpecFixture f(600, 240, 44100, 512);
  CSpec& g = *f.g;
  g.ModifyRequested([](GraphSettings& s) { s.m_bXLog = true; });
  int t = 0;
  Feed(g, 9000, [](int, int i) { return float(0.5 * std::sin(0.3 * i)); }, t);
  g.Update();
  g.SyncPaint();
  std::lock_guard<std::recursive_mutex> lock(g.GraphLock());
  EXPECT_EQ(g.FirstShown(), 1);
  EXPECT_EQ(g.XTable()[0], -9876543);
  // Bin 1 (86.13 Hz) sits log4(86.13 / 4) divisions right of the 4 Hz edge.
  EXPECT_NEAR(g.XTable()[1], std::log10(44100.0 / 512 / 4) / std::log10(4.0) * g.PixPerXDiv(), 1.0);
  ASSERT_GT(g.ShownCount(), 100);
  EXPECT_LE(g.ShownCount(), g.Width());
  for (int i = 1; i < g.ShownCount(); ++i) ASSERT_GT(g.Points(0)[i].x, g.Points(0)[i - 1].x) << i;
  // Divisions at 4, 16, 64, 256, 1024, 4096 and 16384 Hz; labels from 4 Hz on.
  EXPECT_EQ(g.Active().m_XDivisions, 6);
  EXPECT_EQ(g.XLabelText(0, true), "4");
  EXPECT_EQ(g.XLabelText(3, true), "250");
  EXPECT_EQ(g.XLabelText(5, true), "4 k");
}

TEST(CGraphTest, RateChangeHalvesABlockLongerThanTheRing) {
  struct Case {
    int block, rate, expect, shortened;
  } cases[] = {
      {32768, 1000, 4096, 4096},   // 4 whole seconds
      {16384, 3000, 8192, 8192},   // quotient exactly 5, yet longer than the 15000-sample ring
      {32768, 20000, 32768, -1},   // fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    SpecFixture f(600, 240, c.rate, c.block);
    EXPECT_EQ(f.g->Active().m_BlockLength, c.expect);
    EXPECT_LE(f.g->Active().m_BlockLength, f.g->RingLength());
    EXPECT_EQ(f.g->TakeShortenedBlockLength(), c.shortened);
    EXPECT_EQ(f.g->TakeShortenedBlockLength(), -1);
    int t = 0;
    Feed(*f.g, 2 * c.rate, [](int, int i) { return float(i % 7) * 0.1f; }, t);
    f.g->Update();  // reads a whole block out of the ring without passing its end
  }
}

TEST(CGraphTest, CountdownPacesRedraws) {
  SpecFixture a(600, 240, 44100, 512);
  EXPECT_EQ(a.g->SamplesPerUpdate(), 8820);
  SpecFixture b(600, 240, 44100, 16384);
  EXPECT_EQ(b.g->SamplesPerUpdate(), 16384);
  int t = 0;
  const int before = a.panel.Presented();
  Feed(*a.g, 8000, [](int, int) { return 0.1f; }, t);
  a.g->Update();
  EXPECT_EQ(a.panel.Presented(), before);  // not yet 8820 frames
  Feed(*a.g, 900, [](int, int) { return 0.1f; }, t);
  a.g->Update();
  EXPECT_EQ(a.panel.Presented(), before + 1);
}

TEST(CGraphTest, RateZeroDropsRingsAndDrawsNothing) {
  SpecFixture f;
  f.g->RequestSampleRate(0);
  f.g->Update();
  EXPECT_EQ(f.g->RingLength(), 0);
  EXPECT_EQ(f.g->Ring(0), nullptr);
  const int presented = f.panel.Presented();
  int t = 0;
  Feed(*f.g, 50000, [](int, int) { return 0.5f; }, t);
  f.g->Update();
  EXPECT_EQ(f.panel.Presented(), presented);
}

// A paused graph redraws its stored blocks at new scales; a new block length cannot reuse them
// (they hold the old number of samples), so the frozen picture is cleared instead of being read
// past its end.
TEST(CGraphTest, PausedGraphKeepsItsBlocksUntilTheBlockLengthChanges) {
  struct Case {
    const char* name;
    bool scope;
    int newBlock;
  } cases[] = {{"spectrum 512 to 4096", false, 4096}, {"oscilloscope 1 to 10 mS/div", true, 2206}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ScopeFixture> scope;
    std::unique_ptr<SpecFixture> spec;
    CGraph* g;
    if (c.scope) {
      scope = std::make_unique<ScopeFixture>(true, TrigPosition::Centre, true, 10, 0.5f, TrigMode::Continuous);
      g = scope->g.get();
    } else {
      spec = std::make_unique<SpecFixture>(600, 240, 44100, 512);
      g = spec->g.get();
    }
    int t = 0;
    auto sine = [](int, int i) { return float(0.5 * std::sin(2 * kGraphPi * 1000.0 * i / 44100)); };
    Feed(*g, 9000, sine, t);
    g->Update();
    const int oldPoints = g->PointCount();
    std::vector<float> frozen(g->DisplayBuffer(0), g->DisplayBuffer(0) + oldPoints);
    ASSERT_GT(*std::max_element(frozen.begin(), frozen.end()), 0.1f);
    g->SetPause(true);
    // A new vertical range: the stored block is drawn again, unchanged.
    g->ModifyRequested([](GraphSettings& s) { s.m_LogMax = 20; s.m_VertGain *= 2; });
    Feed(*g, 9000, [](int, int) { return 0.0f; }, t);
    g->Update();
    EXPECT_TRUE(std::equal(frozen.begin(), frozen.end(), g->DisplayBuffer(0)));
    // A new block length: the picture goes, and nothing is read beyond the old blocks.
    g->ModifyRequested([&](GraphSettings& s) { s.m_BlockLength = c.newBlock; });
    Feed(*g, 9000, [](int, int) { return 0.0f; }, t);
    g->Update();
    std::lock_guard<std::recursive_mutex> lock(g->GraphLock());
    ASSERT_NE(g->PointCount(), oldPoints);
    const float* cleared = g->DisplayBuffer(0);
    EXPECT_TRUE(std::all_of(cleared, cleared + g->PointCount(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(g->Paused());
  }
}

TEST(CGraphTraceTest, DecimationKeepsTheSignAndLogYFloorsAtTheBottom) {
  // 8193 bins on a 600-pixel panel: 601 shown points, each the largest-magnitude bin of its column.
  SpecFixture f(600, 240, 44100, 16384);
  CSpec& g = *f.g;
  ASSERT_EQ(g.PointCount(), 8193);
  EXPECT_EQ(g.ShownCount(), 601);
  // Linear Y to see the sign.
  g.SetYLog(false);
  int t = 0;
  Feed(g, 16384, [](int, int) { return 0.0f; }, t);
  g.Update();
  std::lock_guard<std::recursive_mutex> lock(g.GraphLock());
  float* buf = const_cast<float*>(g.DisplayBuffer(0));
  std::fill(buf, buf + 8193, 0.0f);
  buf[14] = 0.3f;
  buf[15] = -0.6f;  // same column as bin 14 (spacing 600 / 8192)
  const std::int32_t* h = g.ComputeTrace(0);
  const int column = g.XTable()[15];
  ASSERT_EQ(g.XTable()[14], column);
  EXPECT_EQ(h[1], static_cast<std::int32_t>(-0.6f * 239.0f));
  EXPECT_LT(h[1], 0);
}

TEST(CGraphTraceTest, HeightsClampInsteadOfWrapping) {
  ScopeFixture f(false, TrigPosition::Centre, true, 10, 0.5f, TrigMode::Continuous);
  std::lock_guard<std::recursive_mutex> lock(f.g->GraphLock());
  float* buf = const_cast<float*>(f.g->DisplayBuffer(0));
  buf[0] = 400.0f;     // 16-bit heights would wrap round to the other edge
  buf[1] = -400.0f;
  buf[2] = 1e30f;
  const std::int32_t* h = f.g->ComputeTrace(0);
  EXPECT_GT(h[0], f.g->Height());
  EXPECT_LT(h[1], 0);
  EXPECT_GT(h[2], f.g->Height());
}

TEST(CGraphTest, ZoomAndLogRangeSteps) {
  SpecFixture f;
  CSpec& g = *f.g;
  // Log Y from 0 to -120 dB, step 20.
  EXPECT_TRUE(g.ZoomVertical(true));
  EXPECT_EQ(g.Requested().m_LogMax, 20);
  EXPECT_TRUE(g.ZoomVertical(true));
  EXPECT_EQ(g.Requested().m_LogMax, 20);
  for (int expect : {-140, -160, -180, -200, -200}) {
    EXPECT_TRUE(g.ShiftLogMinimum(false));
    EXPECT_EQ(g.Requested().m_LogMin, expect);
  }
  g.ModifyRequested([](GraphSettings& s) {
    s.m_LogMax = 0;
    s.m_LogMin = -40;
  });
  EXPECT_TRUE(g.ZoomVertical(false));   // 0 -> -20
  EXPECT_FALSE(g.ZoomVertical(false));  // would leave one step or less
  EXPECT_EQ(g.Requested().m_LogMax, -20);
  EXPECT_FALSE(g.ShiftLogMinimum(true));
  // Linear Y: the zoom index stops at both ends and still reports true.
  g.SetYLog(false);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(g.ZoomVertical(true));
  EXPECT_EQ(g.ZoomIndex(), 10);
  EXPECT_FLOAT_EQ(g.Requested().m_VertGain, 1.0f / 25.0f);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(g.ZoomVertical(false));
  EXPECT_FLOAT_EQ(g.Requested().m_VertGain, 1.0f / 0.01f);
}

TEST(CGraphTest, CursorStepsAndPositions) {
  ScopeFixture f(false, TrigPosition::Centre, true, 10, 0.5f, TrigMode::Continuous);
  COscilloscope& g = *f.g;
  g.SetCursorMode(2);
  g.SetCursorPosition(2.3f);
  EXPECT_NEAR(g.CursorX(0), 2.3f, 1000.0f / 44100);
  EXPECT_FLOAT_EQ(g.StepCursor(true), 3.0f);
  EXPECT_FLOAT_EQ(g.StepCursor(false), 1.0f);
  g.SetCursorPosition(99.0f);
  EXPECT_FLOAT_EQ(g.CursorX(0), 5.0f);
  EXPECT_EQ(g.CursorIndex(0), 220);
  g.SetCursorPosition(-1.0f);
  EXPECT_EQ(g.CursorIndex(0), 0);
}

// A cursor set by value in a long spectrum block keeps its sample index; when the block shrinks,
// every road to the display buffer (the next trace while running or paused, a point step while
// the panel is hidden, a switch back to the other channel) finds the index inside the new block.
TEST(CGraphTest, SetValueCursorStaysInsideAShrunkBlock) {
  enum class Road { Running, Paused, StepWhileHidden, ChannelSwitch };
  struct Case {
    const char* name;
    Road road;
  } cases[] = {{"next update", Road::Running},
               {"paused redraw", Road::Paused},
               {"point step, panel hidden", Road::StepWhileHidden},
               {"switch to the other channel", Road::ChannelSwitch}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpecFixture f(600, 240, 44100, 32768);
    CSpec& g = *f.g;
    int t = 0;
    auto sine = [](int, int i) { return float(0.5 * std::sin(0.3 * i)); };
    Feed(g, 40000, sine, t);
    g.Update();
    g.SetCursorMode(2);
    g.SetCursorChannel(1);
    g.SetCursorPosition(20000.0f);
    g.SetCursorChannel(0);
    g.SetCursorPosition(20000.0f);
    ASSERT_GT(g.CursorIndex(0), 10000);
    ASSERT_GT(g.CursorIndex(1), 10000);
    if (c.road == Road::Paused) g.SetPause(true);
    if (c.road == Road::StepWhileHidden) f.panel.m_bVisible = false;
    if (c.road == Road::ChannelSwitch) g.SetCursorChannel(0);
    g.ModifyRequested([](GraphSettings& s) { s.m_BlockLength = 32; });
    Feed(g, 40000, sine, t);
    g.Update();
    if (c.road == Road::StepWhileHidden) g.StepCursorPoint(false);
    if (c.road == Road::ChannelSwitch) {
      g.SetCursorChannel(1);
      Feed(g, 40000, sine, t);
      g.Update();
    }
    std::lock_guard<std::recursive_mutex> lock(g.GraphLock());
    ASSERT_EQ(g.Active().m_BlockLength, 32);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_GE(g.CursorIndex(ch), 0) << ch;
      EXPECT_LT(g.CursorIndex(ch), g.PointCount()) << ch;
    }
  }
}

TEST(CCursorTextTest, ExponentMovesToItsOwnLine) {
  CCommonTextStuff common;
  common.Init(nullptr, 200, 400);
  CCursorText text(&common);
  text.SetText("", FormatGeneral(1.25e-6, 4, 2));
  EXPECT_EQ(text.m_Label, "1.25 ");
  EXPECT_EQ(text.m_Value, "E-06");
  EXPECT_GT(text.m_PrefixWidth, 0);
  text.SetText("max", "-6.021 dB");
  EXPECT_EQ(text.m_Label, "max");
  EXPECT_EQ(text.m_PrefixWidth, 0);
  EXPECT_EQ(common.m_BoxHeight, 12 + 2 * 16);
}

TEST(NumberTextTest, GeneralFormatIsLocaleFree) {
  struct Case {
    double v;
    int precision, digits;
    const char* text;
  } cases[] = {
      {1000.0, 5, 2, "1000"},       {2.3, 5, 2, "2.3"},         {-6.0206, 4, 2, "-6.021"},
      {1.25e-6, 4, 2, "1.25E-06"},  {1.25e-5, 4, 2, "0.0000125"},  {123456.0, 5, 2, "1.2346E05"}, {0.0, 4, 2, "0"},
      {0.5, 7, 2, "0.5"},           {0.00001, 4, 2, "0.00001"},    {5000 * 0.001, 15, 0, "5"},
      {99999.5, 5, 2, "1E05"},
  };
  // A comma locale, where one is installed, changes nothing.
  for (const char* comma : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"})
    if (std::setlocale(LC_NUMERIC, comma)) break;
  for (const Case& c : cases) EXPECT_EQ(FormatGeneral(c.v, c.precision, c.digits), c.text) << c.v;
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(ShortestText(1.0f), "1");
  EXPECT_EQ(ShortestText(0.05f), "0.05");
}

}  // namespace
}  // namespace tarvex
