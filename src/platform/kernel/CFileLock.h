#pragma once
// An exclusive lock on a file, held through a descriptor this object keeps open: the kernel lets
// go of it when the process ends, however it ends, so that another process can tell a holder that
// lives from one that is gone. Any one thread at a time.

#include <string>

namespace tarvex {

class CFileLock {
 public:
  CFileLock() = default;
  ~CFileLock() { Unlock(); }
  CFileLock(CFileLock&& other) noexcept;
  CFileLock& operator=(CFileLock&& other) noexcept;
  CFileLock(const CFileLock&) = delete;
  CFileLock& operator=(const CFileLock&) = delete;

  // Takes the lock of the file, made when missing, without waiting (a lock held before is let go
  // first); false when another holder has it or the file cannot be opened.
  bool TryLock(const std::string& path);
  void Unlock();
  bool Held() const { return m_Fd >= 0; }

 private:
  int m_Fd = -1;
};

// This process's number, for the names of files that tell the processes apart. Any thread.
int CurrentProcessId();

}  // namespace tarvex
