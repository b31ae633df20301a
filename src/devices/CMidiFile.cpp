#include "devices/CMidiFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tarvex {

namespace {

std::uint32_t BigEndian(const std::uint8_t* p, int count) {
  std::uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | p[i];
  return v;
}

void CopyName(char* dst, std::size_t room, const char* src) {
  std::snprintf(dst, room, "%s", src ? src : "");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CTrackInfo

CTrackInfo::CTrackInfo(const std::uint8_t* data, std::uint32_t size) : m_Size(size) {
  if (size > 0) {
    m_pData = std::make_unique<std::uint8_t[]>(size);
    std::memcpy(m_pData.get(), data, size);
  }
}

void CTrackInfo::Restart() {
  m_Read = 0;
  m_NextTime = 0;
  m_Status = 0;
  m_bEnded = false;
}

bool CTrackInfo::ReadByte(std::uint8_t& b) {
  if (m_Read >= m_Size) {
    m_bEnded = true;
    return false;
  }
  b = m_pData[m_Read++];
  return true;
}

bool CTrackInfo::ReadVarLen(std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b;
    if (!ReadByte(b)) return false;
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  // A fifth byte would be needed: not a valid quantity.
  m_bEnded = true;
  return false;
}

bool CTrackInfo::Skip(std::uint32_t n, const std::uint8_t** start) {
  if (n > m_Size - m_Read) {
    m_Read = m_Size;
    m_bEnded = true;
    return false;
  }
  if (start) *start = m_pData.get() + m_Read;
  m_Read += n;
  return true;
}

void CTrackInfo::AddNextDelta() {
  if (m_bEnded) return;
  std::uint32_t delta;
  if (ReadVarLen(delta)) m_NextTime += delta;
}

// ---------------------------------------------------------------------------------------------
// CMidiFile

CMidiFile::CMidiFile(const char* name, int sampleRate, bool prime) : m_SampleRate(sampleRate) {
  m_Event.m_State = CEventInfo::kNotDelivered;
  Load(name);
  if (prime) Prime();
}

std::unique_ptr<CPrepared> CMidiFile::OpenPrepared(const char* name, int rate) {
  auto prepared = std::make_unique<CPreparedMidi>();
  prepared->m_pFile = std::make_unique<CMidiFile>(name, rate != 0 ? rate : 48000, true);
  prepared->m_Error = prepared->m_pFile->LoadError();
  return prepared;
}

CMidiFile::CMidiFile(const std::uint8_t* data, std::size_t size, int sampleRate, bool prime)
    : m_SampleRate(sampleRate) {
  m_Event.m_State = CEventInfo::kNotDelivered;
  LoadFromMemory(data, size);
  if (prime) Prime();
}

CMidiFile::~CMidiFile() = default;

void CMidiFile::Prime() {
  CEventInfo dropped;
  if (ReadEvent(dropped)) ScheduleNext();
}

void CMidiFile::FreeTracks() {
  m_ppTracks.reset();
  m_pLiveTracks.reset();
  m_LiveCount = 0;
  m_NumTracks = 0;
}

bool CMidiFile::Load(const char* name) {
  CopyName(m_pName, sizeof m_pName, name);
  FreeTracks();
  Rewind();
  m_LoadError.clear();
  if (name == nullptr || *name == '\0') {
    m_LoadError = "No file selected.";
    return false;
  }
  // Non-blocking open and a regular file of bounded size only: a FIFO or a device (/dev/zero)
  // named as the file must neither hang nor stall the thread that applies the settings.
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    m_LoadError = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    m_LoadError = "Not a regular file.";
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
    ::close(fd);
    m_LoadError = "The file is too large for a MIDI file.";
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  ReadHeader(bytes.data(), bytes.size());
  Rewind();
  return true;
}

bool CMidiFile::LoadFromMemory(const std::uint8_t* data, std::size_t size) {
  FreeTracks();
  const bool ok = ReadHeader(data, std::min(size, kMaxFileSize));
  Rewind();
  return ok;
}

// Header: id (any 4 bytes), length (at least 6; extra header bytes are skipped), format 0 or 1,
// a non-negative track count and a division that gives a non-zero tick length. Anything else
// leaves the file without tracks.
bool CMidiFile::ReadHeader(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 14) return false;
  const std::uint32_t length = BigEndian(data + 4, 4);
  if (length < 6 || length > size - 8) return false;
  const std::uint8_t format = data[9];
  const auto numTracks = static_cast<std::int16_t>(BigEndian(data + 10, 2));
  m_Division[0] = data[12];
  m_Division[1] = data[13];
  const auto division = static_cast<std::int16_t>(BigEndian(data + 12, 2));
  if (format > 1 || numTracks < 0) return false;
  m_Format = format;

  m_TicksPerQuarter = DivisionToTicks(division);
  m_bSmpte = division < 0;
  if (m_bSmpte) {
    const int fps = -(division >> 8);
    const int ticksPerFrame = division & 0xFF;
    if (ticksPerFrame == 0) return false;
    // -29 is 30 drop-frame: 29.97 frames per second.
    const std::uint64_t fps100 = fps == 29 ? 2997 : static_cast<std::uint64_t>(fps) * 100;
    m_TimeDen = fps100 * static_cast<std::uint64_t>(ticksPerFrame);
    m_TickNum = 100000000;
  } else {
    if (division == 0) return false;
    m_TimeDen = static_cast<std::uint64_t>(division);
    m_TickNum = kDefaultTempo;
  }

  m_ppTracks = std::make_unique<std::unique_ptr<CTrackInfo>[]>(static_cast<std::size_t>(numTracks));
  m_pLiveTracks = std::make_unique<int[]>(static_cast<std::size_t>(numTracks));
  m_NumTracks = numTracks;
  std::size_t pos = 8 + length;
  // Tracks past the end of the file are missing: none of them can hold data.
  for (int i = 0; i < numTracks && pos < size; ++i) ReadTrack(i, data, size, pos);
  return true;
}

// A track chunk: id (any 4 bytes), length, data. A chunk that runs past the end of the file is
// cut to what is there; a track the file does not contain at all is empty (and so has ended).
void CMidiFile::ReadTrack(int index, const std::uint8_t* data, std::size_t size,
                          std::size_t& pos) {
  std::uint32_t length = 0;
  if (pos + 8 <= size) {
    length = BigEndian(data + pos + 4, 4);
    pos += 8;
    length = static_cast<std::uint32_t>(std::min<std::size_t>(length, size - pos));
  } else {
    pos = size;
  }
  if (length > 0) {
    m_ppTracks[static_cast<std::size_t>(index)] = std::make_unique<CTrackInfo>(data + pos, length);
    m_pLiveTracks[static_cast<std::size_t>(m_LiveCount++)] = index;
  }
  pos += length;
}

void CMidiFile::Rewind() {
  m_TempoTime = 0.0f;
  m_LastTick = 0;
  m_TimeNum = 0;
  m_SecondsPerTick = 0.0f;
  if (!m_bSmpte) m_TickNum = kDefaultTempo;
  if (m_TimeDen != 0) m_SecondsPerTick = static_cast<float>(m_TickNum / (m_TimeDen * 1e6));
  for (int i = 0; i < m_LiveCount; ++i) {
    CTrackInfo& t = Track(m_pLiveTracks[i]);
    t.Restart();
    t.AddNextDelta();
  }
  m_bAllEnded = AllTracksEnded();
  m_Counter = 0;
  m_Wait = 0;
  ScheduleNext();
}

bool CMidiFile::AllTracksEnded() const {
  for (int i = 0; i < m_LiveCount; ++i)
    if (!Track(m_pLiveTracks[i]).m_bEnded) return false;
  return true;
}

int CMidiFile::EarliestTrack() const {
  int best = -1;
  std::uint64_t bestTime = ~std::uint64_t{0};
  // From the last track down: on a tie the lowest track index wins.
  for (int i = m_LiveCount - 1; i >= 0; --i) {
    const CTrackInfo& t = Track(m_pLiveTracks[i]);
    if (!t.m_bEnded && t.m_NextTime <= bestTime) {
      best = m_pLiveTracks[i];
      bestTime = t.m_NextTime;
    }
  }
  return best;
}

bool CMidiFile::ReadEvent(CEventInfo& event) {
  const int index = EarliestTrack();
  if (index < 0) {
    m_bAllEnded = true;
    return false;
  }
  CTrackInfo& track = Track(index);
  const std::uint64_t delta = track.m_NextTime - m_LastTick;
  m_TimeNum += static_cast<unsigned __int128>(delta) * m_TickNum;
  m_TempoTime = static_cast<float>(static_cast<double>(m_TimeNum) / (m_TimeDen * 1e6));
  m_LastTick = track.m_NextTime;

  event = CEventInfo{};
  event.m_Delta = static_cast<std::uint32_t>(std::min<std::uint64_t>(delta, 0xFFFFFFFFu));
  event.m_State = CEventInfo::kNotDelivered;

  std::uint8_t b = 0;
  if (track.ReadByte(b)) {
    if (b == 0xF0 || b == 0xF7) {
      m_Status = 0;
      std::uint32_t length;
      if (track.ReadVarLen(length)) track.Skip(length);
    } else if (b == 0xFF) {
      m_Status = 0;
      std::uint8_t type = 0;
      std::uint32_t length = 0;
      const std::uint8_t* text = nullptr;
      if (track.ReadByte(type) && track.ReadVarLen(length) && track.Skip(length, &text)) {
        if (type == 0x03 && length > 0 && track.m_Name[0] == 0) {
          const std::size_t n = std::min<std::uint32_t>(length, kTrackNameLength);
          std::memcpy(track.m_Name, text, n);
          track.m_Name[n] = 0;
        } else if (type == 0x2F) {
          track.End();
        } else if (type == 0x51 && length == 3) {
          const std::uint32_t tempo = BigEndian(text, 3);
          if (!m_bSmpte) m_TickNum = tempo;
          m_SecondsPerTick = static_cast<float>(m_TickNum / (m_TimeDen * 1e6));
          std::memcpy(event.m_Message, text, 3);
          event.m_State = CEventInfo::kTempo;
        }
      }
    } else {
      std::uint8_t data1 = 0;
      bool ok = true;
      if (track.m_Status != 0 && (b & 0x80) == 0) {
        m_Status = track.m_Status;
        data1 = b;
      } else {
        m_Status = b;
        ok = track.ReadByte(data1);
      }
      std::uint8_t data2 = 0;
      const std::uint8_t kind = m_Status & 0xF0;
      if (ok && kind != 0xC0 && kind != 0xD0) ok = track.ReadByte(data2);
      // A status byte is needed: a data byte without running status is not a message.
      if (ok && (m_Status & 0x80) != 0) {
        event.m_Message[0] = m_Status;
        event.m_Message[1] = data1;
        event.m_Message[2] = data2;
        event.m_State = static_cast<std::uint8_t>(std::min(index, 0xFD));
      } else {
        m_Status = 0;
      }
    }
  }
  track.m_Status = m_Status;
  track.AddNextDelta();
  if (track.m_bEnded) m_bAllEnded = AllTracksEnded();
  return true;
}

std::int64_t CMidiFile::FrameOf(unsigned __int128 timeNum) const {
  const unsigned __int128 rate = static_cast<unsigned>(std::max(m_SampleRate, 1));
  const unsigned __int128 den = static_cast<unsigned __int128>(m_TimeDen) * 1000000u;
  const unsigned __int128 frame = timeNum * rate / den;
  return frame > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX
                                                          : static_cast<std::int64_t>(frame);
}

void CMidiFile::ScheduleNext() {
  const int next = EarliestTrack();
  if (next < 0) {
    m_Wait = m_Counter;
    return;
  }
  const std::uint64_t delta = Track(next).m_NextTime - m_LastTick;
  m_Wait = FrameOf(m_TimeNum + static_cast<unsigned __int128>(delta) * m_TickNum);
}

const CEventInfo* CMidiFile::GetDueEvents() {
  if (!ReadEvent(m_Event)) return nullptr;
  ScheduleNext();
  if (m_Event.m_State < CEventInfo::kNotDelivered &&
      (IsTrackSelected(m_Event.m_State) || IsNoteOff(m_Event.m_Message)))
    return &m_Event;
  return nullptr;
}

void CMidiFile::SetSampleRate(int rate) {
  if (rate == m_SampleRate) return;
  const int old = std::max(m_SampleRate, 1);
  m_SampleRate = rate;
  m_Counter = m_Counter * std::max(rate, 1) / old;
  ScheduleNext();
}

bool CMidiFile::IsTrackSelected(int track) const {
  // The selection has 64 bits: tracks 1 to 64 of a format 1 file, 0 to 63 of a format 0 file.
  const int bit = m_Format == 0 ? track : track - 1;
  if (bit < 0 || bit >= 64) return false;
  return (m_TrackSelection[bit / 8] >> (bit % 8)) & 1;
}

int CMidiFile::SelectableTrackCount() const {
  const int first = SelectableTrack(0);
  return std::clamp(m_NumTracks - first, 0, 64);
}

bool CMidiFile::IsNoteOff(const std::uint8_t message[3]) {
  const int s = message[0] | 0x0F;
  return s == 0x8F || (s == 0x9F && message[2] == 0);
}

int CMidiFile::DivisionToTicks(std::int16_t d) {
  if (d >= 0) return d;
  return -(d >> 8) * (d & 0xFF);
}

}  // namespace tarvex
