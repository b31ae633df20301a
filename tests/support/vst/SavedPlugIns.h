#pragma once
// Plug-in libraries whose parameters the chart-file tests save and read back: the project's test
// plug-in and some of Debian's (dpf-plugins-vst, lsp-plugins-vst, zam-plugins), which the tests
// skip where they are not installed.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace tarvex::test {

struct SavedPlugIn {
  const char* what;
  const char* path;
};
inline void PrintTo(const SavedPlugIn& p, std::ostream* out) { *out << p.path; }

inline auto SavedPlugIns(const char* testPlugIn) {
  return ::testing::Values(SavedPlugIn{"TestPlugIn", testPlugIn}, SavedPlugIn{"MVerb", "/usr/lib/vst/MVerb-vst.so"},
                           SavedPlugIn{"LspCompressorStereo", "/usr/lib/vst/lsp-plugins/compressor-stereo.so"},
                           SavedPlugIn{"ZamEQ2", "/usr/lib/vst/ZamEQ2-vst.so"});
}
// Keeps an installed library mapped to the end of the process, with the shared core that a
// wrapper of its folder loads (LSP's "lsp-plugins-vst2-<version>.so"), so that the allocations
// they keep for themselves are named by library in the leak report (and suppressed there).
inline void KeepMapped(const char* path) {
  const auto keep = [](const std::string& library) {
    if (void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE)) dlclose(handle);
  };
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path(), error))
    if (entry.path().filename().string().find("-vst2-") != std::string::npos) keep(entry.path().string());
  keep(path);
}
inline std::string SavedPlugInName(const ::testing::TestParamInfo<SavedPlugIn>& info) { return info.param.what; }

}  // namespace tarvex::test
