#include "platform/vst/PlugInFolders.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/kernel/DataFolder.h"
#include "platform/kernel/FileNames.h"

namespace tarvex::vst {

namespace {

std::mutex g_AllowedMutex;  // taken by writers only
std::vector<std::unique_ptr<const std::vector<std::string>>> g_AllowedLists;
std::atomic<const std::vector<std::string>*> g_Allowed{nullptr};

std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::vector<std::string> PlugInFolders() {
  std::vector<std::string> folders;
  folders.push_back(DataFolderFor(ProgramFolder()) + "/" + kVstFolder);
  if (const char* list = std::getenv("VST_PATH")) {
    std::string rest(list);
    for (std::size_t start = 0; start <= rest.size();) {
      const std::size_t colon = std::min(rest.find(':', start), rest.size());
      if (colon > start) folders.push_back(WithoutTrailingSlash(rest.substr(start, colon - start)));
      start = colon + 1;
    }
  }
  if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(std::string(home) + "/.vst");
  for (const char* f : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst"}) folders.emplace_back(f);
  return folders;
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
  std::lock_guard<std::mutex> lock(g_AllowedMutex);
  const std::vector<std::string>* current = g_Allowed.load(std::memory_order_acquire);
  auto next = std::make_unique<std::vector<std::string>>(current ? *current : std::vector<std::string>{});
  next->push_back(canonicalPath);
  g_Allowed.store(next.get(), std::memory_order_release);
  g_AllowedLists.push_back(std::move(next));
}

bool PlugInPathAllowed(const std::string& canonicalPath) {
  if (AllPlugInPathsAllowed.load(std::memory_order_acquire)) return true;
  const std::vector<std::string>* allowed = g_Allowed.load(std::memory_order_acquire);
  if (allowed == nullptr) return false;
  for (const std::string& p : *allowed)
    if (p == canonicalPath) return true;
  return false;
}

}  // namespace tarvex::vst
