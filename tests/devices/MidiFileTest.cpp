#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/MidiFileBytes.h"
#include "devices/CMidiFile.h"
#include "support/FifoGuard.h"
#include "support/TempFolder.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::MidiFileBytes;
using test::TrackBytes;

struct Played {
  std::int64_t frame;
  std::uint8_t status, data1, data2;
  bool operator==(const Played&) const = default;
};

// Plays the file frame by frame as a plug-in holder does and returns every delivered message.
std::vector<Played> Play(CMidiFile& file, std::int64_t frames) {
  std::vector<Played> out;
  for (std::int64_t f = 0; f < frames; ++f) {
    while (file.EventDue())
      if (const CEventInfo* e = file.GetDueEvents())
        out.push_back({f, e->m_Message[0], e->m_Message[1], e->m_Message[2]});
    file.EndFrame();
    file.LoopIfEnded();
  }
  return out;
}

std::unique_ptr<CMidiFile> Make(const Bytes& b, int rate, bool prime = true,
                                std::uint8_t selection = 0xFF) {
  auto f = std::make_unique<CMidiFile>(b.data(), b.size(), rate, prime);
  f->m_TrackSelection[0] = selection;
  return f;
}

struct TimingCase {
  const char* name;
  std::uint16_t division;
  int rate;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tempos;  // (delta, tempo) in track 0
  std::uint32_t noteTick;
  std::int64_t expectedFrame;
};

class MidiFileTiming : public ::testing::TestWithParam<TimingCase> {};

