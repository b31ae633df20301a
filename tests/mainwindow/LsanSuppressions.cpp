// Leak reports the GUI tests must not fail on: fontconfig keeps its parsed configuration and
// font patterns in caches it never frees (process-lifetime, not per window), which the leak
// checker sees as lost at exit. Nothing of this program is suppressed.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
