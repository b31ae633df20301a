#pragma once
// The plug-in layer's one process-wide record: the folders plug-ins may be loaded from, the
// folder answered to plug-ins that ask for theirs, and the trace switch of the host callbacks.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvex::vst {

struct CVstProcess {
  CVstProcess();

  // The folders plug-ins may be loaded from: one list per process, as the library loader is,
  // set by the GUI or the renderer and read by any thread that loads a library. Each new list is
  // published whole; the old ones stay for readers that may still hold them.
  struct CAllowedFolders {
    std::mutex m_Mutex;  // taken by writers only
    std::vector<std::unique_ptr<const std::vector<std::string>>> m_Lists;
    std::atomic<const std::vector<std::string>*> m_pCurrent{nullptr};
  } m_Allowed;

  // The answered folder: each folder set is kept whole and never written again, and the current
  // one published by pointer, so that a plug-in reading it on any thread while other opens set
  // theirs (opens run on several threads at once) never reads a path being written.
  struct CAnsweredDirectory {
    std::mutex m_Mutex;  // taken by writers only
    std::vector<std::unique_ptr<const std::string>> m_Paths;
    std::atomic<const char*> m_pCurrent{""};
  } m_Directory;

  // One switch for the program's host callbacks, first set from the environment. Any thread.
  std::atomic<bool> s_bTrace;
};

// Process-wide: the host callback given to every plug-in gets no pointer of ours to reach an
// owner by, and the library loader the folders guard is the process's.
extern CVstProcess g_Vst;

}  // namespace tarvex::vst