// A note-on and its note-off one quarter later land on the frames their ticks give under the
// tempo map; the note-off comes exactly one quarter (by the tempo then in force) after it.
TEST_P(MidiFileTiming, NotesLandOnTheFramesOfTheirTicks) {
  const TimingCase& c = GetParam();
  TrackBytes conductor;
  conductor.Name(0, "Conductor");
  for (auto [delta, tempo] : c.tempos) conductor.Tempo(delta, tempo);
  conductor.End();
  TrackBytes notes;
  notes.Msg(c.noteTick, 0x90, 60, 100).Msg(c.division == 0xE728 ? 1000 : 480, 0x80, 60, 0).End();
  auto file = Make(MidiFileBytes(1, c.division, {conductor, notes}), c.rate);
  const auto played = Play(*file, c.expectedFrame + 4 * c.rate);
  ASSERT_EQ(played.size(), 2u) << c.name;
  EXPECT_EQ(played[0], (Played{c.expectedFrame, 0x90, 60, 100})) << c.name;
  EXPECT_EQ(played[1].status, 0x80) << c.name;
  EXPECT_TRUE(file->m_bAllEnded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MidiFileTiming,
    ::testing::Values(
        TimingCase{"480 ppq, 120 bpm", 480, 48000, {{0, 500000}}, 480, 24000},
        TimingCase{"tempo doubles after a quarter", 480, 48000, {{0, 500000}, {480, 250000}}, 960,
                   36000},
        TimingCase{"no tempo event: 120 bpm", 480, 48000, {}, 480, 24000},
        TimingCase{"SMPTE 25 fps x 40 ignores tempo", 0xE728, 48000, {{0, 250000}}, 500, 24000},
        TimingCase{"96 ppq at 44100", 96, 44100, {{0, 600000}}, 100, 27562}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Events one tick apart at a rate where a tick is not a whole number of frames: each lands on
// the frame of its own absolute time, with no drift over many events.
TEST(MidiFile, EventsOneTickApartDoNotDrift) {
  // Format 0 plays only note-offs: make them note-ons of velocity 0 to see them all.
  TrackBytes z;
  z.Tempo(0, 500000).Msg(1, 0x90, 1, 0);
  for (int k = 2; k <= 300; ++k) z.Short(1, static_cast<std::uint8_t>(k % 128), 0);
  z.End();
  auto file = Make(MidiFileBytes(0, 480, {z}), 44100, true, 0);
  const auto played = Play(*file, 20000);
  ASSERT_EQ(played.size(), 300u);
  for (int k = 1; k <= 300; ++k)
    ASSERT_EQ(played[static_cast<std::size_t>(k - 1)].frame,
              static_cast<std::int64_t>(std::floor(k * 44100.0 / 960.0)))
        << "event " << k;
}

// Which messages a file lets through: channel messages of selected tracks from index 1 on (of a
// format 0 file, its one track), and note-offs (also note-ons of velocity 0) of every track;
// equal times come in track order.
TEST(MidiFile, TrackSelectionAndOrder) {
  TrackBytes t0, t1, t2;
  t0.Tempo(0, 500000).Msg(0, 0x90, 10, 90).Msg(0, 0x80, 10, 0).End();
  t1.Msg(10, 0x91, 20, 90).Msg(0, 0x91, 21, 0).End();
  t2.Msg(10, 0x92, 30, 90).Short(0, 0xC2, 5).End();
  const Bytes b = MidiFileBytes(1, 480, {t0, t1, t2});

  struct Row {
    std::uint8_t selection;
    std::vector<std::uint8_t> expected;  // data 1 of the delivered messages, in order
  };
  for (const Row& r : {Row{0x00, {10, 21}}, Row{0x01, {10, 20, 21}}, Row{0x02, {10, 21, 30, 5}},
                       Row{0x03, {10, 20, 21, 30, 5}}}) {
    auto file = Make(b, 48000, false, r.selection);
    std::vector<std::uint8_t> got;
    for (const Played& p : Play(*file, 1000)) got.push_back(p.data1);
    EXPECT_EQ(got, r.expected) << "selection " << int(r.selection);
  }
  // Only tracks 1 to 64 can be selected; a track index beyond never reads past the selection.
  auto file = Make(b, 48000, false, 0xFF);
  std::fill(std::begin(file->m_TrackSelection), std::end(file->m_TrackSelection), 0xFF);
  EXPECT_TRUE(file->IsTrackSelected(64));
  EXPECT_FALSE(file->IsTrackSelected(65));
  EXPECT_FALSE(file->IsTrackSelected(0));
  EXPECT_EQ(file->SelectableTrack(0), 1);
  EXPECT_EQ(file->SelectableTrackCount(), 2);

  // A format 0 file: bit 0 selects its one track, which otherwise plays only its note-offs.
  TrackBytes z;
  z.Tempo(0, 500000).Msg(0, 0x90, 10, 90).Short(10, 0xC0, 5).Msg(0, 0x80, 10, 0).End();
  const Bytes b0 = MidiFileBytes(0, 480, {z});
  for (const Row& r : {Row{0x00, {10}}, Row{0x01, {10, 5, 10}}, Row{0x02, {10}}}) {
    auto single = Make(b0, 48000, false, r.selection);
    std::vector<std::uint8_t> got;
    for (const Played& p : Play(*single, 1000)) got.push_back(p.data1);
    EXPECT_EQ(got, r.expected) << "format 0, selection " << int(r.selection);
    EXPECT_EQ(single->SelectableTrack(0), 0);
    EXPECT_EQ(single->SelectableTrackCount(), 1);
  }
}

// Priming drops the first event; after a loop rewind the first event is delivered, and each
// pass lasts as long as the file.
TEST(MidiFile, PrimingAndLooping) {
  TrackBytes t0, t1;
  t0.Tempo(0, 500000).End();
  t1.Msg(0, 0x90, 60, 1).Msg(480, 0x80, 60, 0).End(0);
  const Bytes b = MidiFileBytes(1, 480, {t0, t1});
  {
    auto file = Make(b, 1000, true);
    const auto played = Play(*file, 2000);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0], (Played{0, 0x90, 60, 1}));
    EXPECT_EQ(played[1], (Played{500, 0x80, 60, 0}));
  }
  {
    // Format 0 with its note-on first: priming consumes the note-on, the note-off still comes.
    TrackBytes z;
    z.Msg(0, 0x90, 60, 1).Msg(480, 0x80, 60, 0).End();
    auto file = Make(MidiFileBytes(0, 480, {z}), 1000, true);
    const auto played = Play(*file, 2000);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].frame, 500);
  }
  {
    auto file = Make(b, 1000, true);
    file->m_bLoop = true;
    const auto played = Play(*file, 1503);
    std::vector<std::int64_t> frames;
    for (const Played& p : played) frames.push_back(p.frame);
    // The file ends at frame 500; the next pass starts at frame 501.
    EXPECT_EQ(frames, (std::vector<std::int64_t>{0, 500, 501, 1001, 1002, 1502}));
  }
}

