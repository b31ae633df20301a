#include "mainwindow/CPlugInTrust.h"

#include "devices/CVst.h"
#include "platform/gui/TMessageBox.h"
#include "platform/registry/TRegistry.h"
#include "platform/vst/PlugInFolders.h"

namespace tarvex {

namespace {

// Values "1", "2", ... each "Y <path>" or "N <path>": a path cannot be a value name, as the
// settings file takes '/' in a name for a sub-key.
constexpr const char* kAnswersKey = "Software\\Hollenby\\Tarvex\\Plug-in libraries";

std::vector<std::pair<bool, std::string>> ReadAnswers() {
  std::vector<std::pair<bool, std::string>> answers;
  TRegistry registry;
  if (!registry.OpenKey(kAnswersKey, false)) return answers;
  for (const std::string& name : registry.GetValueNames()) {
    const std::string value = registry.ReadString(name);
    if (value.size() > 2 && (value[0] == 'Y' || value[0] == 'N') && value[1] == ' ')
      answers.emplace_back(value[0] == 'Y', value.substr(2));
  }
  registry.CloseKey();
  return answers;
}

void RememberAnswer(const std::string& path, bool yes) {
  TRegistry registry;
  if (!registry.OpenKey(kAnswersKey, true)) return;
  const std::size_t count = registry.GetValueNames().size();
  registry.WriteString(std::to_string(count + 1), std::string(yes ? "Y " : "N ") + path);
  registry.CloseKey();
}

}  // namespace

void LoadAllowedPlugIns() {
  for (const auto& [yes, path] : ReadAnswers())
    if (yes) vst::AllowPlugInPath(path);
}

std::optional<bool> RememberedPlugInAnswer(const std::string& canonicalPath) {
  std::optional<bool> answer;
  for (const auto& [yes, path] : ReadAnswers())
    if (path == canonicalPath) answer = yes;
  return answer;
}

std::optional<bool> AskToLoadPlugIn(QWidget* owner, CComponent* component) {
  auto* vst = dynamic_cast<CVst*>(component);
  CPlugInHolder* holder = vst != nullptr ? vst->Holder() : nullptr;
  if (holder == nullptr || holder->m_bLoaded.load(std::memory_order_acquire) ||
      holder->LoadResult() != vst::TVstLoadResult::NotAllowed)
    return std::nullopt;
  const std::string path = vst::CanonicalPlugInPath(holder->m_pPath);
  if (path.empty()) return std::nullopt;
  if (const std::optional<bool> remembered = RememberedPlugInAnswer(path)) {
    if (*remembered) vst::AllowPlugInPath(path);
    return remembered;
  }
  const bool yes =
      MessageBox(owner,
                 "The chart uses the plug-in library\n" + path +
                     "\nwhich lies outside the plug-in folders. Loading it runs its code.\n\nLoad it?",
                 "Plug-in", MB_YESNO | MB_ICONWARNING) == IDYES;
  RememberAnswer(path, yes);
  if (yes) vst::AllowPlugInPath(path);
  return yes;
}

}  // namespace tarvex
