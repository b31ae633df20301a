#include "widgets/FrameOnScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace tarvex {

QPoint FrameOnScreen(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (screen == nullptr) screen = window.parentWidget() != nullptr ? window.parentWidget()->screen() : window.screen();
  if (screen == nullptr) return frame.topLeft();
  const QRect area = screen->availableGeometry();
  return {std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())),
          std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()))};
}

}  // namespace tarvex
