#include "devices/CWriteFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/WavBytes.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::GetLE;
using test::TempDir;

// A file as this writer lays it out: the fixed 44-byte header, checked field by field.
struct Image {
  int channels = 0;
  std::uint32_t rate = 0;
  int bits = 0;
  Bytes data;
};

Image Parse(const std::string& path) {
  const Bytes f = test::ReadBytes(path);
  Image im;
  if (f.size() < 44) {
    ADD_FAILURE() << path << " holds " << f.size() << " bytes";
    return im;
  }
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
  EXPECT_EQ(GetLE(f, 4, 4), f.size() - 8);
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(GetLE(f, 16, 4), 16u);
  EXPECT_EQ(GetLE(f, 20, 2), 1u);
  im.channels = static_cast<int>(GetLE(f, 22, 2));
  im.rate = GetLE(f, 24, 4);
  im.bits = static_cast<int>(GetLE(f, 34, 2));
  const std::uint32_t align = GetLE(f, 32, 2);
  EXPECT_EQ(align, static_cast<std::uint32_t>(im.channels * im.bits / 8));
  EXPECT_EQ(GetLE(f, 28, 4), align * im.rate);
  EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
  const std::uint32_t n = GetLE(f, 40, 4);
  EXPECT_EQ(f.size(), 44u + n + (n & 1));  // a pad byte follows odd data
  im.data.assign(f.begin() + 44, f.begin() + 44 + std::min<std::size_t>(n, f.size() - 44));
  return im;
}

std::vector<int> Samples16(const Bytes& data) {
  std::vector<int> v;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) v.push_back(static_cast<std::int16_t>(GetLE(data, i, 2)));
  return v;
}

// Value i as a 16-bit sample.
float S16(int i) { return static_cast<float>(i) / 32768.0f; }

// Runs the copy that the GUI thread would run in slices.
void FinishCopy(CWriteFile& w) {
  for (int guard = 0; w.CopyRunning() && guard < 100000; ++guard) w.RearrangeSlice();
  EXPECT_FALSE(w.Rearranging());
}

TEST(CWriteFile, ClipAndSampleCodingAtTheEdges) {
  EXPECT_EQ(CWriteFile::Clip(std::numeric_limits<float>::quiet_NaN()), -1.0f);
  EXPECT_EQ(CWriteFile::Clip(-1.0f), -1.0f);
  EXPECT_EQ(CWriteFile::Clip(0.25f), 0.25f);
  EXPECT_EQ(CWriteFile::Clip(1.0f), 1.0f - 1.0f / 8388608.0f);
  struct Row {
    int bits;
    float x;
    Bytes bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Row rows[] = {
      {24, 1.5f, {0xFF, 0xFF, 0x7F}},  {24, -1.5f, {0x00, 0x00, 0x80}}, {24, 0.5f, {0x00, 0x00, 0x40}},
      {24, nan, {0x00, 0x00, 0x80}},   {16, -0.5f, {0x00, 0xC0}},       {16, 1.0f, {0xFF, 0x7F}},
      {16, -1.0f, {0x00, 0x80}},       {8, 0.0f, {128}},                {8, -1.0f, {0}},
      {8, 1.0f, {255}},                {8, -0.5f, {64}},
  };
  TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.bits) + " bits, " + std::to_string(r.x));
    // A new name each time: an existing file of the same format would wait for a question.
    const std::string path = dir / (std::to_string(&r - rows) + ".wav");
    {
      CWriteFile w(path, 8000, static_cast<std::uint8_t>(r.bits), 1);
      EXPECT_EQ(w.GetStatus(), CWriteFile::kRecording);
      w.WriteFrame(r.x, r.x);
    }
    const Image im = Parse(path);
    EXPECT_EQ(im.bits, r.bits);
    EXPECT_EQ(im.data, r.bytes);
  }
}

