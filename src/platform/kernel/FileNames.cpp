#include "platform/kernel/FileNames.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace tarvex {

namespace {

std::string ReadProgramFolder() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return ".";
  std::string exe(buffer.data(), static_cast<std::size_t>(n));
  const auto slash = exe.find_last_of('/');
  if (slash == std::string::npos) return ".";
  exe.resize(slash);
  return exe;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

const std::string& ProgramFolder() {
  static const std::string folder = ReadProgramFolder();
  return folder;
}

std::string FindPathIgnoringCase(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty() || path[0] != '/' || fs::exists(path, ec)) return path;

  std::string found;  // the matched prefix, without a final '/'
  std::size_t pos = 1;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string component = path.substr(pos, next - pos);
    const std::size_t start = pos;
    pos = next + 1;
    if (component.empty()) continue;
    const std::string folder = found.empty() ? "/" : found;
    std::string exact = found + "/" + component;
    if (fs::exists(exact, ec)) {
      found = std::move(exact);
      continue;
    }
    std::string best;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (EqualIgnoringCase(name, component) && (best.empty() || name < best)) best = name;
    }
    // Not there (a file still to be written, say): the folders found keep their real case and
    // the rest stays as given.
    if (best.empty()) return found + path.substr(start - 1);
    found += "/" + best;
  }
  return found.empty() ? path : found;
}

}  // namespace tarvex
