#pragma once
// A FIFO in a test folder, for code that must refuse it without blocking. Should an open of it
// block (the fault under test), the guard opens the writing end after a few seconds, so the test
// fails on its timing instead of hanging for good.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace tarvex::test {

class FifoGuard {
 public:
  explicit FifoGuard(std::string path) : m_Path(std::move(path)) {
    m_bMade = ::mkfifo(m_Path.c_str(), 0600) == 0;
    m_Thread = std::thread([this] {
      const auto release = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (!m_bDone.load()) {
        if (std::chrono::steady_clock::now() > release) {
          // A blocked reader is let go by a writer; a blocked writer by a reader.
          for (int flags : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK}) {
            const int fd = ::open(m_Path.c_str(), flags);
            if (fd >= 0) ::close(fd);
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~FifoGuard() {
    m_bDone = true;
    m_Thread.join();
    ::unlink(m_Path.c_str());
  }
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;

  bool Made() const { return m_bMade; }
  const std::string& Path() const { return m_Path; }

 private:
  std::string m_Path;
  bool m_bMade = false;
  std::atomic<bool> m_bDone{false};
  std::thread m_Thread;
};

}  // namespace tarvex::test
