#pragma once
// Sets or clears an environment variable for one test and restores it afterwards.

#include <cstdlib>
#include <optional>
#include <string>

namespace tarvex::test {

class EnvVar {
 public:
  // value null: the variable is cleared.
  EnvVar(const char* name, const char* value) : m_Name(name) {
    if (const char* old = std::getenv(name)) m_Old = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (m_Old) setenv(m_Name, m_Old->c_str(), 1);
    else unsetenv(m_Name);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* m_Name;
  std::optional<std::string> m_Old;
};

}  // namespace tarvex::test
