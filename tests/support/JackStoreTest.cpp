// A test program's JACK metadata store outlives the clean exit of the servers it starts, which
// deletes the user's shared store: a store deleted and created anew while another process
// attaches it ends that process with SIGBUS inside the JACK library.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/JackTestServer.h"

namespace tarvex::test {
namespace {

struct StoreFile {
  bool exists = false;
  ino_t inode = 0;
};

StoreFile Look(const char* file) {
  struct stat st{};
  const std::string path = "/dev/shm/jack_db-" + std::to_string(geteuid()) + "/" + file;
  if (stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_ino};
}

TEST(JackStore, ServersEndingCleanlyLeaveTheProgramsStoreInPlace) {
  const char* files[] = {"metadata.db", "__db.001", "__db.002", "__db.003"};
  StoreFile before[4];
  for (int i = 0; i < 4; ++i) {
    before[i] = Look(files[i]);
    ASSERT_TRUE(before[i].exists) << files[i] << " was not created before the program's first JACK call";
  }
  for (int round = 0; round < 2; ++round) {
    JackTestServer server;  // started, probed by clients of this program, and ended with SIGTERM
    ASSERT_TRUE(server.Running());
  }
  for (int i = 0; i < 4; ++i) {
    const StoreFile after = Look(files[i]);
    EXPECT_TRUE(after.exists) << files[i] << " was deleted by a server's clean exit";
    EXPECT_EQ(after.inode, before[i].inode) << files[i] << " was created anew";
  }
}

}  // namespace
}  // namespace tarvex::test
