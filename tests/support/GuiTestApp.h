#pragma once
// The application object of the GUI tests: offscreen, created once, with the program's hooks,
// and settings kept in a temporary configuration folder of the test program's own.

#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gui/TApplication.h"
#include "platform/gui/TMessageBox.h"
#include "platform/registry/TRegistry.h"

namespace tarvex::test {

inline TApplication* GuiTestApp() {
  static TApplication* app = [] {
    static QTemporaryDir config;  // removed when the test program ends
    // Offscreen, unless a picture is to be taken from a real X server (TARVEX_TEST_ON_X=1).
    const char* onX = std::getenv("TARVEX_TEST_ON_X");
    setenv("QT_QPA_PLATFORM", onX != nullptr && onX[0] == '1' ? "xcb" : "offscreen", 1);
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    static int argc = 1;
    static char name[] = "tarvex_test";
    static char* argv[] = {name, nullptr};
    return new TApplication(argc, argv);
  }();
  return app;
}

// A test's start: message boxes answer OK at once, each noted as "caption: text"; the program's
// settings are removed.
inline void NoteMessagesAndForgetSettings(std::vector<std::string>& messages) {
  SetMessageBoxHook([&messages](const std::string& text, const std::string& caption, std::uint32_t) {
    messages.push_back(caption + ": " + text);
    return IDOK;
  });
  TRegistry().DeleteKey("Software\\Hollenby\\Tarvex");
}

}  // namespace tarvex::test