// A block of frames is written as the same bytes as frame by frame, for every format, with the
// clip's edges (NaN, infinities, 1 and just below, -1 and beyond, tiny values that truncate
// toward zero) both inside the 16-bit stereo's eight-sample steps and in their tail.
TEST(CWriteFile, ABlockOfFramesWritesTheBytesOfFrameByFrame) {
  const float edges[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         1.0f, 1.0f - 1.0f / 8388608.0f, 1.5f, -1.0f, -1.0f - 1.0f / 8388608.0f,
                         -1.0f / 8388608.0f, -0.75f / 32768.0f, 0.75f / 32768.0f, -0.0f, 0.0f,
                         S16(-12345), S16(32767), S16(-32768), 0.3f};
  std::vector<float> pairs;
  for (int i = 0; i < 37; ++i) {
    pairs.push_back(edges[i % std::size(edges)]);
    pairs.push_back(edges[(3 * i + 5) % std::size(edges)]);
  }
  const int frames = static_cast<int>(pairs.size() / 2);
  TempDir dir;
  for (int bits : {8, 16, 24})
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
      const std::string name = std::to_string(bits) + "-" + std::to_string(channels);
      {
        CWriteFile framed(dir / (name + "-frames.wav"), 8000, static_cast<std::uint8_t>(bits), channels);
        CWriteFile block(dir / (name + "-block.wav"), 8000, static_cast<std::uint8_t>(bits), channels);
        for (int i = 0; i < frames; ++i) framed.WriteFrame(pairs[2 * i], pairs[2 * i + 1]);
        // One frame first: the frames after a fully checked one are those the block runs over.
        block.WriteFrames(pairs.data(), 1);
        block.WriteFrames(pairs.data() + 2, frames - 1);
      }
      const Image framed = Parse(dir / (name + "-frames.wav"));
      const Image block = Parse(dir / (name + "-block.wav"));
      EXPECT_EQ(block.data.size(), static_cast<std::size_t>(frames * channels * bits / 8));
      EXPECT_EQ(block.data, framed.data);
    }
}

TEST(CWriteFile, MonoIsTheMeanAndStereoKeepsItsOrder) {
  TempDir dir;
  {
    CWriteFile mono(dir / "mono.wav", 22050, 16, 1);
    CWriteFile stereo(dir / "stereo.wav", 22050, 16, 2);
    for (int i = 0; i < 5; ++i) {
      mono.WriteFrame(S16(100 * i), S16(-300));
      stereo.WriteFrame(S16(100 * i), S16(-300));
    }
  }
  const Image mono = Parse(dir / "mono.wav");
  EXPECT_EQ(mono.channels, 1);
  EXPECT_EQ(mono.rate, 22050u);
  EXPECT_EQ(Samples16(mono.data), (std::vector<int>{-150, -100, -50, 0, 50}));
  const Image stereo = Parse(dir / "stereo.wav");
  EXPECT_EQ(Samples16(stereo.data), (std::vector<int>{0, -300, 100, -300, 200, -300, 300, -300, 400, -300}));
}

TEST(CWriteFile, OddDataGetsAPadByte) {
  TempDir dir;
  {
    CWriteFile w(dir / "odd.wav", 8000, 8, 1);
    for (int i = 0; i < 3; ++i) w.WriteFrame(0.0f, 0.0f);
  }
  const Bytes f = test::ReadBytes(dir / "odd.wav");
  EXPECT_EQ(f.size(), 48u);
  EXPECT_EQ(GetLE(f, 40, 4), 3u);
  EXPECT_EQ(Parse(dir / "odd.wav").data, (Bytes{128, 128, 128}));
}

// The maximum length, rounded down to whole frames, ends the file (loop off); the same limit
// without a maximum length is the RIFF size limit.
TEST(CWriteFile, MaximumLengthStopsAtWholeFrames) {
  struct Row {
    const char* what;
    std::uint8_t channels;
    float seconds;
    std::uint32_t maxData;
    std::size_t bytes;
  };
  const Row rows[] = {
      {"1 s mono at 8000 Hz", 1, 1.0f, CWriteFile::kMaxRiffData, 16000},
      {"limit inside a stereo frame", 2, 0.1000625f, CWriteFile::kMaxRiffData, 3200},
      {"less than a frame is one frame", 2, 0.00001f, CWriteFile::kMaxRiffData, 4},
      {"RIFF limit without a maximum", 2, 0.0f, 1002, 1000},
      {"RIFF limit below the maximum", 2, 3600.0f, 1002, 1000},
  };
  TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string path = dir / (std::to_string(&r - rows) + ".wav");
    {
      CWriteFile w(path, 8000, 16, r.channels);
      w.SetMaximumLength(r.seconds);
      w.m_MaxDataLength = r.maxData;
      for (int i = 0; i < 20000; ++i) w.WriteFrame(S16(i % 1000), S16(-(i % 1000)));
      EXPECT_EQ(w.GetStatus(), CWriteFile::kEndOfFile);
      EXPECT_FLOAT_EQ(w.GetLengthSeconds(), static_cast<float>(r.bytes) / (8000.0f * 2 * r.channels));
    }
    const Image im = Parse(path);
    EXPECT_EQ(im.data.size(), r.bytes);
    // Mono holds the mean of i and -i; stereo holds i, -i in every frame.
    const std::vector<int> s = Samples16(im.data);
    for (std::size_t i = 0; i < s.size(); ++i) {
      const int k = static_cast<int>(i / 2 % 1000);
      ASSERT_EQ(s[i], r.channels == 1 ? 0 : (i % 2 == 0 ? k : -k)) << i;
    }
  }
}

