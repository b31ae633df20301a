#pragma once
// The devices' state of one running program: the per-direction device slots, the low-latency
// host's flags and rate tables, the plug-in components' idle list and the GUI's hooks, made by
// one owner (CDevicesOwner: the engine host, the offline renderer, a test or bench program).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "chart/TTypedList.h"

namespace tarvex {

class CAsioThing;
class CMidiIn;
class CPlugInEditorWindow;
class CPlugInHolder;
class CSoundCard;
class CVst;
class CWriteFileComp;
class TAudioDeviceA_CPP;
class TMainForm;

constexpr int kMaxAsioDrivers = 10;  // driver names and rate tables
constexpr int kRatesPerTable = 103;

// The last failure of a low-latency host, kept for the card that refreshes after the host is
// gone. The text is the GUI thread's (the display refresh); a new card reads the count on the
// engine thread. It outlives the host it records.
struct CHostFailureRecord {
  std::string text;
  std::atomic<std::uint32_t> count{0};
};

// Makes a plug-in editor window; null where the platform cannot embed plug-in editors.
using PlugInEditorFactoryProc = CPlugInEditorWindow* (*)();

// Shows a message box: the GUI installs the function; without one the text is dropped.
using DeviceMessageFn = void (*)(const char* text, const char* caption);
// Shows the write-options dialog modally (owned by the main window) and returns its modal result.
using ShowWriteOptionsFn = int (*)(TMainForm* mainForm, CWriteFileComp* component);
// Asks whether an existing file that cannot be continued (named by path) may be replaced; true
// for yes.
using AskReplaceFileFn = bool (*)(TMainForm* mainForm, const char* path);

class CDevicesContext {
 public:
  CDevicesContext();
  ~CDevicesContext();
  CDevicesContext(const CDevicesContext&) = delete;
  CDevicesContext& operator=(const CDevicesContext&) = delete;

  // ---- The device slots ----
  // One device per direction ("Only one input device is allowed."): the slots are how a card, a
  // device of the other direction, the engine and the GUI's idle work find that device.
  // The sound card whose device is open in each direction (set when a card creates its device,
  // cleared when that card is destroyed); the engine collects their devices' buffers. Published
  // by the engine thread (the card); read without the chart's lock only through
  // CCurrentClockDevices (the callback, the processing thread, the GUI), never directly.
  std::atomic<CSoundCard*> CurrentCard[2] = {nullptr, nullptr};
  // How many CCurrentClockDevices are alive on any thread. A card leaving a slot, or dropping its
  // device, waits for it to reach zero before the card or the device may go, so that no reader
  // still uses what it found in the slots.
  std::atomic<int> CardSlotReaders{0};
  // The device queued for reconfiguration in each direction; a queued device is never due.
  std::atomic<TAudioDeviceA_CPP*> ClaimedDevice[2] = {nullptr, nullptr};
  // The device that opened last in each direction.
  std::atomic<TAudioDeviceA_CPP*> OpenDevice[2] = {nullptr, nullptr};
  // The devices deleted cards handed back, for the GUI's timer to delete: the last one parked,
  // which links to the one parked before it (several cards of a direction may die in one engine
  // pass).
  std::atomic<TAudioDeviceA_CPP*> ParkedDevice[2] = {nullptr, nullptr};
  // Buffers the input is ahead, published by input devices at each buffer boundary and read by the
  // polled output's drift correction.
  std::atomic<std::uint32_t> InputLead{0};
  // Set by the GUI thread while it reopens or kicks a device it took from the slots of the
  // direction; a closing device waits for it to clear.
  std::atomic<bool> GuiUsingDevice[2] = {false, false};
  // The GUI's message box for device errors; set and cleared by the main window.
  std::atomic<DeviceMessageFn> m_pDeviceMessage{nullptr};
  // Test seam: when set, called instead of waking the processing thread.
  std::atomic<void (*)()> m_pWakeEngineHook{nullptr};

  // ---- The sound cards ----
  // Set by a program that runs charts without a window (the offline renderer): its cards make no
  // device and no low-latency host, since no GUI would reopen or delete them. Set once at its
  // start.
  std::atomic<bool> CardsWithoutDevices{false};
  // Set while the input (output) card uses the low-latency driver, the one host both cards share.
  std::atomic<bool> AsioInputInUse{false};
  std::atomic<bool> AsioOutputInUse{false};
  // The last failure of a low-latency host (see CHostFailureRecord for its threads).
  CHostFailureRecord HostFailure;

  // ---- The low-latency host ----
  // One per program, since a program loads one low-latency driver, whose static callbacks get no
  // user pointer; cards and windows read these after the host went.
  // The host object, or null when no low-latency driver is in use.
  std::atomic<CAsioThing*> m_pAsioThing{nullptr};
  // Set while the host runs with an active channel: the engine cycles then run in its buffer switch
  // and the processing thread only does the housekeeping.
  std::atomic<bool> m_bAsioMode{false};
  // Set while the buffer switch runs on the driver's thread.
  std::atomic<bool> m_bInBufferSwitch{false};
  // Set by the GUI thread while a sound card reads the host (its display refresh); the host's
  // destructor, run by the processing thread, waits for it after taking the host out of
  // m_pAsioThing, so a card never reads a deleted host.
  std::atomic<bool> m_bGuiReadingHost{false};
  // Set while the host reloads or unloads its driver; the sound card's window waits for it.
  std::atomic<bool> m_bAsioResetInProgress{false};
  // The rates each driver accepts (index: driver index), in the order probed, 0 after the last.
  // Written by the host when it initialises a driver, read by the sound card's window.
  std::atomic<std::uint32_t> RateTables[kMaxAsioDrivers][kRatesPerTable] = {};

