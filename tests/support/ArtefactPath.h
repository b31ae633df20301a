#pragma once
// Where the tests keep pictures and files for a person to look at: the build's artefacts folder.

#include <QDir>
#include <QGuiApplication>
#include <string>

namespace tarvex::test {

// The path of a file in the artefacts folder, which is made if missing.
inline std::string ArtefactPath(const std::string& file) {
  QDir().mkpath(TARVEX_ARTEFACT_DIR);
  return std::string(TARVEX_ARTEFACT_DIR) + "/" + file;
}

// The path of a picture: "<name>-xvfb.png" on a real X server, "<name>.png" offscreen.
inline std::string PicturePath(const std::string& name) {
  return ArtefactPath(name + (QGuiApplication::platformName() == "xcb" ? "-xvfb.png" : ".png"));
}

}  // namespace tarvex::test
