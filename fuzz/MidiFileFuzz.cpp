// Feeds arbitrary bytes to the MIDI file reader and plays the result for a while, with and
// without looping: every read must stay within the data and every loop must end.

#include <cstddef>
#include <cstdint>

#include "devices/CMidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarvex::CMidiFile file(data, size, 44100, true);
  file.m_TrackSelection[0] = 0xFF;
  file.m_bLoop = size > 0 && (data[size - 1] & 1);
  for (int frame = 0; frame < 300; ++frame) {
    for (int reads = 0; reads < 100 && file.EventDue(); ++reads) file.GetDueEvents();
    file.EndFrame();
    file.LoopIfEnded();
  }
  file.Rewind();
  tarvex::CEventInfo event;
  for (int i = 0; i < 20000 && file.ReadEvent(event); ++i) {
  }
  return 0;
}