// A header that declares 32,767 tracks of which the file holds two loops exactly as the file
// declaring two; a looping file without any track data is never rewound (its frame count runs on).
TEST(MidiFile, DeclaredTracksWithoutDataCostNothingAndALoopOfNothingIsNotRewound) {
  TrackBytes t0, t1;
  t0.Tempo(0, 500000).End();
  t1.Msg(0, 0x90, 60, 1).Msg(480, 0x80, 60, 0).End(0);
  auto two = Make(MidiFileBytes(1, 480, {t0, t1}), 1000, true);
  auto many = Make(MidiFileBytes(1, 480, {t0, t1}, 32767), 1000, true);
  two->m_bLoop = many->m_bLoop = true;
  EXPECT_EQ(many->m_NumTracks, 32767);
  EXPECT_EQ(Play(*many, 3000), Play(*two, 3000));
  EXPECT_EQ(many->m_ppTracks[2], nullptr) << "a track the file does not hold has no data";

  TrackBytes empty;
  auto nothing = Make(MidiFileBytes(1, 480, {empty}, 32767), 1000, true);
  nothing->m_bLoop = true;
  EXPECT_TRUE(Play(*nothing, 1000).empty());
  EXPECT_EQ(nothing->m_Counter, 1000) << "not rewound on every frame";
}

TEST(MidiFile, HeaderFieldsNamesAndDivision) {
  EXPECT_EQ(CMidiFile::DivisionToTicks(static_cast<std::int16_t>(0xE728)), 1000);
  EXPECT_EQ(CMidiFile::DivisionToTicks(480), 480);
  TrackBytes t0, t1;
  t0.Name(0, std::string(100, 'x')).Name(0, "second").End();
  t1.Name(0, "Piano").End();
  auto file = Make(MidiFileBytes(1, 480, {t0, t1}), 48000, false);
  CEventInfo e;
  int events = 0;
  while (file->ReadEvent(e)) ++events;
  EXPECT_EQ(events, 5);
  EXPECT_EQ(std::string(file->m_ppTracks[0]->m_Name), std::string(63, 'x'));
  EXPECT_EQ(std::string(file->m_ppTracks[1]->m_Name), "Piano");
  EXPECT_EQ(file->m_NumTracks, 2);
  EXPECT_EQ(file->m_TicksPerQuarter, 480);
}

TEST(MidiFile, LoadsFromAFileAndReportsAMissingOne) {
  const test::TempFolder temp("tarvex-midi-");
  const std::filesystem::path dir = temp.path;
  const std::string path = (dir / "song.mid").string();
  TrackBytes t0, t1;
  t0.Tempo(0, 500000).End();
  t1.Msg(480, 0x90, 64, 80).End();
  const Bytes b = MidiFileBytes(1, 480, {t0, t1});
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);

  CMidiFile file(path.c_str(), 48000, true);
  file.m_TrackSelection[0] = 1;
  EXPECT_STREQ(file.m_pName, path.c_str());
  EXPECT_EQ(Play(file, 30000), (std::vector<Played>{{24000, 0x90, 64, 80}}));

  CMidiFile missing((dir / "none.mid").string().c_str(), 48000, true);
  EXPECT_FALSE(missing.Load((dir / "none.mid").string().c_str()));
  EXPECT_TRUE(missing.AllTracksEnded());
  EXPECT_TRUE(missing.m_bAllEnded);
  CEventInfo e;
  EXPECT_FALSE(missing.ReadEvent(e));
}

