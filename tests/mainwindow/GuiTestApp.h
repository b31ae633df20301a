#pragma once
// The application object of the GUI tests: offscreen, created once, with the program's hooks,
// and settings kept in a temporary configuration folder of the test program's own.

#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/gui/TApplication.h"

namespace tarvex::test {

inline TApplication* GuiTestApp() {
  static TApplication* app = [] {
    static QTemporaryDir config;  // removed when the test program ends
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    static int argc = 1;
    static char name[] = "tarvex_test";
    static char* argv[] = {name, nullptr};
    return new TApplication(argc, argv);
  }();
  return app;
}

}  // namespace tarvex::test
