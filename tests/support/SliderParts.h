#pragma once
// Where a track bar's parts (thumb, channel) lie on screen, for tests that drive it with the mouse.

#include <QPoint>
#include <QRect>
#include <QStyle>
#include <QStyleOptionSlider>

#include "componentwindows/TMyTrackBar.h"

namespace tarvex::test {

// The rectangle of one of the slider's parts, as its style lays it out at the current value.
inline QRect SliderPart(TMyTrackBar* s, QStyle::SubControl part) {
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.orientation = s->orientation();
  opt.minimum = s->minimum();
  opt.maximum = s->maximum();
  opt.sliderPosition = s->value();
  opt.sliderValue = s->value();
  opt.upsideDown = s->Vertical() ? !s->invertedAppearance() : s->invertedAppearance();
  return s->style()->subControlRect(QStyle::CC_Slider, &opt, part, s);
}

// The centre of the slider's thumb.
inline QPoint Thumb(TMyTrackBar* s) { return SliderPart(s, QStyle::SC_SliderHandle).center(); }

}  // namespace tarvex::test
