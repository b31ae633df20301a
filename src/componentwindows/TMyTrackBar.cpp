#include "componentwindows/TMyTrackBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

#include "devices/CMidiIn.h"

namespace tarvex {

TMyTrackBar::TMyTrackBar(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
  setRange(0, 10);
  setPageStep(2);
  setSingleStep(1);
  setTickPosition(QSlider::TicksBelow);
  setFocusPolicy(Qt::StrongFocus);
  SetVertical(orientation == Qt::Vertical);
  Position.store(value(), std::memory_order_relaxed);
  m_NotifiedPos = value();
  ClearMidiStuff();
  connect(this, &QAbstractSlider::valueChanged, this, [this] { TrackValueChanged(); });
}

TMyTrackBar::~TMyTrackBar() {
  if (CMidiIn* input = CMidiIn::InputOf(this)) input->RemoveSlider(this);
}

void TMyTrackBar::SetVertical(bool vertical) {
  setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  // The minimum at the top, as the windows lay out their vertical sliders.
  setInvertedAppearance(vertical);
  setInvertedControls(vertical);
  m_bVertical.store(vertical, std::memory_order_relaxed);
}

void TMyTrackBar::SetRange(int min, int max) {
  m_bSettingThumb = true;
  setRange(min, max);
  m_bSettingThumb = false;
  SetPosition(GetPosition());
}

void TMyTrackBar::SetPosition(int v) {
  v = std::clamp(v, minimum(), std::max(minimum(), maximum()));
  Position.store(v, std::memory_order_relaxed);
  m_bSettingThumb = true;
  setValue(v);
  m_bSettingThumb = false;
  if (!m_bInScroll) m_NotifiedPos = v;
}

void TMyTrackBar::TrackValueChanged() {
  if (!m_bSettingThumb) Scroll();
}

void TMyTrackBar::Notify() {
  if (m_NotifiedPos == GetPosition()) return;
  m_NotifiedPos = GetPosition();
  if (OnChange) {
    m_bUserMoved = !m_bWheel;
    OnChange(this);
    // A handler that put the slider back (the history refused the change) leaves it on what the
    // engine holds: the next move to the refused value is a change to report again.
    m_NotifiedPos = GetPosition();
  }
}

void TMyTrackBar::Scroll() {
  struct TInScroll {
    bool& flag;
    ~TInScroll() { flag = false; }
  } inScroll{m_bInScroll};
  m_bInScroll = true;
  m_bMidiMod = false;
  if (!m_bKeyStep && !m_bMouseDown && !m_bWheel) return;
  if (m_bMouseReleased) {
    m_bMouseReleased = false;
    if (m_bKeyUpInDrag) {
      m_bKeyUpInDrag = false;
      m_bKeyStep = false;
      return;
    }
  }
  if (m_KeyStep != 0 && !m_bKeyUpInDrag) SetPosition(GetPosition() + m_KeyStep);
  if (m_KeyStep != 0 && m_bKeyUpInDrag) {
    m_bKeyUpInDrag = false;
    m_KeyStep = 0;
    m_bKeyStep = false;
    return;
  }
  if (!m_bKeyStep) SetPosition(value());
  const int pos = GetPosition();
  // A drag lands on whole multiples of a step that suits the slider's size and range; a drag to
  // either end and a click on the channel (one page) stay exact.
  if (m_bMouseDown && !m_bKeyStep && !m_bKeyInDrag && pos != minimum() && pos != maximum() &&
      std::abs(pos - m_NotifiedPos) != pageStep()) {
    const float k = static_cast<float>(maximum() - minimum()) * static_cast<float>(width()) / 15000.0f;
    int q;
    int t;
    if (pos > 0) {
      q = k > 50 ? 100 : k > 25 ? 50 : k > 2 ? 10 : k > 0.5f ? 5 : 1;
      t = pos + q / 2;
    } else {
      q = k > 10 ? 20 : k > 0.6f ? 6 : k > 0.3f ? 3 : 1;
      t = pos - q / 2;
    }
    m_DragStep = q;
    SetPosition(t - t % q);
  }
  Notify();
}

void TMyTrackBar::keyPressEvent(QKeyEvent* event) {
  const bool vertical = Vertical();
  int step = 0;
  switch (event->key()) {
    case Qt::Key_PageUp: step = vertical ? -pageStep() : pageStep(); break;
    case Qt::Key_PageDown: step = vertical ? pageStep() : -pageStep(); break;
    case Qt::Key_Up: step = vertical ? -singleStep() : singleStep(); break;
    case Qt::Key_Down: step = vertical ? singleStep() : -singleStep(); break;
    case Qt::Key_Right: step = singleStep(); break;
    case Qt::Key_Left: step = -singleStep(); break;
    // The ends: a step of the whole range, which SetPosition keeps within it.
    case Qt::Key_Home: step = -(maximum() - minimum()); break;
    case Qt::Key_End: step = maximum() - minimum(); break;
    default:
      QSlider::keyPressEvent(event);
      return;
  }
  m_KeyStep = step;
  m_bKeyStep = true;
  m_bKeyInDrag = m_bMouseDown;
  Scroll();
  event->accept();
}

void TMyTrackBar::keyReleaseEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Left:
    case Qt::Key_Up: case Qt::Key_Right: case Qt::Key_Down:
    case Qt::Key_Home: case Qt::Key_End:
      break;
    default:
      QSlider::keyReleaseEvent(event);
      return;
  }
  if (event->isAutoRepeat()) return;
  if (m_bUserMoved && !m_bMouseDown && OnKeyUp) OnKeyUp(this);
  m_bUserMoved = m_bUserMoved && m_bMouseDown;
  if (m_bMouseDown) {
    m_bKeyUpInDrag = true;
  } else {
    m_KeyStep = 0;
    m_bKeyStep = false;
  }
}

void TMyTrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    // Only the left button drags; a right press is MIDI learn, handled by the window.
    if (OnMouseDown) OnMouseDown(this, event->button());
    event->accept();
    return;
  }
  m_bMouseDown = true;
  m_bKeyInDrag = false;
  if (OnMouseDown) OnMouseDown(this, event->button());
  QSlider::mousePressEvent(event);
}

void TMyTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  m_bMouseDown = false;
  QSlider::mouseReleaseEvent(event);
  if (m_bUserMoved && OnMouseUp) OnMouseUp(this);
  m_bUserMoved = false;
  m_bMouseReleased = true;
}

void TMyTrackBar::wheelEvent(QWheelEvent* event) {
  // One line step per notch, whatever the size of the delta.
  const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
  event->accept();
  if (delta == 0) return;
  const int step = Vertical() ? -singleStep() : singleStep();
  SetPosition(delta > 0 ? GetPosition() + step : GetPosition() - step);
  m_bWheel = true;
  m_NotifiedPos = GetPosition();
  if (OnChange) {
    m_bMidiMod = false;
    OnChange(this);
  }
}

void TMyTrackBar::SetToNextPosition() {
  int target = 0;
  if (!TakeMidiTarget(target)) return;
  SetPosition(target);
  if (OnChange) {
    m_bMidiMod = true;
    OnChange(this);
    m_bMidiMod = false;
  }
}

void TMyTrackBar::ResetWithNewCC(const std::uint8_t identity[2]) {
  SetNextData(identity);
  if (MidiMin() == 0 && MidiMax() == 0) {
    m_MidiMin.store(minimum(), std::memory_order_relaxed);
    m_MidiMax.store(maximum(), std::memory_order_relaxed);
    SetSel();
  }
}

namespace {
// The text as a whole integer; false when it is none.
bool ParseInt(const char* text, int& out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  out = static_cast<int>(v);
  return true;
}
}  // namespace

int TMyTrackBar::SetMidiMin(const char* text) {
  int v = MidiMin();
  ParseInt(text, v);
  const bool noRange = minimum() == 0 && maximum() == 0;
  m_MidiMin.store(v < minimum() && !noRange ? minimum() : v, std::memory_order_relaxed);
  SetSel();
  return MidiMin();
}

int TMyTrackBar::SetMidiMax(const char* text) {
  int v = MidiMax();
  ParseInt(text, v);
  const bool noRange = minimum() == 0 && maximum() == 0;
  m_MidiMax.store(v > maximum() && !noRange ? maximum() : v, std::memory_order_relaxed);
  SetSel();
  return MidiMax();
}

void TMyTrackBar::SetSel() {
  if (minimum() == 0 && maximum() == 0) return;
  m_SelStart = std::min(MidiMin(), MidiMax());
  m_SelEnd = std::max(MidiMin(), MidiMax());
  update();
}

void TMyTrackBar::ClearMidiStuff() {
  m_Identity[0].store(0, std::memory_order_release);
  m_Identity[1].store(0, std::memory_order_release);
  m_MidiMin.store(0, std::memory_order_relaxed);
  m_MidiMax.store(0, std::memory_order_relaxed);
  m_SelStart = m_SelEnd = 0;
  update();
}

void TMyTrackBar::SetBackground(const QColor& colour) {
  QPalette p = palette();
  p.setColor(QPalette::Window, colour);
  setPalette(p);
  setAutoFillBackground(true);
}

void TMyTrackBar::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  if (hasFocus()) {
    // A frame round the whole slider, so that a person moving with Tab sees which slider the keys move.
    QPainter frame(this);
    frame.setPen(QPen(palette().color(QPalette::Highlight), 2));
    frame.drawRect(rect().adjusted(1, 1, -1, -1));
  }
  if (m_SelStart == m_SelEnd) return;
  // The selection (the MIDI range) as a band along the channel.
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  const bool vertical = Vertical();
  const int span = (vertical ? groove.height() - handle.height() : groove.width() - handle.width());
  auto px = [&](int v) {
    return QStyle::sliderPositionFromValue(minimum(), maximum(), std::clamp(v, minimum(), maximum()), span,
                                           opt.upsideDown) +
           (vertical ? handle.height() : handle.width()) / 2;
  };
  const int a = px(m_SelStart);
  const int b = px(m_SelEnd);
  QPainter painter(this);
  const QColor band(40, 90, 200);
  if (vertical)
    painter.fillRect(QRect(groove.left() - 4, groove.top() + std::min(a, b), 3, std::abs(b - a)), band);
  else
    painter.fillRect(QRect(groove.left() + std::min(a, b), groove.top() - 4, std::abs(b - a), 3), band);
}

}  // namespace tarvex
