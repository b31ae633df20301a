#pragma once
// The process's list of plug-in holders made for one test and deleted, with every holder in it,
// when the test ends; a library kept loaded for the test is unloaded after its holders.

#include <dlfcn.h>

#include "devices/CPlugInHolder.h"

namespace tarvex::test {

class PlugInHolders {
 public:
  // keepLoaded: a plug-in library held open across holder switches, so that its editor windows
  // and log outlive any one holder of it.
  explicit PlugInHolders(const char* keepLoaded = nullptr) {
    Devices().PlugInHolderList = new TTypedList<CPlugInHolder>(true);
    if (keepLoaded != nullptr) m_pKeep = dlopen(keepLoaded, RTLD_NOW);
  }
  // Deletes the holders, then drops an editor factory the test installed, then the kept library.
  ~PlugInHolders() {
    delete Devices().PlugInHolderList;
    Devices().PlugInHolderList = nullptr;
    Devices().PlugInEditorFactory = nullptr;
    if (m_pKeep != nullptr) dlclose(m_pKeep);
  }
  PlugInHolders(const PlugInHolders&) = delete;
  PlugInHolders& operator=(const PlugInHolders&) = delete;

  // A holder of the plug-in at 48000 Hz with no MIDI file, owned by the list.
  CPlugInHolder& Hold(const char* path) {
    static const unsigned char noTracks[8] = {};
    return *new CPlugInHolder(path, 48000, nullptr, nullptr, noTracks);
  }

 private:
  void* m_pKeep = nullptr;
};

}  // namespace tarvex::test
