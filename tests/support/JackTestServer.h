#pragma once
// A JACK server with the dummy backend that one test owns, under a name of its own: for tests
// that change the server (its period) or end it, which the shared server of the JACK fixture
// must never see.

#include <sys/types.h>

#include <string>

namespace tarvex::test {

class JackTestServer {
 public:
  struct Options {
    unsigned rate = 48000;
    unsigned period = 256;
    unsigned captures = 2;
    unsigned playbacks = 2;
    std::string name;  // empty: a name of this process's own
  };

  // Starts the server and waits until it accepts clients; Running() tells whether it did.
  explicit JackTestServer(const Options& options);
  JackTestServer() : JackTestServer(Options{}) {}
  ~JackTestServer();
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  const std::string& Name() const { return m_Name; }
  bool Running() const { return m_Pid > 0; }
  // Asks the server for another period, as a client of it.
  bool SetBufferSize(unsigned frames) const;
  // Ends the server abruptly (SIGKILL), as a crash would, and reaps it. The destructor then
  // reclaims the server's entry in the library's machine-wide registry of servers (eight
  // places) by a short clean run under the same name, so that killed servers never fill it.
  void Kill();
  // Stops the server where it is (SIGSTOP), as a server that no longer answers, and lets it go on.
  void Pause() const;
  void Continue() const;

 private:
  bool Spawn(const Options& options, const std::string& name);
  void Stop(int signal);
  void RemoveSemaphores() const;
  std::string m_Name;
  pid_t m_Pid = -1;
  bool m_bKilled = false;
};

}  // namespace tarvex::test
