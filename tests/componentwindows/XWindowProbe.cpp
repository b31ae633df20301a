#include "XWindowProbe.h"

#include <X11/Xlib.h>

namespace tarvex::test {

namespace {
// A window that is gone makes the request fail with BadWindow: an answer here, not a fault.
int IgnoreError(Display*, XErrorEvent*) { return 0; }
}  // namespace

bool XWindowMapped(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XSync(display, False);
  const auto previous = XSetErrorHandler(&IgnoreError);
  XWindowAttributes attributes;
  const bool mapped = XGetWindowAttributes(display, window, &attributes) != 0 &&
                      attributes.map_state != IsUnmapped;
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return mapped;
}

}  // namespace tarvex::test