// Continuous mode: 2.5 s into a 1 s file. Leaving it rearranges it so that the oldest sample
// comes first; the backup keeps the wrapped order.
TEST(CWriteFile, ContinuousModeRearrangesTheWrappedFile) {
  struct Row {
    std::uint8_t channels;
    float seconds;
    int frames;  // frames the file holds
  };
  const Row rows[] = {{1, 1.0f, 8000}, {2, 0.1000625f, 800}};
  for (const Row& r : rows) {
    SCOPED_TRACE(int{r.channels});
    TempDir dir;
    const std::string path = dir / "loop.wav";
    const int written = r.frames * 5 / 2;
    CWriteFile w(path, 8000, 16, r.channels);
    w.SetMaximumLength(r.seconds);
    w.m_bLoop = true;
    for (int i = 0; i < written; ++i) w.WriteFrame(S16(i), r.channels == 1 ? S16(i) : S16(-i));
    EXPECT_EQ(w.GetStatus(), CWriteFile::kRecording);
    EXPECT_EQ(w.DataLength(), static_cast<std::uint32_t>(r.frames * 2 * r.channels));
    // Choosing no file leaves this one: it is rearranged first, then the switch follows.
    w.Open("", 8000, 16, r.channels);
    EXPECT_TRUE(w.CopyRunning());
    EXPECT_EQ(w.GetStatus(), CWriteFile::kRearranging);
    FinishCopy(w);
    w.WriteFrame(0.5f, 0.5f);
    EXPECT_EQ(w.GetStatus(), CWriteFile::kOff);

    std::vector<int> ordered, wrapped;
    const int oldest = written - r.frames;        // the first frame still held
    const int wrapAt = (written / r.frames) * r.frames;  // the first frame after the last wrap
    for (int i = oldest; i < written; ++i) ordered.push_back(i);
    for (int i = wrapAt; i < written; ++i) wrapped.push_back(i);
    for (int i = oldest; i < wrapAt; ++i) wrapped.push_back(i);
    auto frames = [&](const std::vector<int>& idx) {
      std::vector<int> s;
      for (int i : idx) {
        s.push_back(i);
        if (r.channels == 2) s.push_back(-i);
      }
      return s;
    };
    EXPECT_EQ(Samples16(Parse(path).data), frames(ordered));
    EXPECT_EQ(Samples16(Parse(dir / "loop_bak.wav").data), frames(wrapped));
  }
}

TEST(CWriteFile, BackupNamesStayInTheFilesFolder) {
  struct Row {
    const char* name;
    const char* backup;
  } rows[] = {
      {"/r/take.wav", "/r/take_bak.wav"},
      {"/r/dir.wav/take.wav", "/r/dir.wav/take_bak.wav"},
      {"/r/dir.wav/take", "/r/dir.wav/take_bak.wav"},
      {"/r/take.WAV", "/r/take_bak.wav"},
      {"/r/a.wav.wav", "/r/a.wav_bak.wav"},
      {"take.wav", "take_bak.wav"},
  };
  for (const Row& r : rows) EXPECT_EQ(CWriteFile::MakeBackupName(r.name), r.backup) << r.name;

  // A wrapped file inside a folder whose name holds ".wav": the file beside the folder survives.
  TempDir dir;
  std::filesystem::create_directory(dir / "dir.wav");
  test::WriteBytes(dir / "dir_bak.wav", Bytes{1, 2, 3});
  {
    CWriteFile w(dir / "dir.wav/take", 8000, 16, 1);
    w.SetMaximumLength(1.0f / 64);  // 125 frames
    w.m_bLoop = true;
    for (int i = 0; i < 200; ++i) w.WriteFrame(S16(i), S16(i));
    w.Open("", 8000, 16, 1);
    FinishCopy(w);
  }
  EXPECT_EQ(test::ReadBytes(dir / "dir_bak.wav"), (Bytes{1, 2, 3}));
  EXPECT_TRUE(std::filesystem::exists(dir / "dir.wav/take_bak.wav"));
  EXPECT_EQ(Samples16(Parse(dir / "dir.wav/take").data).front(), 75);
}

