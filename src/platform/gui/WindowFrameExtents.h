#pragma once
// The frame a window manager puts round a top-level window, asked of it before the window is
// mapped, so that a window can be placed by its whole frame the first time. GUI thread only.

#include <QMargins>
#include <optional>

class QWindow;

namespace tarvex {

// The margins of the frame the window manager states for the top-level `window`: asked for when
// not stated yet, and waited for up to `waitMs` milliseconds.
// None off X11, without a window manager that answers such a request, or when its answer is late.
std::optional<QMargins> WindowFrameExtents(const QWindow& window, int waitMs);

}  // namespace tarvex
