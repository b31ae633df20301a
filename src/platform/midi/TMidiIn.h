#pragma once
// MIDI input devices over the ALSA sequencer and JACK: the devices are the sequencer's hardware
// input ports, then the MIDI output ports of a running JACK server; each received short message
// is handed to a callback on the driver's thread with its time in milliseconds since Start.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvex::midi {

// message: status | data1 << 8 | data2 << 16; timeStamp: milliseconds since Start.
// Runs on the driver's thread (the sequencer reader, or JACK's process thread): it must not
// allocate, lock or block.
using MidiInCallback = void (*)(void* user, std::uint32_t message, std::uint32_t timeStamp);

struct TMidiInDevice {
  std::string m_Name;     // the port's name as shown to the user
  bool m_bJack = false;
  int m_Client = 0;       // ALSA sequencer address
  int m_Port = 0;
};

// The input devices in device-index order: sequencer hardware ports first, then JACK ports.
std::vector<TMidiInDevice> ListMidiInDevices();

// The JACK client name of this process's MIDI input ("tarvex-midi-in-<pid>", whose port "in" a
// person connects to); the server adds a suffix when the name is taken on it. Any thread.
std::string JackInputClientName();

class TMidiIn {
 public:
  TMidiIn();
  TMidiIn(const TMidiIn&) = delete;
  TMidiIn& operator=(const TMidiIn&) = delete;
  ~TMidiIn();

  // Opens device index and connects it to the callback; false when there is no such device or
  // it cannot be reached (a JACK server that does not answer within the drivers' CloseTimeoutMs
  // is given up on); a negative index asks for none and reaches no driver. Messages are
  // delivered only between Start and Stop.
  bool Open(int index, MidiInCallback callback, void* user);
  void Start();
  void Stop();
  // Closes the device; a JACK client whose server has not let it close within CloseTimeoutMs
  // is let go (the call goes on on a helper thread) and the input is closed all the same.
  void Close();
  bool IsOpen() const { return m_bOpen; }
  const std::string& DeviceName() const { return m_Device.m_Name; }

 private:
  friend class TMidiDrivers;
  struct TJack;
  struct TAlsa;
  void Deliver(const std::uint8_t* bytes, std::size_t size, std::uint32_t timeStamp);
  static int JackProcess(std::uint32_t frames, void* arg);
  void JackCycle(std::uint32_t frames);
  // Closes the JACK client within the bound; true when it closed in time.
  bool ReleaseJack();
  // Keeps a record a client may still call in with for the rest of the process.
  static void LetGo(TJack* jack);
  void AlsaReader();

  MidiInCallback m_Callback = nullptr;
  void* m_pUser = nullptr;
  bool m_bOpen = false;
  TMidiInDevice m_Device;
  std::atomic<bool> m_bStarted{false};
  std::atomic<bool> m_bQuit{false};
  std::atomic<std::uint64_t> m_StartTick{0};
  std::unique_ptr<TJack> m_pJack;
  std::unique_ptr<TAlsa> m_pAlsa;
  std::thread m_AlsaThread;
};

// The MIDI drivers' state of the process: the bound of every JACK open, close and listing probe,
// the tests' seam, and the records of the JACK clients a close let go. One per process, never
// destroyed: a client that was let go may call in with its record until the process ends, and the
// static device listing uses the bound. Any thread.
class TMidiDrivers {
 public:
  // A server that does not answer within it is given up on (lists no ports, opens nothing, is
  // let go when closed).
  std::atomic<int> CloseTimeoutMs{3000};
  // Tests only: run on the open's helper thread just before the JACK client is opened, to hold
  // the open as a server that does not answer would. Null: none.
  std::atomic<void (*)()> BeforeJackOpen{nullptr};

  // Keeps a record a client may still call in with.
  void LetGo(TMidiIn::TJack* jack);

 private:
  std::mutex m_LetGoLock;
  std::vector<TMidiIn::TJack*> m_LetGo;
};

TMidiDrivers& MidiDrivers();

}  // namespace tarvex::midi
