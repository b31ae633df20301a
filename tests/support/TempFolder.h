#pragma once
// A fresh folder of its own for a test that writes files, removed with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tarvex::test {

class TempFolder {
 public:
  // Made under the system's temporary folder, its name the prefix and a unique ending.
  explicit TempFolder(const std::string& prefix = "tarvex-test-") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The path of a file in the folder.
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  const std::string& Path() const { return path.native(); }

  std::filesystem::path path;
};

// The name the file and signal tests know it by.
using TempDir = TempFolder;

}  // namespace tarvex::test
