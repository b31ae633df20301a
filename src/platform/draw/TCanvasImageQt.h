#pragma once
// Qt side of TCanvasImage, for the platform and GUI code that paints or shows the image.

#include <QImage>

#include "platform/draw/TCanvasImage.h"

namespace tarvex {

struct TCanvasImage::Impl {
  QImage image;
};

inline QColor ToQColor(TColor c) { return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))); }

}  // namespace tarvex
