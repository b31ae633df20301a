#include "platform/kernel/DataFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarvex {

// Where an installed program's shipped files are, from the folder of the program; set by the
// build from the install folders.
#ifndef TARVEX_SHIPPED_FROM_PROGRAM
#define TARVEX_SHIPPED_FROM_PROGRAM "../share/tarvex"
#endif

namespace {
bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}
}  // namespace

std::string ShippedFolderFor(const std::string& programFolder) {
  if (IsFolder(programFolder + "/" + kHelpFolder)) return programFolder;
  const std::string installed =
      (std::filesystem::path(programFolder) / TARVEX_SHIPPED_FROM_PROGRAM).lexically_normal().string();
  return IsFolder(installed + "/" + kHelpFolder) ? installed : programFolder;
}

std::string DataFolderFor(const std::string& programFolder) {
  // An installed program keeps no user files in its own folder, even where it could write
  // (a prefix in the user's home).
  const bool installed = ShippedFolderFor(programFolder) != programFolder;
  if (!installed && ::access(programFolder.c_str(), W_OK) == 0) return programFolder;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/Tarvex";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share/Tarvex";
}

bool MakeProgramFolders(const std::string& dataFolder) {
  bool ok = true;
  for (const char* name : {kChartsFolder, kVstFolder, kMidiFolder, kWavFolder}) {
    std::error_code error;
    std::filesystem::create_directories(dataFolder + "/" + name, error);
    ok = ok && !error;
  }
  return ok;
}

}  // namespace tarvex