  // ---- The plug-in components ----
  // The components that have, or just released, a plug-in, in the order of their idle calls.
  // Guarded by VstListLock: changed by the engine thread and the GUI thread. The GUI's idle call
  // serves every plug-in of the program, whichever chart made it.
  TTypedList<CVst> VstList{false};
  std::recursive_mutex VstListLock;
  // Set by the main window when it shuts down: components no longer wait for the GUI's idle call.
  std::atomic<bool> ShuttingDown{false};
  // Every library path may be loaded (the renderer's option); off by default. Set once at the
  // program's start; a plug-in holder that loads a library then allows its path.
  std::atomic<bool> AllPlugInPathsAllowed{false};
  // Every loaded holder (owning); created and deleted by the main window. Holders join it when
  // their library has loaded.
  TTypedList<CPlugInHolder>* PlugInHolderList = nullptr;
  // The MIDI input whose messages go to the plug-ins, or null.
  std::atomic<CMidiIn*> PlugInMidiInput{nullptr};

  // ---- The MIDI inputs ----
  // The newest MIDI input object, or null (the sliders' input, made by the GUI, or a plug-in
  // component's). Any thread reads; set and cleared by the inputs themselves.
  std::atomic<CMidiIn*> CurrentMidiIn{nullptr};
  // The serial of the next input object (a plug-in's read position names the input it belongs to).
  std::atomic<std::uint64_t> NextMidiInSerial{1};
  // Held by the GUI while it looks through the inputs' sliders and by an input that is made or
  // goes, so that the GUI never walks an input another thread is destroying. The engine makes and
  // deletes inputs holding the history, so nothing that waits for the history runs under it.
  std::recursive_mutex CurrentMidiInLock;
  // Every MIDI input object alive, oldest first (not owning): a slider stays with the input it was
  // added to after a newer one (a plug-in component's) became current. Guarded by
  // CurrentMidiInLock.
  TTypedList<CMidiIn> MidiInputs{false};
  // Called on an input's thread after a controller message moved a bound slider's target; null:
  // none. Set by the GUI before it binds the first slider.
  std::atomic<void (*)()> SliderWake{nullptr};
  // The GUI's wake-up counter for the sliders (an eventfd its event loop watches, -1 before it
  // exists) and whether a wake is queued on it; written by the inputs' threads without a lock.
  std::atomic<int> SliderWakeFd{-1};
  std::atomic<bool> SliderWakeQueued{false};
  // Set by an owner that left a thread running which may still use this context; the owner that
  // made it then keeps it. Owning thread.
  std::atomic<bool> LeftBehind{false};
  // Plug-in editor windows are visible while set; closing one clears it.
  std::atomic<bool> PlugInEditorVisible{true};
  // Set by the GUI layer where plug-in editors can be embedded. GUI thread.
  PlugInEditorFactoryProc PlugInEditorFactory = nullptr;
  // The thread that makes the idle calls (the GUI thread): a component destroyed there closes its
  // plug-in's editor itself, since no idle call comes while it waits.
  std::atomic<std::thread::id> VstIdleThread{};
  // Set when a plug-in that kept working was closed: the memory it freed goes back to the system
  // at the GUI's next idle pass, as that takes too long for the engine's thread.
  std::atomic<bool> PlugInMemoryFreed{false};

  // ---- The write-file components ----
  // Set by a program that runs charts without a window (the offline renderer): no GUI thread runs
  // the writers' copies, so a writer that would wait for its copy runs the copy itself. Set once
  // at its start.
  std::atomic<bool> CopiesWithoutWindow{false};
  // The GUI's hooks (the engine's components have no window at hand), installed by the GUI. While
  // no ShowWriteOptions is installed the answer is the default; while no AskReplaceFile is
  // installed (no window) the file is refused. Called on the GUI thread.
  std::atomic<ShowWriteOptionsFn> ShowWriteOptions{nullptr};
  std::atomic<AskReplaceFileFn> AskReplaceFile{nullptr};
  // Set while the write-options dialog is open; the main timer then still refreshes the editor
  // windows. GUI thread. One modal dialog at a time.
  std::atomic<bool> WriteOptionsOpen{false};
};

// The current devices context. Process-wide because the cards, the low-latency host and the
// plug-in components are made by the component factory from a chart file, with no owner to reach,
// and the host's driver callbacks get no user pointer. Set by a CDevicesOwner before the threads
// that use it start and cleared after they ended; any thread reads.
inline std::atomic<CDevicesContext*> CurrentDevicesContext{nullptr};

// The current devices context; one must exist (see CDevicesOwner). Any thread; allocates nothing.
inline CDevicesContext& Devices() { return *CurrentDevicesContext.load(std::memory_order_acquire); }

// Makes the devices context and makes it current for its own life, when none is current yet; a
// later owner in the same program (the main window under the program's own owner, a window in a
// test program, a renderer in one) uses the current one, so a program has one devices state.
// Made and destroyed by the owning thread before and after the threads that use the context.
class CDevicesOwner {
 public:
  CDevicesOwner();
  ~CDevicesOwner();
  CDevicesOwner(const CDevicesOwner&) = delete;
  CDevicesOwner& operator=(const CDevicesOwner&) = delete;

  CDevicesContext& Context() const { return m_Context; }
  // A thread that may still use the context was left running: the context stays current until
  // the program ends, whichever owner made it.
  void LeaveBehind();

 private:
  std::unique_ptr<CDevicesContext> m_pOwned;
  CDevicesContext& m_Context;
};

}  // namespace tarvex
