// Leak reports the GUI tests must not fail on: fontconfig keeps its parsed configuration and
// font patterns in caches it never frees (process-lifetime, not per window), and on a real X
// server the platform's D-Bus connection keeps a message buffer for the process's life; the leak
// checker sees both as lost at exit. Nothing of this program is suppressed.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
