#include "platform/kernel/DataFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarvex {

std::string DataFolderFor(const std::string& programFolder) {
  if (::access(programFolder.c_str(), W_OK) == 0) return programFolder;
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
