#pragma once
// Where a top-level window's frame lies wholly on the screen it stands on. GUI thread only.

#include <QPoint>

class QWidget;

namespace tarvex {

// The top-left for the window's frame, moved left and up as far as needed for it to lie inside the
// available area of the screen it stands on (its parent's, or its own, when it stands on none);
// a frame larger than that area goes to the area's top-left corner. Where it stands when no screen
// is known.
QPoint FrameOnScreen(const QWidget& window);

}  // namespace tarvex