// An existing file of the same format waits for the answer; the writer then erases it or copies
// its content first and records after it.
TEST(CWriteFile, ExistingFileIsErasedOrAppendedToOnTheAnswer) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "erase");
    TempDir dir;
    const std::string other = dir / "other.wav";
    {
      CWriteFile old(other, 8000, 16, 2);
      for (int i = 0; i < 10000; ++i) old.WriteFrame(S16(i), S16(-i));
    }
    const Bytes before = test::ReadBytes(other);
    CWriteFile w(dir / "first.wav", 8000, 16, 2);
    w.WriteFrame(S16(1), S16(1));
    w.Open(other, 8000, 16, 2);
    EXPECT_TRUE(w.CanAppend());
    w.WriteFrame(S16(2), S16(2));  // still into the first file
    EXPECT_EQ(test::ReadBytes(other), before);
    EXPECT_TRUE(w.SetAppend(append));
    EXPECT_FALSE(w.CanAppend());
    w.WriteFrame(S16(20000), S16(20000));  // starts the new file; dropped while it is copied
    if (append) {
      EXPECT_EQ(w.GetStatus(), CWriteFile::kBackingUp);
      EXPECT_FLOAT_EQ(w.GetLengthSeconds(), 10000.0f / 8000.0f);
      FinishCopy(w);
      EXPECT_EQ(w.GetStatus(), CWriteFile::kRecording);
    }
    for (int i = 0; i < 3; ++i) w.WriteFrame(S16(30000 + i), S16(30000 + i));
    EXPECT_EQ(Samples16(Parse(dir / "first.wav").data), (std::vector<int>{1, 1, 2, 2}));
    w.Open("", 8000, 16, 2);
    std::vector<int> expected;
    if (append) {
      for (int i = 0; i < 10000; ++i) expected.insert(expected.end(), {i, -i});
      EXPECT_EQ(test::ReadBytes(dir / "other_bak.wav"), before);  // the old file, moved aside
    } else {
      expected.insert(expected.end(), {20000, 20000});
    }
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {30000 + i, 30000 + i});
    EXPECT_EQ(Samples16(Parse(other).data), expected);
  }
}

// A file chosen again (a step back and forward over the choice, undo and redo) is not asked
// about a second time and loses nothing: recording goes on after what it holds. Rows: whether
// the file existed at its first choice (then asked once, answered erase), and the steps after.
TEST(CWriteFile, AFileChosenAgainKeepsWhatItHoldsWithoutASecondQuestion) {
  struct Case {
    const char* name;
    bool existed;
    std::vector<const char*> between;  // names chosen between the two choices of the file
  };
  const Case cases[] = {
      {"new file, back over its choice and forward", false, {""}},
      {"new file, another file, then back", false, {"other.wav"}},
      {"existing file erased, back and forward", true, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir / "take.wav";
    if (c.existed) {
      CWriteFile old(file, 8000, 16, 2);
      old.WriteFrame(S16(-7), S16(-7));
    }
    CWriteFile w("", 8000, 16, 2);
    w.Open(file, 8000, 16, 2);
    EXPECT_EQ(w.CanAppend(), c.existed) << "the first choice of an existing file asks";
    if (c.existed) w.SetAppend(false);
    for (int i = 1; i <= 3; ++i) w.WriteFrame(S16(i), S16(i));
    for (const char* name : c.between) w.Open(*name != '\0' ? std::string(dir / name) : std::string(), 8000, 16, 2);
    w.Open(file, 8000, 16, 2);
    EXPECT_FALSE(w.CanAppend()) << "the file was asked about again";
    FinishCopy(w);
    w.WriteFrame(S16(4), S16(4));
    w.Open("", 8000, 16, 2);
    EXPECT_EQ(Samples16(Parse(file).data), (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4}));
  }
}

