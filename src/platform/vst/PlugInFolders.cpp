#include "platform/vst/PlugInFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/kernel/DataFolder.h"
#include "platform/kernel/FileNames.h"

namespace tarvex {

std::vector<std::string> PlugInFolders() {
  std::vector<std::string> folders;
  auto add = [&folders](std::string folder) {
    // "/usr/lib/vst/" and "/usr/lib/vst" are one folder.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
  };
  add(DataFolderFor(ProgramFolder()) + "/" + kVstFolder);
  if (const char* path = std::getenv("VST_PATH")) {
    const std::string list = path;
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t colon = std::min(list.find(':', start), list.size());
      add(list.substr(start, colon - start));
      start = colon + 1;
    }
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') add(std::string(home) + "/.vst");
  for (const char* system : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst"}) add(system);
  return folders;
}

bool HoldsPlugIns(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".so" && it->is_regular_file(error)) return true;
  }
  return false;
}

}  // namespace tarvex
