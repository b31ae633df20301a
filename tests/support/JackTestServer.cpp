#include "JackTestServer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <jack/jack.h>
#include <thread>
#include <vector>

#include "platform/asio/CJackAsioDriver.h"

extern char** environ;

namespace tarvex::test {

namespace {

// The -n argument of a running jackd, or "" when pid is not one.
std::string JackdName(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string command;
  if (!std::getline(comm, command) || command != "jackd") return "";
  std::ifstream cmdline("/proc/" + pid + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-n") return args[i + 1];
  return "";
}

// Servers of test programs that were killed before they could end them: the parent-death signal
// reaches a server only while it can take signals (a paused one cannot), and each such server
// holds one of the registry's eight places for ever. One named after a test process that no
// longer runs is ended here (woken first).
void StopOrphanedServers() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string name = JackdName(pid);
    const std::string prefix = "tarvex-own-";
    if (name.rfind(prefix, 0) != 0) continue;
    const pid_t owner = static_cast<pid_t>(std::atoi(name.c_str() + prefix.size()));
    if (owner <= 0 || kill(owner, 0) == 0 || errno != ESRCH) continue;
    const pid_t server = static_cast<pid_t>(std::stol(pid));
    kill(server, SIGCONT);
    kill(server, SIGTERM);
    for (int i = 0; i < 100 && kill(server, 0) == 0 && !JackdName(pid).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

JackTestServer::JackTestServer(const Options& options) {
  StopOrphanedServers();
  static std::atomic<int> serial{0};
  const std::string name = options.name.empty() ? "tarvex-own-" + std::to_string(getpid()) + "-" +
                                                      std::to_string(serial.fetch_add(1))
                                                : options.name;
  // The library's registry has eight places for all servers of the machine; when the other test
  // runs hold them all, a place may free up shortly.
  for (int attempt = 0; attempt < 5 && !Spawn(options, name); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

bool JackTestServer::Spawn(const Options& options, const std::string& name) {
  m_Name = name;
  std::vector<std::string> args = {"jackd", "--no-realtime", "-S", "-t", "2000", "-n", m_Name, "-d", "dummy",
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

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The server ends with the test, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvpe("jackd", argv.data(), envp.data());
    _exit(127);
  }
  m_Pid = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!CJackAsioDriver::ServerRuns(m_Name)) {
    int status = 0;
    if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
      m_Pid = -1;  // it ended at once: the name is taken, or the registry is full
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      Stop(SIGTERM);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool JackTestServer::SetBufferSize(unsigned frames) const {
  jack_status_t status{};
  jack_client_t* client = jack_client_open(("period-setter-" + std::to_string(getpid())).c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                           &status, m_Name.c_str());
  if (!client) return false;
  const bool ok = jack_set_buffer_size(client, frames) == 0;
  jack_client_close(client);
  return ok;
}

JackTestServer::~JackTestServer() {
  Stop(SIGTERM);
  if (m_bKilled) {
    // Now that the test's clients are gone: a clean run under the same name.
    if (Spawn(Options{}, m_Name)) Stop(SIGTERM);
    RemoveSemaphores();
  }
}

void JackTestServer::Kill() {
  if (!Running()) return;
  Stop(SIGKILL);
  m_bKilled = true;
}

void JackTestServer::Pause() const {
  if (Running()) kill(m_Pid, SIGSTOP);
}

void JackTestServer::Continue() const {
  if (Running()) kill(m_Pid, SIGCONT);
}

void JackTestServer::RemoveSemaphores() const {
  // Semaphores of clients that were still connected when the server died.
  const std::string prefix = "jack_sem." + std::to_string(getuid()) + "_" + m_Name + "_";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), ec);
}

void JackTestServer::Stop(int signal) {
  if (m_Pid <= 0) return;
  kill(m_Pid, signal);
  kill(m_Pid, SIGCONT);  // a paused server takes the signal at once
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(m_Pid, &status, WNOHANG) != m_Pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      // Killed, it keeps its registry place: the destructor gives it back as for Kill().
      kill(m_Pid, SIGKILL);
      waitpid(m_Pid, &status, 0);
      m_bKilled = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_Pid = -1;
}

}  // namespace tarvex::test
