// Every test program finds the test plug-ins in a plug-in folder, as an installed plug-in would
// be: their build folder joins VST_PATH before any test runs.
#include <cstdlib>
#include <string>

namespace {

const bool g_PlugInFolderSet = [] {
  std::string path = TARVEX_TEST_PLUGIN_FOLDER;
  if (const char* old = std::getenv("VST_PATH"); old && *old) path += std::string(":") + old;
  return ::setenv("VST_PATH", path.c_str(), 1) == 0;
}();

}  // namespace
