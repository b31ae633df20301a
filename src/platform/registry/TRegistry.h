#pragma once
// Keys and named values of the current user's settings, kept in an INI file under
// $XDG_CONFIG_HOME/Tarvex/ (default ~/.config/Tarvex/), with the Windows-style key paths the
// program uses ("Software\Hollenby\Tarvex\Folders").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvex {

class TRegistry {
 public:
  // Opens the settings file; a damaged file is set aside (renamed, not deleted) and reads as empty.
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens a key (backslash-separated path); creates it when canCreate is set. False when the key
  // does not exist and may not be created. GUI thread.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key) { return OpenKey(key, false); }
  // Writes what was changed (atomically: a new file replaces the old one) and closes the key.
  void CloseKey();

  bool KeyExists(const std::string& key) const;
  // Deletes a key with its values and subkeys; true when it existed.
  bool DeleteKey(const std::string& key);

  bool ValueExists(const std::string& name) const;
  // A missing value reads as an empty string.
  std::string ReadString(const std::string& name) const;
  void WriteString(const std::string& name, const std::string& value);
  // A missing value or one that is not a decimal integer reads as nothing.
  std::optional<std::int32_t> ReadInteger(const std::string& name) const;
  void WriteInteger(const std::string& name, std::int32_t value);
  bool DeleteValue(const std::string& name);
  // Names of the values of the open key.
  std::vector<std::string> GetValueNames() const;

  // The file that holds the settings.
  static std::string FileName();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_p;
};

}  // namespace tarvex
