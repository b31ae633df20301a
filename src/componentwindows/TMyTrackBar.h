#pragma once
// The slider of every editor window: a track bar with its own position and change event that
// tells how a move came about (drag, key, wheel notch or MIDI controller), quantises drags, and
// can be bound to one MIDI controller whose next position the MIDI input computes.
//
// Keys move the slider's own position and report it as a drag does: Left/Right and Up/Down step,
// PageUp/PageDown page, Home/End go to the ends. A vertical slider has its minimum at the top, as
// the windows lay them out. GUI thread, except
// the CMidiSlider part that the MIDI input's thread uses (RespondToMidiCC).

#include <QSlider>
#include <cstdint>
#include <functional>

#include "devices/CMidiSlider.h"

namespace tarvex {

class TMyTrackBar : public QSlider, public CMidiSlider {
  Q_OBJECT
 public:
  using TNotify = std::function<void(TMyTrackBar* sender)>;
  using TMouseNotify = std::function<void(TMyTrackBar* sender, Qt::MouseButton button)>;

  explicit TMyTrackBar(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
  // Leaves the MIDI input's slider list first, so that no controller message reaches it later.
  ~TMyTrackBar() override;

  // True while a MIDI-driven move's change event runs.
  bool m_bMidiMod = false;

  int Min() const { return minimum(); }
  int Max() const { return maximum(); }
  void SetRange(int min, int max);
  int GetPosition() const { return Position.load(std::memory_order_relaxed); }
  // Sets the slider's own position (kept within Min..Max) and the thumb; outside a scroll
  // notification it also becomes the last notified position.
  void SetPosition(int v);
  int LineSize() const { return singleStep(); }
  int PageSize() const { return pageStep(); }
  void SetLineSize(int v) { setSingleStep(v); }
  void SetPageSize(int v) { setPageStep(v); }
  void SetFrequency(int v) { setTickInterval(v); }
  bool Vertical() const { return orientation() == Qt::Vertical; }
  void SetVertical(bool vertical);

  // MIDI binding. GUI thread.
  void ResetWithNewCC(const std::uint8_t identity[2]);
  int SetMidiMin(const char* text);
  int SetMidiMax(const char* text);
  void SetSel();
  void ClearMidiStuff();
  bool HasController() const { return m_Identity[0].load() != 0 || m_Identity[1].load() != 0; }
  int MidiMin() const { return m_MidiMin.load(std::memory_order_relaxed); }
  int MidiMax() const { return m_MidiMax.load(std::memory_order_relaxed); }
  // The MIDI range the last executed or undone assignment gave, before SetMidiMin and SetMidiMax
  // kept it within the slider's range: a window whose slider range changes later (a level page
  // switching scale) applies it again to its new range. GUI thread.
  int m_AssignedMidiMin = 0;
  int m_AssignedMidiMax = 0;
  int SelStart() const { return m_SelStart; }
  // The selection's end alone (a slider without MIDI link that shows a progress band).
  void SetSelEnd(int end) {
    if (end == m_SelEnd) return;
    m_SelEnd = end;
    update();
  }
  int SelEnd() const { return m_SelEnd; }
  // The background: pale yellow while a controller drives the slider, else the window colour.
  void SetBackground(const QColor& colour);

  // Moves to the MIDI target once, reporting the change as MIDI-driven. GUI thread (idle work).
  void SetToNextPosition() override;

  // The element of the setting shown, and the setting descriptor's index in the window's settings.
  int Tag = 0;
  int m_InfoIndex = 0;
  int m_NotifiedPos = 0;
  int m_DragStep = 0;
  bool m_bWheel = false;

  TNotify OnChange;
  TMouseNotify OnMouseDown;
  TNotify OnMouseUp;
  TNotify OnKeyUp;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // A scroll notification: the track bar's own position moved (thumb drag, channel click, key).
  void Scroll();
  void TrackValueChanged();
  void Notify();

  bool m_bInScroll = false;
  bool m_bMouseDown = false;
  bool m_bMouseReleased = false;
  bool m_bKeyInDrag = false;
  bool m_bKeyStep = false;
  bool m_bKeyUpInDrag = false;
  bool m_bUserMoved = false;
  bool m_bSettingThumb = false;
  int m_KeyStep = 0;
  int m_SelStart = 0;
  int m_SelEnd = 0;
};

}  // namespace tarvex
