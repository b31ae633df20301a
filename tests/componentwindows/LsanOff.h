#pragma once
// Keeps the leak report off while it lives: what a real plug-in's editor (and the graphics
// libraries it loads) keeps for ever is not ours to report. Does nothing without a sanitizer.

// Present in sanitizer builds only.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace tarvex::test {

struct LsanOff {
  LsanOff() {
    if (__lsan_disable) __lsan_disable();
  }
  ~LsanOff() {
    if (__lsan_enable) __lsan_enable();
  }
  LsanOff(const LsanOff&) = delete;
  LsanOff& operator=(const LsanOff&) = delete;
};

}  // namespace tarvex::test
