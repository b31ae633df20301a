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
    std::string name;  // empty: a unique name
  };

  // Starts the server and waits until it accepts clients; Running() tells whether it did.
  explicit JackTestServer(const Options& options);
  JackTestServer() : JackTestServer(Options{}) {}
  ~JackTestServer();
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  const std::string& Name() const { return m_Name; }
  bool Running() const { return m_Pid > 0; }
  // Ends the server abruptly (SIGKILL), as a crash would, and reaps it.
  void Kill();

 private:
  void Stop(int signal);
  std::string m_Name;
  pid_t m_Pid = -1;
};

}  // namespace tarvex::test
