#pragma once
// Asks the X server of $DISPLAY about a window, on a connection of its own (test thread).

namespace tarvex::test {

// Whether the window exists and is mapped on the X server.
bool XWindowMapped(unsigned long window);

}  // namespace tarvex::test