// What is not a regular MIDI file of bounded size is refused at once with its reason: reading a
// FIFO would block the loading thread, and /dev/zero would feed it 64 MiB.
TEST(MidiFile, OnlyRegularFilesOfBoundedSizeAreRead) {
  const test::TempFolder temp("tarvex-midi-odd-");
  const std::filesystem::path dir = temp.path;
  test::FifoGuard fifo((dir / "fifo.mid").string());
  ASSERT_TRUE(fifo.Made());
  const std::string big = (dir / "big.mid").string();
  std::fclose(std::fopen(big.c_str(), "wb"));
  std::filesystem::resize_file(big, CMidiFile::kMaxFileSize + 1);
  struct Row {
    std::string path;
    std::string error;
  } rows[] = {{fifo.Path(), "Not a regular file."},
              {"/dev/zero", "Not a regular file."},
              {dir.string(), "Not a regular file."},
              {big, "The file is too large for a MIDI file."},
              {(dir / "none.mid").string(), "No such file or directory"}};
  for (const Row& r : rows) {
    const auto start = std::chrono::steady_clock::now();
    CMidiFile file(r.path.c_str(), 48000, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << r.path;
    EXPECT_EQ(file.LoadError(), r.error) << r.path;
    EXPECT_TRUE(file.AllTracksEnded()) << r.path;
  }
}

struct Malformed {
  const char* name;
  Bytes bytes;
  int tracks;    // tracks kept
  int messages;  // channel messages read before every track ended
};

Bytes Header(std::uint32_t length, std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
  Bytes b{'M', 'T', 'h', 'd'};
  test::PutBig(b, length, 4);
  test::PutBig(b, format, 2);
  test::PutBig(b, tracks, 2);
  test::PutBig(b, division, 2);
  return b;
}

Bytes WithTrack(Bytes b, const Bytes& data, std::uint32_t declaredLength) {
  b.insert(b.end(), {'M', 'T', 'r', 'k'});
  test::PutBig(b, declaredLength, 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<Malformed> MalformedFiles() {
  const Bytes note{0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0};
  return {
      {"empty", {}, 0, 0},
      {"header cut short", {'M', 'T', 'h', 'd', 0, 0}, 0, 0},
      {"header length 5", Header(5, 0, 1, 480), 0, 0},
      {"header length past the end", Header(1000, 0, 1, 480), 0, 0},
      {"format 2", WithTrack(Header(6, 2, 1, 480), note, 8), 0, 0},
      {"negative track count", Header(6, 1, 0x8000, 480), 0, 0},
      {"division 0", WithTrack(Header(6, 0, 1, 0), note, 8), 0, 0},
      {"SMPTE without ticks per frame", WithTrack(Header(6, 0, 1, 0xE700), note, 8), 0, 0},
      {"five-byte delta", WithTrack(Header(6, 0, 1, 480), {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1}, 8), 1, 0},
      {"track longer than the file", WithTrack(Header(6, 0, 1, 480), note, 100000), 1, 2},
      {"track length 0xFFFFFFFF", WithTrack(Header(6, 0, 1, 480), note, 0xFFFFFFFF), 1, 2},
      {"no end of track", WithTrack(Header(6, 0, 1, 480), note, 8), 1, 2},
      {"meta longer than the track", WithTrack(Header(6, 0, 1, 480), {0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x90, 1, 1}, 11), 1, 0},
      {"system exclusive longer than the track", WithTrack(Header(6, 0, 1, 480), {0x00, 0xF0, 0x8F, 0x7F, 1, 2}, 6), 1, 0},
      {"three tracks declared, one present", WithTrack(Header(6, 1, 3, 480), note, 8), 3, 2},
      {"data byte without a status", WithTrack(Header(6, 0, 1, 480), {0x00, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}, 7), 1, 0},
      {"note-on cut off", WithTrack(Header(6, 0, 1, 480), {0x00, 0x90, 0x3C}, 3), 1, 0},
      {"huge deltas", WithTrack(Header(6, 0, 1, 0xE201), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 1, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 1, 0}, 14), 1, 2},
      {"header id and track id ignored", [&note] {
         Bytes b = WithTrack(Header(6, 0, 1, 480), note, 8);
         b[0] = 'X';
         b[14] = 'Y';
         return b;
       }(), 1, 2},
  };
}

// Malformed files are read within their bytes, end, and never loop: a file refused at its
// header has no tracks; a broken track ends where it breaks.
TEST(MidiFile, MalformedFilesAreBounded) {
  for (const Malformed& m : MalformedFiles()) {
    auto file = Make(m.bytes, 48000, false);
    EXPECT_EQ(file->m_NumTracks, m.tracks) << m.name;
    int messages = 0;
    int reads = 0;
    CEventInfo e;
    while (reads < 1000 && file->ReadEvent(e)) {
      ++reads;
      if (e.m_State < CEventInfo::kNotDelivered) ++messages;
    }
    EXPECT_LT(reads, 1000) << m.name;
    EXPECT_EQ(messages, m.messages) << m.name;
    EXPECT_TRUE(file->AllTracksEnded()) << m.name;
    // Playing and looping such a file stays bounded as well.
    file->Rewind();
    file->m_bLoop = true;
    EXPECT_LE(Play(*file, 50).size(), static_cast<std::size_t>(50 * m.messages + m.messages)) << m.name;
  }
}

}  // namespace
}  // namespace tarvex
