#pragma once
// Base of the oscilloscope and spectrum graphs: captures the analysed connection's samples into
// five-second rings, takes blocks on the display thread, turns them into pixel traces and draws
// them with grids, markers and a measuring cursor on its drawing surface.
//
// Threads: the processing thread feeds frames (PutFrame) through a lock-free
// single-producer single-consumer queue, never waiting; the display thread runs Update; the GUI
// thread runs the constructor, destructor, Resize, Paint, SyncPaint and the window's requests.
// The display thread and the GUI thread share the graph under one lock (the graph lock); the
// requested settings are one record behind a short lock of their own.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/CCursorText.h"
#include "chart/CGraphFeed.h"
#include "dsp/GraphTypes.h"
#include "platform/draw/TCanvas.h"

namespace tarvex {

class T_DD;
class TDrawControl;
class TCanvasControl;

class CGraph : public CGraphFeed {
 public:
  static constexpr int kChannels = 2;
  static constexpr int kSlots = 8;
  // Frames the feed queue holds between two updates: more than 100 ms at the highest rate.
  static constexpr std::uint32_t kFeedCapacity = 1u << 16;
  static constexpr TColor kGridColour = RGB(0, 255, 2);
  static constexpr TColor kTraceColours[kSlots] = {RGB(255, 0, 0),   RGB(0, 0, 255),   RGB(0, 0, 128),
                                                   RGB(128, 0, 128), RGB(255, 255, 255), RGB(128, 0, 0),
                                                   RGB(255, 255, 0), RGB(0, 255, 255)};
  static constexpr float kZoomRanges[11] = {0.01f, 0.025f, 0.05f, 0.1f, 0.25f, 0.5f, 1.0f, 2.5f, 5.0f, 10.0f, 25.0f};

  // GUI thread. The panel and the bevels must outlive the graph; rightBevel may be null.
  CGraph(TDrawControl* panel, TCanvasControl* xBevel, TCanvasControl* yBevel, TCanvasControl* rightBevel,
         const GraphSettings* settings);
  virtual ~CGraph();

  // --- The feed: processing thread only (one producer). Never blocks, never allocates.
  // Hands one frame to the display; when the display has not taken the earlier frames yet and
  // the queue is full, the frame is dropped.
  void PutFrame(float ch0, float ch1) noexcept override;
  // The analysed connection's sample rate (0: no signal), taken at the next update. Any thread.
  void RequestSampleRate(int rate) noexcept override;
  std::int32_t RequestedSampleRate() const noexcept { return m_RequestedRate.load(std::memory_order_acquire); }
  // Frames dropped because the display was busy. Any thread.
  std::uint64_t DroppedFrames() const noexcept { return m_Dropped.load(std::memory_order_relaxed); }

  // --- Display thread.
  // The update step: true when the window must repaint its labels through SyncPaint.
  bool Update();

  // --- GUI thread.
  void SyncPaint();
  bool Resize();
  bool Paint();
  bool ZoomVertical(bool widen);
  bool ShiftLogMinimum(bool raise);
  float StepCursor(bool up);
  void SetCursorPosition(float x);
  // Moves the cursor channel's point one up or down, never past the first or the last visible
  // point, and sets its value from the point. GUI thread.
  void StepCursorPoint(bool up);
  // The requested settings, read and written as one record. Any thread.
  GraphSettings Requested() const;
  template <class F>
  void ModifyRequested(F&& change) {
    std::lock_guard<std::mutex> lock(m_RequestMutex);
    change(m_Requested);
  }
  void SetPause(bool pause) { m_bPause.store(pause, std::memory_order_release); }
  bool Paused() const { return m_bPause.load(std::memory_order_acquire); }
  // The block length a rate change had to shorten the block to, once; -1 when none. Any thread.
  std::int32_t TakeShortenedBlockLength() { return m_ShortenedBlockLength.exchange(-1); }
  std::int32_t ShortenedBlockLength() const { return m_ShortenedBlockLength.load(); }

  // Cursor settings of the cursor window (GUI thread).
  void SetCursorChannel(int channel);
  void SetCursorMode(int mode);
  void SetShowFlags(bool x, bool y, bool total);
  int CursorMode() const { return m_CursorMode; }
  int CursorChannel() const { return m_CursorChannel; }
  bool ShowXText() const { return m_bShowXText; }
  bool ShowYText() const { return m_bShowYText; }
  bool ShowTotal() const { return m_bShowTotal; }

  // The graph lock: held by Update and by every GUI-thread operation that touches the graph.
  std::recursive_mutex& GraphLock() { return m_Mutex; }

