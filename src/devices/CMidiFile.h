#pragma once
// A Standard MIDI File (format 0 or 1) read into memory and played into a plug-in: the tracks'
// events merged in time order, tempo changes followed, and each event scheduled at the sample
// frame of its own absolute time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chart/COpener.h"
#include "devices/CEventInfo.h"

namespace tarvex {

// One track's data in memory with its read position. Every read stays within the data: a track
// whose data ends early, or whose event is cut off or malformed, simply ends there.
class CTrackInfo {
 public:
  CTrackInfo(const std::uint8_t* data, std::uint32_t size);

  // Adds the next delta time to m_NextTime, unless the track has ended.
  void AddNextDelta();
  // Bounded reads; each returns false (and ends the track) when the data runs out.
  bool ReadByte(std::uint8_t& b);
  // A variable-length quantity of at most four bytes (28 bits); longer ones end the track.
  bool ReadVarLen(std::uint32_t& value);
  // Skips n bytes, or ends the track when fewer remain.
  bool Skip(std::uint32_t n, const std::uint8_t** start = nullptr);
  void Restart();
  void End() { m_bEnded = true; }

  std::uint32_t m_Size;
  std::unique_ptr<std::uint8_t[]> m_pData;
  std::uint32_t m_Read = 0;        // offset of the next byte to read
  std::uint64_t m_NextTime = 0;    // absolute tick of the track's next event (64 bits: no wrap)
  std::uint8_t m_Status = 0;       // running status, 0 = none
  char m_Name[64] = {};
  bool m_bEnded = false;
};

class CMidiFile {
 public:
  static constexpr int kNameLength = 256;
  static constexpr int kTrackNameLength = 63;
  // Larger files are refused (a MIDI file of this size is not music).
  static constexpr std::size_t kMaxFileSize = 64u << 20;
  // The tempo of a metrical file before its first tempo event (120 beats per minute).
  static constexpr std::uint32_t kDefaultTempo = 500000;

  // Loads the file; with prime, the first event in merged order is read and dropped, so that
  // playing starts with the second.
  CMidiFile(const char* name, int sampleRate, bool prime);
  // The same from bytes in memory (the name is only kept).
  CMidiFile(const std::uint8_t* data, std::size_t size, int sampleRate, bool prime);
  CMidiFile(const CMidiFile&) = delete;
  // The opener's work for a MIDI file: a CPreparedMidi with name read and primed at rate (48000
  // for 0), its reason in LoadError. Opener's worker.
  static std::unique_ptr<CPrepared> OpenPrepared(const char* name, int rate);
  CMidiFile& operator=(const CMidiFile&) = delete;
  ~CMidiFile();

  // False when the file cannot be opened or is not a regular file of at most kMaxFileSize bytes
  // (the object then has no tracks and counts as ended; LoadError says why).
  bool Load(const char* name);
  const std::string& LoadError() const { return m_LoadError; }
  bool LoadFromMemory(const std::uint8_t* data, std::size_t size);

  void Rewind();
  // Rewinds a looping file whose tracks have all ended; a file without any track data has
  // nothing to loop and is left alone. Processing thread, once per frame.
  void LoopIfEnded() {
    if (m_bAllEnded && m_bLoop && m_LiveCount > 0) Rewind();
  }
  bool AllTracksEnded() const;
  // Reads the next event in merged order; false when every track has ended.
  bool ReadEvent(CEventInfo& event);
  // Whether the next event is due in the frame being processed.
  bool EventDue() const { return !m_bAllEnded && m_Wait <= m_Counter; }
  // Takes the next event and schedules the one after it; null when the event is not delivered
  // (meta, system exclusive, or a channel message of a track that is not selected).
  const CEventInfo* GetDueEvents();
  // One frame played: the frame counter moves on. Processing thread.
  void EndFrame() { ++m_Counter; }
  // A new rate keeps the playing position in seconds.
  void SetSampleRate(int rate);
  // Whether a track's channel messages are let through: selection bit k stands for the track
  // SelectableTrack(k).
  bool IsTrackSelected(int track) const;
  // The track that selection bit k (the editor window's track box k) stands for: in a format 1
  // file the tracks after the first (the tempo track); in a format 0 file its one track, which
  // holds all the music.
  int SelectableTrack(int k) const { return m_Format == 0 ? k : k + 1; }
  // How many tracks can be selected (at most 64, the selection's bits).
  int SelectableTrackCount() const;
  static bool IsNoteOff(const std::uint8_t message[3]);
  int EarliestTrack() const;
  static int DivisionToTicks(std::int16_t division);

  bool m_bLoop = false;
  bool m_bAllEnded = true;
  float m_SecondsPerTick = 0.0f;
  std::int64_t m_Wait = 0;      // frame (counted from the start or the last rewind) of the next event
  std::int64_t m_Counter = 0;   // frames played since the start or the last rewind
  CEventInfo m_Event;
  int m_SampleRate = 0;
  std::uint8_t m_Format = 0;
  std::uint8_t m_Division[2] = {};
  float m_EndTime = 0.0f;
  std::int16_t m_NumTracks = 0;
  char m_pName[kNameLength] = {};
  std::string m_LoadError;
  std::uint8_t m_Status = 0;
  std::uint64_t m_LastTick = 0;
  // One entry per track the header declares; null for a track without data (missing from the
  // file, or empty), which has ended before it began.
  std::unique_ptr<std::unique_ptr<CTrackInfo>[]> m_ppTracks;
  std::uint8_t m_TrackSelection[8] = {};
  float m_TempoTime = 0.0f;     // seconds from the start to the event read last
  int m_TicksPerQuarter = 0;

 private:
  void FreeTracks();
  // The indexes of the tracks that hold data, in ascending order: the only ones merged, so that
  // a header declaring thousands of tracks it does not contain costs nothing per event or frame.
  std::unique_ptr<int[]> m_pLiveTracks;
  int m_LiveCount = 0;
  CTrackInfo& Track(int index) const { return *m_ppTracks[static_cast<std::size_t>(index)]; }
  bool ReadHeader(const std::uint8_t* data, std::size_t size);
  void ReadTrack(int index, const std::uint8_t* data, std::size_t size, std::size_t& pos);
  void Prime();
  // The frame at which an event at the given accumulated time is due.
  std::int64_t FrameOf(unsigned __int128 timeNum) const;
  void ScheduleNext();

  // Exact time of the event read last: m_TimeNum / m_TimeDen microseconds. Each tick adds
  // m_TickNum (the tempo for metrical files, 10^8 for SMPTE files, whose time ignores tempo).
  unsigned __int128 m_TimeNum = 0;
  std::uint64_t m_TimeDen = 1;
  std::uint64_t m_TickNum = 0;
  bool m_bSmpte = false;
};

// A MIDI file read by the opener, waiting for the engine to take it.
class CPreparedMidi final : public CPrepared {
 public:
  std::unique_ptr<CMidiFile> m_pFile;
};

}  // namespace tarvex
