#include "platform/kernel/CFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace tarvex {

CFileLock::CFileLock(CFileLock&& other) noexcept : m_Fd(std::exchange(other.m_Fd, -1)) {}

CFileLock& CFileLock::operator=(CFileLock&& other) noexcept {
  if (this != &other) {
    Unlock();
    m_Fd = std::exchange(other.m_Fd, -1);
  }
  return *this;
}

bool CFileLock::TryLock(const std::string& path) {
  Unlock();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A lock of the open file description: another open of the file, in this process too, is refused.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  m_Fd = fd;
  return true;
}

void CFileLock::Unlock() {
  if (m_Fd >= 0) ::close(std::exchange(m_Fd, -1));
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

}  // namespace tarvex