// An existing stereo file whose data chunk ends inside a frame, with another chunk after it: the
// copy before appending takes its whole frames only, never the bytes of the chunk that follows.
TEST(CWriteFile, AppendCopiesWholeFramesOfTheOldDataOnly) {
  TempDir dir;
  const std::string other = dir / "other.wav";
  Bytes data, junk;
  for (int v : {1, 2, 3, 4, 5}) test::PutLE(data, static_cast<std::uint16_t>(v), 2);
  for (int v : {777, 888, 999, 111}) test::PutLE(junk, static_cast<std::uint16_t>(v), 2);
  test::WriteBytes(other, test::Riff({{"fmt ", test::PcmFmt(2, 8000, 16)}, {"data", data}, {"junk", junk}}));
  CWriteFile w("", 8000, 16, 2);
  w.Open(other, 8000, 16, 2);
  ASSERT_TRUE(w.CanAppend());
  EXPECT_TRUE(w.SetAppend(true));
  w.WriteFrame(0.5f, 0.5f);  // starts the copy
  FinishCopy(w);
  w.WriteFrame(S16(100), S16(-100));
  w.Open("", 8000, 16, 2);
  EXPECT_EQ(Samples16(Parse(other).data), (std::vector<int>{1, 2, 3, 4, 100, -100}));
}