  // Read-outs (under the graph lock), for the windows and the tests.
  const GraphSettings& Active() const { return m_Active; }
  std::int32_t PointCount() const { return m_PointCount; }
  std::int32_t ShownCount() const { return m_ShownCount; }
  std::int32_t RingLength() const { return m_RingLength; }
  std::int32_t WriteIndex() const { return m_WriteIndex; }
  std::int32_t Countdown() const { return m_Countdown; }
  const float* DisplayBuffer(int channel) const { return m_pDisplay[channel].get(); }
  const float* Ring(int channel) const { return m_pRing[channel].get(); }
  const TPoint* Points(int channel) const { return m_Points[channel].data(); }
  std::int32_t InterpolatedTotal() const { return m_pInterpY.empty() ? 0 : m_InterpTotal; }
  const TPoint* InterpolatedPoints(int channel) const { return m_InterpPoints[channel].data(); }
  const std::vector<std::int32_t>& XTable() const { return m_XTable; }
  std::int32_t FirstShown() const { return m_FirstShown; }
  std::int32_t CursorIndex(int channel) const { return m_CursorIndex[channel]; }
  float CursorX(int channel) const { return m_CursorX[channel]; }
  float CursorY(int channel) const { return m_CursorY[channel]; }
  float TotalLevel(int channel) const { return m_TotalLevel[channel]; }
  const CCursorText& CursorText(int line) const { return m_CursorTexts[line]; }
  const T_DD* Surface() const { return m_pDD.get(); }
  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  std::int32_t HorzDivisions() const { return m_Active.m_HorzDivisions; }
  double PixPerHorzDiv() const { return m_PixPerHorzDiv; }
  float PixPerXDiv() const { return m_PixPerXDiv; }
  int ZoomIndex() const { return m_ZoomIndex; }

  // Virtual operations of the two graphs.
  virtual float GetLargeCursorStep() = 0;
  virtual float GetXMaximum() = 0;
  virtual float GetXStep() = 0;
  virtual void DrawXAxisLabels(bool draw);
  virtual void DrawYAxisLabels(const std::string& text);
  virtual std::string GetUnitText();
  virtual bool HasPendingSettings() = 0;
  virtual void ApplyPendingSettings() = 0;
  virtual void ComputeXDivisions() = 0;
  virtual void SampleRateChanged() = 0;
  virtual void BlockLengthChanged();
  virtual std::int32_t GetXMaximumInt() = 0;
  virtual std::int32_t GetFirstSample() = 0;
  virtual const float* TakeBlock(int channel, std::int32_t first) = 0;
  virtual std::int32_t FindTrigger(int channel);
  virtual bool GetTriggerEdge();
  virtual std::int32_t GetPointCount(std::int32_t n) = 0;
  virtual void MarkTrigLevel() = 0;

  // Steps of the update, public for the tests (call under the graph lock).
  void Rebuild(bool force);
  void ApplyBlockLength();
  std::int32_t SamplesPerUpdate() const;
  void ComputeLayout();
  const std::int32_t* ComputeTrace(int channel);
  void InterpolateSample(bool restart, float x, std::int32_t* output);
  void TraceToPoints(int channel);
  std::int32_t FindCursorSample(int channel);
  void RedrawTraces(bool force);
  void RedrawGrid();
  std::string GetYUnitText() const;
  // The cursor box's texts for the cursor channel, as DrawCursorText writes them.
  void FormatCursorTexts(int channel);

 protected:
  // The frames the processing thread fed since the last call go into the rings.
  void DrainFeed();
  bool PanelShowing() const;
  // A height in pixels from a level, kept within a range the 32-bit drawing handles.
  std::int32_t ClampHeight(double h) const;
  // Samples before the shown block in a display buffer: the interpolators' priming samples,
  // present whenever the interpolators exist, also when the points are drawn plainly.
  std::int32_t BlockOffset() const { return m_bInterpolators ? kHalfLength : 0; }
  static std::int32_t Mod(std::int64_t a, std::int32_t length) {
    return length > 0 ? static_cast<std::int32_t>(((a % length) + length) % length) : 0;
  }

  void BeginDraw();
  void EndDraw();
  void SetPenColour(TColor colour);
  void DrawTrace(int channel, TColor colour);
  void DrawHorizontalGrid(std::int32_t count, TColor colour);
  void DrawVerticalGrid(std::int32_t count, TColor colour);
  void DrawTriggerMarker(bool erase);
  void DrawTriggerMarkerAt(TrigPosition position, std::int32_t row);
  void ShowCursor(int channel);
  void HideCursor(int channel);
  void DrawCursorMark(TColor colour, std::int32_t x, std::int32_t y);
  int ClassifyCursorPoint(std::int32_t x, std::int32_t y) const;
  void DrawCursorText(std::int32_t sampleIndex, int channel, std::int32_t x, std::int32_t y);
  void EraseTracesNoRings();
  void BuildInterpolators();
  // Halves a block until it fits the ring; true when it had to.
  bool FitBlockToRing(std::int32_t& length) const;

  mutable std::recursive_mutex m_Mutex;
  mutable std::mutex m_RequestMutex;

