// Gives a test program, the JACK servers it starts and every process it runs a JACK metadata store
// of their own, before the program's first JACK call.
//
// The JACK library keeps its metadata store (a Berkeley DB environment) in one folder per user,
// /dev/shm/jack_db-<uid>, fixed when the library was built; every client open creates or attaches
// it, and every server that ends cleanly deletes it. A process attaching it while another creates
// it anew (a test server starting while the test polls it with clients, beside other test
// programs' servers ending) can die of SIGBUS inside the library. Here the program gets a private
// mount namespace with a fresh tmpfs over that folder, the store is created there once, and its
// files are made mount points, which no server's clean exit can delete: it is never created twice.
// Where mount namespaces are not permitted, the program keeps the shared store.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <jack/jack.h>

namespace {

bool MakePrivateStore() {
  if (std::getenv("TARVEX_SHARED_JACK_STORE")) return false;
  const std::string folder = "/dev/shm/jack_db-" + std::to_string(geteuid());
  // The shared folder must outlive any server's clean exit, which removes it when it is empty:
  // removing it would take this program's mount on it away too. A file no server deletes keeps it.
  mkdir(folder.c_str(), S_IRWXU | S_IRWXG);
  const int keep = open((folder + "/.tarvex-tests").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (keep < 0) return false;
  close(keep);
  if (unshare(CLONE_NEWNS) != 0) return false;
  // Mounts made here must not reach the other processes of the machine.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "mode=0770,size=64m,uid=" + std::to_string(geteuid()) +
                              ",gid=" + std::to_string(getegid());
  if (mount("tarvex-jack-store", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
            options.c_str()) != 0)
    return false;
  // A client open creates the store even when no server answers.
  jack_set_error_function([](const char*) {});
  jack_set_info_function([](const char*) {});
  jack_status_t status{};
  const std::string none = "tarvex-no-server-" + std::to_string(getpid());
  if (jack_client_t* client = jack_client_open(
          "tarvex-store", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
          none.c_str()))
    jack_client_close(client);
  jack_set_error_function(nullptr);
  jack_set_info_function(nullptr);
  for (const char* file : {"metadata.db", "__db.001", "__db.002", "__db.003"}) {
    const std::string path = folder + "/" + file;
    if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      std::fprintf(stderr, "JACK store of the test: %s cannot be kept\n", path.c_str());
      return false;
    }
  }
  return true;
}

[[maybe_unused]] const bool g_bPrivateJackStore = MakePrivateStore();

}  // namespace
