#include "JackTestServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <vector>

#include "platform/asio/CJackAsioDriver.h"

extern char** environ;

namespace tarvex::test {

JackTestServer::JackTestServer(const Options& options) : m_Name(options.name) {
  static std::atomic<int> serial{0};
  if (m_Name.empty())
    m_Name = "tarvex-own-" + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1));
  std::vector<std::string> args = {"jackd", "--no-realtime", "-n", m_Name, "-d", "dummy",
                                   "-r", std::to_string(options.rate), "-p", std::to_string(options.period),
                                   "-C", std::to_string(options.captures), "-P", std::to_string(options.playbacks)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"JACK_NO_AUDIO_RESERVATION=1"};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "jackd", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  m_Pid = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!CJackAsioDriver::ServerRuns(m_Name)) {
    int status = 0;
    if (waitpid(m_Pid, &status, WNOHANG) == m_Pid || std::chrono::steady_clock::now() > deadline) {
      Stop(SIGKILL);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

JackTestServer::~JackTestServer() { Stop(SIGTERM); }

void JackTestServer::Kill() { Stop(SIGKILL); }

void JackTestServer::Stop(int signal) {
  if (m_Pid <= 0) return;
  kill(m_Pid, signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(m_Pid, &status, WNOHANG) != m_Pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(m_Pid, SIGKILL);
      waitpid(m_Pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_Pid = -1;
}

}  // namespace tarvex::test