  // Feed queue (producer: processing thread; consumer: display thread).
  std::unique_ptr<float[]> m_pFeed;
  std::atomic<std::uint32_t> m_FeedHead{0};
  std::atomic<std::uint32_t> m_FeedTail{0};
  // Set by the first frame after a drain, which rings the display thread; cleared by the drain.
  std::atomic<bool> m_bFedSinceDrain{false};
  std::atomic<std::uint64_t> m_Dropped{0};
  std::atomic<std::int32_t> m_RequestedRate{0};
  std::atomic<bool> m_bDestroying{false};
  std::atomic<bool> m_bPause{false};
  std::atomic<std::int32_t> m_ShortenedBlockLength{-1};

  // Change flags (graph lock).
  bool m_bRateChanged = false;
  bool m_bXChanged = true;
  bool m_bYChanged = true;
  bool m_bBlockLengthChanged = true;
  bool m_bTrigLevelMarkPending = false;

  GraphSettings m_Active;
  GraphSettings m_Requested;  // m_RequestMutex
  GraphSettings m_Snap;       // the requested record as the current update took it

  // Rings (display thread, graph lock).
  std::int32_t m_WriteIndex = 0;
  std::int32_t m_RingLength = 0;
  std::unique_ptr<float[]> m_pRing[kChannels];

  // Block.
  std::int32_t m_Countdown = -1;
  std::int32_t m_PointCount = 0;
  std::unique_ptr<float[]> m_pDisplay[kChannels];
  std::int32_t m_DisplayLength = 0;  // samples each display buffer holds
  float m_TotalLevel[kChannels] = {0.0f, 0.0f};

  // Geometry.
  TDrawControl* m_pPanel;
  TCanvasControl* m_pXBevel;
  TCanvasControl* m_pYBevel;
  TCanvasControl* m_pRightBevel;
  std::int32_t m_Height = 0;
  std::int32_t m_Width = 0;
  TColor m_BackgroundColour;
  int m_ChannelCount = kChannels;
  int m_EraseCount = kChannels;

  // Point tables.
  std::vector<std::int32_t> m_XTable;
  std::int32_t m_FirstShown = 0;
  std::int32_t m_ShownCount = 0;
  std::vector<std::int32_t> m_YBuffer;
  std::vector<TPoint> m_Points[kChannels];

  // Scales.
  double m_VertRange = 1.0;
  float m_YScale = 0.0f;
  float m_YOffset = 0.0f;
  float m_ZeroLineFraction = 0.0f;
  double m_PixPerDB = 0.0;
  double m_PixPerHorzDiv = 0.0;
  float m_PixPerXDiv = 0.0f;
  std::int32_t m_DBStep = 20;
  std::int32_t m_LogXRatio = 4;
  float m_Ratio1024Width = 0.0f;
  std::int32_t m_LogXLabelStart = 0;
  std::int32_t m_XMaximum = 0;
  std::uint8_t m_YUnitKind = 1;

  // Interpolator.
  static constexpr std::int32_t kHalfLength = 200;
  static constexpr std::int32_t kFactor1 = 2;
  static constexpr std::int32_t kFactor2 = 2;
  static constexpr std::int32_t kTaps1 = 2 * kHalfLength + 1;
  static constexpr std::int32_t kTaps2 = 4 * kHalfLength + 1;
  static constexpr std::int32_t kSkipOutputs = kTaps1 + (kTaps2 - 1) / 2 + 2;
  bool m_bInterpolators = false;
  std::int32_t m_FlushLength = 0;
  std::vector<float> m_Taps1, m_Taps2, m_Line1, m_Line2;
  std::int32_t m_InterpTotal = 0;
  std::vector<std::int32_t> m_pInterpY;
  std::vector<TPoint> m_InterpPoints[kChannels];
  std::int32_t m_InterpOffset = 0;
  std::int32_t m_OutputsProduced = 0;
  std::int32_t m_OutputsWritten = 0;

  // Trigger.
  float m_TrigThreshold = 0.0f;
  float m_TrigLevel = 0.0f;
  std::int32_t m_TrigHeight = 0;
  bool m_bShowTrigMarker = false;
  TrigPosition m_LastMarkerPos = TrigPosition::None;
  std::int32_t m_LastMarkerRow = 0;

  // Cursor.
  int m_CursorChannel = 0;
  bool m_CursorChosen[kSlots] = {true, false, false, false, false, false, false, false};
  int m_CursorMode = 1;
  bool m_bShowXText = false;
  bool m_bShowYText = false;
  bool m_bShowTotal = false;
  std::int32_t m_CursorIndex[kChannels] = {0, 0};
  float m_CursorX[kChannels] = {0.0f, 0.0f};
  float m_CursorY[kChannels] = {0.0f, 0.0f};
  TPoint m_CursorPt[kChannels];
  TPoint m_TextCorner[kChannels];
  CCommonTextStuff m_TextStuff;
  std::array<CCursorText, 3> m_CursorTexts{CCursorText(&m_TextStuff), CCursorText(&m_TextStuff),
                                           CCursorText(&m_TextStuff)};
  int m_ZoomIndex = 4;

  // Drawing.
  std::unique_ptr<T_DD> m_pDD;
  bool m_bNoDD = false;
  TCanvas* m_pDC = nullptr;
};

}  // namespace tarvex
