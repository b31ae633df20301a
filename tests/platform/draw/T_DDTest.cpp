#include "platform/draw/T_DD.h"

#include <gtest/gtest.h>

#include "platform/draw/TDrawControl.h"

namespace tarvex {
namespace {

class Panel : public TDrawControl {
 public:
  Panel(int w, int h) : m_W(w), m_H(h), m_Shown(1, 1, 0) {}
  bool IsVisible() const override { return true; }
  bool IsShowing() const override { return true; }
  int Left() const override { return 0; }
  int ClientWidth() const override { return m_W; }
  int ClientHeight() const override { return m_H; }
  TColor Color() const override { return RGB(253, 255, 250); }
  bool Present(const TCanvasImage& frame) override {
    ++m_Presents;
    if (m_bFail) return false;
    m_Shown.CopyFrom(frame);
    return true;
  }
  int m_W, m_H;
  int m_Presents = 0;
  bool m_bFail = false;
  TCanvasImage m_Shown;
};

TEST(T_DDTest, FreshSurfaceShowsThePanelColourInsideADefaultPenOutline) {
  Panel panel(40, 30);
  T_DD dd(panel);
  EXPECT_TRUE(dd.Ready());
  EXPECT_FALSE(dd.NoDirectDraw());
  EXPECT_EQ(dd.Width(), 40);
  EXPECT_EQ(dd.Height(), 30);
  dd.Flip();
  EXPECT_EQ(panel.m_Shown.Pixel(20, 15), RGB(253, 255, 250));
  for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}, {20, 0}, {0, 15}})
    EXPECT_EQ(panel.m_Shown.Pixel(x, y), clBlack) << x << "," << y;
}

TEST(T_DDTest, FailedCopyRaisesFlippingOnceAndThenCopiesNothing) {
  Panel panel(20, 20);
  T_DD dd(panel);
  panel.m_bFail = true;
  try {
    dd.Flip();
    FAIL() << "no exception";
  } catch (const EDDError& e) {
    EXPECT_STREQ(e.what(), "Flipping");
  }
  EXPECT_FALSE(dd.Ready());
  EXPECT_NO_THROW(dd.Flip());
  EXPECT_EQ(panel.m_Presents, 1);
}

TEST(T_DDTest, EmptyPanelGetsAnEmptySurface) {
  Panel panel(0, 0);
  T_DD dd(panel);
  EXPECT_EQ(dd.GetDC(), nullptr);
  EXPECT_NO_THROW(dd.Flip());
}

TEST(TCanvasTest, DrawingAgainInTheBackgroundColourErasesExactly) {
  Panel panel(60, 40);
  T_DD dd(panel);
  ASSERT_NE(dd.GetDC(), nullptr);
  dd.ReleaseDC();
  // A trace with a wide dot on one of its points, as the interpolated traces are drawn.
  auto trace = [&](TColor colour) {
    TCanvas* dc = dd.GetDC();
    const TPoint points[] = {{2, 35}, {10, 3}, {25, 30}, {40, 8}, {58, 20}};
    dc->SetPenColor(colour);
    dc->SetPenWidth(1);
    dc->Polyline(points, 5);
    dc->SetPenWidth(3);
    dc->MoveTo(25, 30);
    dc->LineTo(25, 30);
    dd.ReleaseDC();
    dd.Flip();
  };
  trace(RGB(255, 0, 0));
  int red = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) red += panel.m_Shown.Pixel(x, y) == RGB(255, 0, 0);
  EXPECT_GT(red, 60);
  EXPECT_EQ(panel.m_Shown.Pixel(25, 31), RGB(255, 0, 0));  // the wide dot
  trace(RGB(253, 255, 250));
  for (int y = 1; y < 39; ++y)
    for (int x = 1; x < 59; ++x) ASSERT_EQ(panel.m_Shown.Pixel(x, y), RGB(253, 255, 250)) << x << "," << y;
}

TEST(TCanvasTest, RectangleFillsWithTheBrushAndTextIsObserved) {
  TCanvasImage image(30, 20, RGB(1, 2, 3));
  TCanvas c(image);
  std::vector<std::string> texts;
  c.SetTextObserver([&](int, int, const std::string& t) { texts.push_back(t); });
  c.SetBrushColor(RGB(9, 9, 9));
  c.SetPenColor(RGB(200, 0, 0));
  c.Rectangle(5, 5, 15, 12);
  EXPECT_EQ(image.Pixel(10, 8), RGB(9, 9, 9));
  EXPECT_EQ(image.Pixel(5, 5), RGB(200, 0, 0));
  EXPECT_EQ(image.Pixel(14, 11), RGB(200, 0, 0));
  EXPECT_EQ(image.Pixel(15, 12), RGB(1, 2, 3));
  c.TextOut(1, 1, "0dB");
  EXPECT_EQ(texts, std::vector<std::string>{"0dB"});
}

}  // namespace
}  // namespace tarvex