TEST(CWriteFile, AppendAfterAWrappedFileRearrangesItFirst) {
  TempDir dir;
  const std::string other = dir / "other.wav";
  {
    CWriteFile old(other, 8000, 16, 1);
    for (int i = 0; i < 5; ++i) old.WriteFrame(S16(-i), S16(-i));
  }
  CWriteFile w(dir / "loop.wav", 8000, 16, 1);
  w.SetMaximumLength(0.001f);  // 8 frames
  w.m_bLoop = true;
  for (int i = 0; i < 12; ++i) w.WriteFrame(S16(i), S16(i));
  w.Open(other, 8000, 16, 1);
  ASSERT_TRUE(w.CanAppend());
  EXPECT_FALSE(w.SetAppend(true));  // the wrapped file comes first
  w.WriteFrame(0.5f, 0.5f);
  EXPECT_EQ(w.GetStatus(), CWriteFile::kRearranging);
  FinishCopy(w);
  w.WriteFrame(0.5f, 0.5f);
  EXPECT_EQ(w.GetStatus(), CWriteFile::kBackingUp);
  FinishCopy(w);
  w.WriteFrame(S16(100), S16(100));
  w.Open("", 8000, 16, 1);
  EXPECT_EQ(Samples16(Parse(dir / "loop.wav").data), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(Samples16(Parse(other).data), (std::vector<int>{0, -1, -2, -3, -4, 100}));
}

// Choosing another file while a copy runs on the GUI thread leaves the copy alone: the new file
// starts at the first frame after it.
TEST(CWriteFile, ChoosingAFileDuringACopyWaitsForIt) {
  TempDir dir;
  const std::string other = dir / "other.wav";
  {
    CWriteFile old(other, 8000, 16, 1);
    for (int i = 0; i < 20000; ++i) old.WriteFrame(S16(i % 1000), S16(i % 1000));
  }
  CWriteFile w(dir / "first.wav", 8000, 16, 1);
  w.Open(other, 8000, 16, 1);
  w.SetAppend(true);
  w.WriteFrame(0.0f, 0.0f);
  ASSERT_TRUE(w.CopyRunning());
  w.Open(dir / "third.wav", 8000, 16, 1);
  w.WriteFrame(S16(7), S16(7));  // dropped while the copy runs
  FinishCopy(w);
  w.WriteFrame(S16(9), S16(9));  // starts the third file
  w.Open("", 8000, 16, 1);
  const std::vector<int> copied = Samples16(Parse(other).data);
  ASSERT_EQ(copied.size(), 20000u);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(copied[i], i % 1000) << i;
  EXPECT_EQ(Samples16(Parse(dir / "third.wav").data), (std::vector<int>{9}));
}

TEST(CWriteFile, OtherFormatsPauseAndNoName) {
  TempDir dir;
  const std::string other = dir / "eight.wav";
  {
    CWriteFile old(other, 8000, 8, 2);
    old.WriteFrame(0.5f, 0.5f);
  }
  // Another bit depth cannot be continued: it stays as it is until the replace question is
  // answered yes, and is then overwritten.
  CWriteFile w(dir / "a.wav", 8000, 16, 2);
  w.Open(other, 8000, 16, 2);
  EXPECT_FALSE(w.CanAppend());
  EXPECT_TRUE(w.AsksReplace());
  EXPECT_STREQ(w.ReplaceName(), other.c_str());
  EXPECT_EQ(Parse(other).bits, 8);
  w.SetReplace(true);
  EXPECT_FALSE(w.AsksReplace());
  w.SetPaused(true);
  EXPECT_EQ(w.GetStatus(), CWriteFile::kHold);
  w.WriteFrame(S16(5), S16(5));
  w.SetPaused(false);
  EXPECT_EQ(w.GetStatus(), CWriteFile::kRecording);
  w.WriteFrame(S16(6), S16(7));
  EXPECT_FLOAT_EQ(w.GetPositionSeconds(), 1.0f / 8000.0f);
  w.Open("", 8000, 16, 2);
  EXPECT_EQ(w.GetStatus(), CWriteFile::kOff);
  EXPECT_EQ(w.GetPositionSeconds(), -1.0f);
  EXPECT_EQ(w.GetLengthSeconds(), -1.0f);
  const Image im = Parse(other);
  EXPECT_EQ(im.bits, 16);
  EXPECT_EQ(Samples16(im.data), (std::vector<int>{6, 7}));

  // No name: nothing is written, nothing created.
  CWriteFile none("", 8000, 16, 2);
  EXPECT_EQ(none.GetStatus(), CWriteFile::kOff);
  none.WriteFrame(0.5f, 0.5f);
  EXPECT_FALSE(none.IsOpen());
  // A format no reader accepts is not created.
  CWriteFile bad(dir / "bad.wav", 8000, 32, 2);
  bad.WriteFrame(0.5f, 0.5f);
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.wav"));
}

// The opener's look at a name to be written makes the file it is asked for where nothing lies, in
// the request's format and at its rate (0 while the rate is not known: a chart opening), and
// makes nothing for a look only or a format no reader accepts.
TEST(CWriteFile, TheOpenersLookMakesTheRequestedFile) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint8_t bits;
    std::uint8_t channels;
    bool lookOnly;  // asked with key 0
    bool made;
  };
  const Case cases[] = {
      {"8-bit mono, rate not known", 0, 8, 1, false, true},
      {"24-bit stereo at its rate", 44100, 24, 2, false, true},
      {"16-bit stereo, rate not known", 0, 16, 2, false, true},
      {"look only", 8000, 16, 2, true, false},
      {"no reader takes 12 bits", 8000, 12, 2, false, false},
      {"three channels", 0, 16, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "new.wav";
    const int key = c.lookOnly ? 0 : CWriteFile::WriteKey(c.rate, c.bits, c.channels);
    std::unique_ptr<CPrepared> prepared = CWriteFile::ProbePrepared(path.c_str(), key);
    auto& probe = static_cast<CPreparedProbe&>(*prepared);
    EXPECT_FALSE(probe.m_bExists);
    EXPECT_EQ(probe.m_bCreated, c.made);
    EXPECT_EQ(std::filesystem::exists(path), c.made);
    if (!c.made) continue;
    EXPECT_EQ(probe.m_File.m_Format.nSamplesPerSec, c.rate);
    EXPECT_EQ(probe.m_File.m_Format.wBitsPerSample, c.bits);
    EXPECT_EQ(probe.m_File.m_Format.nChannels, c.channels);
  }
}

// Frames cost no allocation, across buffer flushes and wraps.
TEST(CWriteFile, WritingFramesAllocatesNothing) {
  TempDir dir;
  CWriteFile w(dir / "rt.wav", 44100, 24, 2);
  w.SetMaximumLength(0.5f);
  w.m_bLoop = true;
  test::AllocationCounter c;
  for (int i = 0; i < 60000; ++i) w.WriteFrame(0.25f, -0.25f);
  EXPECT_EQ(c.Count(), 0u);
  EXPECT_EQ(w.DataLength(), 22050u * 6);
  w.m_bLoop = false;  // no rearrangement at the end: no GUI thread runs it here
}

}  // namespace
}  // namespace tarvex
