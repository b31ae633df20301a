// A shared library whose constructor leaves a marker file (named by TARVEX_TEST_MARKER): the
// tests see whether its code ran, as a library named by a chart could run any code on load.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMarker() {
  const char* path = std::getenv("TARVEX_TEST_MARKER");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* f = std::fopen(path, "w")) {
    std::fputs("loaded\n", f);
    std::fclose(f);
  }
}

}  // namespace
