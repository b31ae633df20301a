#pragma once
// The component pictures of the palette and the drawn chart: our own symbol for each of the 23
// types, painted with QPainter in four looks (normal, dragging, small, small dragging) at any
// device pixel ratio, so that they stay crisp on high-density screens. GUI thread.

#include <QPixmap>
#include <string>

namespace tarvex {

// The base name of a type's pictures ("CARDIN" ...); empty for codes without one.
std::string ComponentBitmapName(int type);
// The look's full name: "DRAG_" while dragging, then "SMALL_" unless large.
std::string ComponentLookName(int type, bool large, bool dragging);
// Side of a picture in device-independent pixels: 23 small, 29 large.
int ComponentIconSize(bool large);
// A type's picture in one look; dpr: the screen's device pixel ratio. A code without a picture
// gives a plain grey tile.
QPixmap ComponentIcon(int type, bool large, bool dragging, qreal dpr);

}  // namespace tarvex
