#include "platform/vst/PlugInFolders.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/kernel/DataFolder.h"
#include "platform/kernel/FileNames.h"
#include "platform/vst/CVstProcess.h"

namespace tarvex::vst {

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


std::string CanonicalPlugInPath(const std::string& path) {
  if (path.empty()) return "";
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool InPlugInFolder(const std::string& canonicalPath) {
  if (canonicalPath.empty() || canonicalPath[0] != '/') return false;
  for (const std::string& folder : PlugInFolders()) {
    // Only an absolute folder counts: a relative VST_PATH entry would depend on the current folder.
    if (folder.empty() || folder[0] != '/') continue;
    const std::string real = CanonicalPlugInPath(folder);
    if (real.empty()) continue;
    const std::string prefix = real == "/" ? real : real + "/";
    if (canonicalPath.size() > prefix.size() && canonicalPath.compare(0, prefix.size(), prefix) == 0)
      return true;
  }
  return false;
}

void AllowPlugInPath(const std::string& canonicalPath) {
  if (canonicalPath.empty() || PlugInPathAllowed(canonicalPath)) return;
  std::lock_guard<std::mutex> lock(g_Vst.m_Allowed.m_Mutex);
  const std::vector<std::string>* current = g_Vst.m_Allowed.m_pCurrent.load(std::memory_order_acquire);
  auto next = std::make_unique<std::vector<std::string>>(current ? *current : std::vector<std::string>{});
  next->push_back(canonicalPath);
  g_Vst.m_Allowed.m_pCurrent.store(next.get(), std::memory_order_release);
  g_Vst.m_Allowed.m_Lists.push_back(std::move(next));
}

bool PlugInPathAllowed(const std::string& canonicalPath) {
  const std::vector<std::string>* allowed = g_Vst.m_Allowed.m_pCurrent.load(std::memory_order_acquire);
  if (allowed == nullptr) return false;
  for (const std::string& p : *allowed)
    if (p == canonicalPath) return true;
  return false;
}

}  // namespace tarvex::vst
