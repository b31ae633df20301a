#pragma once
// CPU-time clocks for the side-by-side benchmarks: the calling thread's own time, and the time
// of the finished child processes (sox), so that a busy machine compares the work fairly; and
// the process's page faults, which show memory touched for the first time.

#include <sys/resource.h>
#include <time.h>

namespace tarvex::bench {

inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// User and system time of the finished child processes.
inline double ChildrenCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

// The minor page faults of the whole process so far: each is a page it touched for the first
// time (a heap that grows), which costs apart from the work itself.
inline long MinorPageFaults() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt;
}

}  // namespace tarvex::bench
