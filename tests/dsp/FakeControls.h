#pragma once
// A drawing panel and bevels without widgets: fixed sizes, the last presented frame kept for
// pixel checks, texts written on the bevels recorded.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/GraphTypes.h"
#include "platform/draw/TCanvasImage.h"
#include "platform/draw/TDrawControl.h"

namespace tarvex::test {

class FakePanel : public TDrawControl {
 public:
  FakePanel(int width, int height, TColor colour = RGB(253, 255, 250))
      : m_Width(width), m_Height(height), m_Colour(colour), m_Frame(1, 1, colour) {}
  bool IsVisible() const override { return m_bVisible; }
  bool IsShowing() const override { return m_bVisible; }
  int Left() const override { return 48; }
  int ClientWidth() const override { return m_Width; }
  int ClientHeight() const override { return m_Height; }
  TColor Color() const override { return m_Colour; }
  bool Present(const TCanvasImage& frame) override {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Frame.CopyFrom(frame);
    ++m_Presented;
    return !m_bFailPresent;
  }
  TColor Pixel(int x, int y) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Frame.Pixel(x, y);
  }
  int Presented() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Presented;
  }

  std::atomic<int> m_Width;
  std::atomic<int> m_Height;
  TColor m_Colour;
  std::atomic<bool> m_bVisible{true};
  std::atomic<bool> m_bFailPresent{false};

 private:
  std::mutex m_Mutex;
  TCanvasImage m_Frame;
  int m_Presented = 0;
};

struct TextAt {
  int x, y;
  std::string text;
};

class FakeBevel : public TCanvasControl {
 public:
  FakeBevel(int width, int height) : m_Image(width, height, clBtnFace), m_Canvas(m_Image, &m_Mutex) {
    m_Canvas.SetTextObserver([this](int x, int y, const std::string& t) { m_Texts.push_back({x, y, t}); });
  }
  int Width() const override { return m_Image.Width(); }
  int Height() const override { return m_Image.Height(); }
  TCanvas& Canvas() override { return m_Canvas; }
  void Repaint() override {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Image.Fill(clBtnFace);
    m_Texts.clear();
    ++m_Repaints;
  }
  TColor Pixel(int x, int y) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Image.Pixel(x, y);
  }

  std::vector<TextAt> m_Texts;
  int m_Repaints = 0;

 private:
  std::mutex m_Mutex;
  TCanvasImage m_Image;
  TCanvas m_Canvas;
};

// The display records the windows start their graphs with: the oscilloscope at 1 mS/div with
// interpolation, triggered at the centre on channel 1; the spectrum in dB over a linear axis.
inline GraphSettings ScopeRecord() {
  GraphSettings s;
  s.m_XDivisions = 5;
  s.m_VertGain = 0.5f;
  s.m_bInterpolate = true;
  s.m_TrigPosition = TrigPosition::Centre;
  s.m_TrigChannel = 1;
  return s;
}
inline TriggerSettings ScopeTrigger() { return TriggerSettings{1.0f, true, TrigMode::Continuous, 10}; }
inline GraphSettings SpecRecord(int blockLength) {
  GraphSettings s;
  s.m_bYLog = true;
  s.m_LogMin = -120;
  s.m_XStart = 4.0f;
  s.m_BlockLength = blockLength;
  return s;
}

}  // namespace tarvex::test
