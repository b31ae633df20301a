#include "devices/CReadFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/WavBytes.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::FmtBody;
using test::PcmFmt;
using test::Riff;
using test::TempDir;

const std::string kNotFound = "MMIOERR_CHUNKNOTFOUND \nFile is invalid or corrupted.";

Bytes Samples16(const std::vector<int>& values) {
  Bytes b;
  for (int v : values) test::PutLE(b, static_cast<std::uint16_t>(v), 2);
  return b;
}

std::string Make(const TempDir& dir, const Bytes& bytes, const std::string& name = "f.wav") {
  const std::string path = dir / name;
  test::WriteBytes(path, bytes);
  return path;
}

// What Open and then ValidateFormat say of a file; both texts joined as the owner shows them.
struct Verdict {
  std::string open;
  std::string validate;
};

Verdict Judge(const std::string& path) {
  CReadFile r;
  Verdict v{r.Open(path), ""};
  if (v.open.empty()) v.validate = r.ValidateFormat();
  // A file that is refused is never read as samples.
  if (!v.open.empty() || !v.validate.empty()) {
    const std::uint32_t before = r.Position();
    for (int i = 0; i < 4; ++i) {
      const float* frame = r.ReadFrame();
      EXPECT_EQ(frame[0], 0.0f);
      EXPECT_EQ(frame[1], 0.0f);
    }
    EXPECT_EQ(r.Position(), before);
  }
  return v;
}

TEST(CReadFile, MalformedFilesAreRefusedWithTheirTexts) {
  const Bytes data = Samples16({1, 2, 3, 4});
  const Bytes fmt = PcmFmt(2, 44100, 16);
  struct Row {
    const char* what;
    Bytes file;
    std::string open;
    std::string validate;
  };
  const std::string badBits = "\nFile format must be either 8, 16 or 24 bits.";
  const Row rows[] = {
      {"not a RIFF file", Bytes(100, 'x'), "Error accessing Wav chunk.\n" + kNotFound, ""},
      {"empty file", Bytes{}, "Error accessing Wav chunk.\n" + kNotFound, ""},
      {"RIFF of another form", Riff({{"fmt ", fmt}, {"data", data}}, std::nullopt, "AVI "),
       "Error accessing Wav chunk.\n" + kNotFound, ""},
      {"data before fmt", Riff({{"data", data}, {"fmt ", fmt}}), "Cannot access data chunk. \n" + kNotFound, ""},
      {"no fmt", Riff({{"data", data}}), "Cannot access fmt  chunk. \n" + kNotFound, ""},
      {"short fmt", Riff({{"fmt ", Bytes(fmt.begin(), fmt.begin() + 14)}, {"data", data}}), "Cannot read format. ", ""},
      {"fmt claims past the end", Riff({{"fmt ", fmt, 0xFFFFFF00u}, {"data", data}}),
       "Cannot access data chunk. \n" + kNotFound, ""},
      {"skipped chunk claims past the end", Riff({{"fmt ", fmt}, {"LIST", Bytes(4), 0x80000000u}, {"data", data}}),
       "Cannot access data chunk. \n" + kNotFound, ""},
      {"RIFF ends before data", Riff({{"fmt ", fmt}, {"data", data}}, 28u), "Cannot access data chunk. \n" + kNotFound, ""},
      {"floating point", Riff({{"fmt ", FmtBody(3, 2, 44100, 352800, 8, 32)}, {"data", data}}), "",
       "File does not have PCM format."},
      {"extensible", Riff({{"fmt ", FmtBody(0xFFFE, 2, 44100, 264600, 6, 24)}, {"data", data}}), "",
       "File does not have PCM format."},
      {"3 channels of 32 bits", Riff({{"fmt ", FmtBody(1, 3, 8000, 96000, 12, 32)}, {"data", data}}), "",
       badBits + "\nFile format must be either one channel or 2 channels."},
      {"0 channels", Riff({{"fmt ", FmtBody(1, 0, 8000, 16000, 2, 16)}, {"data", data}}), "",
       "\nNumber of channels cannot be zero."},
      {"rate 0", Riff({{"fmt ", FmtBody(1, 1, 0, 16000, 2, 16)}, {"data", data}}), "",
       "\nSample rate of file cannot be zero."},
      {"rate above 100000", Riff({{"fmt ", PcmFmt(1, 100001, 16)}, {"data", data}}), "",
       "\nSample rate of file cannot be greater than 100000."},
      {"huge rate", Riff({{"fmt ", FmtBody(1, 2, 0xFFFFFFFFu, 0xFFFFFFFFu, 4, 16)}, {"data", data}}), "",
       "Number of bits cannot be zero.\nSample rate of file cannot be greater than 100000."},
      {"byte rate 0", Riff({{"fmt ", FmtBody(1, 2, 44100, 0, 4, 16)}, {"data", data}}), "",
       "Number of bits cannot be zero."},
      {"huge byte rate", Riff({{"fmt ", FmtBody(1, 1, 1, 0xFFFFFFFFu, 2, 16)}, {"data", data}}), "", badBits},
      // 8194 bytes per sample is 65552 bits, which would wrap to 16 in the 16-bit field.
      {"byte rate wrapping the bits field", Riff({{"fmt ", FmtBody(1, 1, 1, 8194, 2, 16)}, {"data", data}}), "",
       badBits},
      {"block align 0", Riff({{"fmt ", FmtBody(1, 2, 44100, 176400, 0, 16)}, {"data", data}}), "", badBits},
      // A byte rate that names 3 bytes a sample over blocks of 2 bytes a sample: read by the byte
      // rate, the samples would run out of step with the blocks.
      {"byte rate of 24 bits with a block of 4", Riff({{"fmt ", FmtBody(1, 2, 44100, 264600, 4, 16)}, {"data", data}}),
       "", badBits},
      // 12-bit samples in 16-bit containers whose byte rate counts 1.5 bytes a sample (8 bits read).
      {"12 bits at 1.5 bytes a sample", Riff({{"fmt ", FmtBody(1, 2, 44100, 132300, 4, 12)}, {"data", data}}), "",
       badBits},
      {"mono 8 bits with a block of 2", Riff({{"fmt ", FmtBody(1, 1, 8000, 8000, 2, 8)}, {"data", data}}), "",
       badBits},
      {"every problem at once", Riff({{"fmt ", FmtBody(1, 0, 0, 0, 0, 0)}, {"data", data}}), "",
       "Number of bits cannot be zero.\nNumber of channels cannot be zero.\nSample rate of file cannot be zero."},
  };
  TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Verdict v = Judge(Make(dir, r.file));
    EXPECT_EQ(v.open, r.open);
    EXPECT_EQ(v.validate, r.validate);
  }
}

TEST(CReadFile, OpenFailuresAndNames) {
  TempDir dir;
  CReadFile r;
  EXPECT_EQ(r.Open(""), "");
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.CFile::Open(), "No file selected.");
  EXPECT_EQ(r.Open(dir / "missing.wav"), "Cannot open file.\n257");
  EXPECT_EQ(r.Open(dir / "nofolder/x.wav"),
            "Cannot open file.\nMMIOERR_PATHNOTFOUND \nThe directory specification is incorrect.");
  EXPECT_EQ(r.Open(dir.Path()), "Cannot open file.\nMMIOERR_ACCESSDENIED \nThe file is protected and cannot be opened.");
  EXPECT_EQ(r.Open(std::string(300, 'a')), "File name is too long.");
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.m_Format.nSamplesPerSec, 0u);
  EXPECT_EQ(r.ReadSample(), 0.0f);
  EXPECT_EQ(CFile::MmioErrorText(0), "");
  EXPECT_EQ(CFile::MmioErrorText(MMIOERR_CANNOTOPEN), "259");
}

// The longest text (more than 150 characters) arrives whole.
TEST(CReadFile, RunningOutOfFileHandlesGivesTheWholeText) {
  TempDir dir;
  const std::string path = Make(dir, Riff({{"fmt ", PcmFmt(1, 8000, 16)}, {"data", Samples16({1})}}));
  // One whole open first, so that nothing the reader does for the first time (nor a sanitizer's
  // first look at its types) needs a file handle of its own later.
  CReadFile r;
  ASSERT_EQ(r.Open(path), "");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 3;  // standard input, output and error hold them all
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const std::string text = r.Open(path);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(text,
            "Cannot open file.\nMMIOERR_TOOMANYOPENFILES \nThe number of files simultaneously open is at a "
            "maximum level. The system has run out of available file handles.");
  EXPECT_GT(text.size(), 150u);
}

// A file refused before its RIFF chunk was entered is closed again: a thousand refusals leave no
// file handle behind.
TEST(CReadFile, RefusedFilesLeaveNoHandleOpen) {
  TempDir dir;
  const std::string path = Make(dir, Bytes(64, 'x'));
  CReadFile r;
  const std::string refused = "Error accessing Wav chunk.\n" + kNotFound;
  ASSERT_EQ(r.Open(path), refused);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  int same = 0;
  for (int i = 0; i < 1000; ++i) same += r.Open(path) == refused;
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(same, 1000);
}

TEST(CReadFile, BitDepthFollowsTheAverageByteRate) {
  TempDir dir;
  const Bytes data = Samples16({0x1234, 0x5678, 0x1234, 0x5678, 0x1234, 0x5678});
  CReadFile r;
  ASSERT_EQ(r.Open(Make(dir, Riff({{"fmt ", FmtBody(1, 2, 44100, 176400, 4, 16)}, {"data", data}}))), "");
  EXPECT_EQ(r.m_Format.wBitsPerSample, 16);
  // The bits field says 16, the byte rate and the block 3 bytes a sample.
  ASSERT_EQ(r.Open(Make(dir, Riff({{"fmt ", FmtBody(1, 2, 44100, 264600, 6, 16)}, {"data", data}}))), "");
  EXPECT_EQ(r.m_Format.wBitsPerSample, 24);
  EXPECT_EQ(r.ValidateFormat(), "");
  // Read as 24 bits: bytes 34 12 78 are one sample.
  EXPECT_EQ(r.ReadSample(), static_cast<float>(0x781234) / 8388608.0f);
}

// The bits field is not used: 12-bit samples in 2-byte containers and 20-bit samples in 3-byte
// containers, as such files are written, play as the 16- and 24-bit values of their containers
// (the unused low bits are 0).
TEST(CReadFile, TwelveAndTwentyBitFilesPlayFromTheirContainers) {
  struct Row {
    const char* what;
    std::uint16_t channels, container, bits;
    std::uint32_t rate;
    std::vector<std::int32_t> samples;  // container values, left-justified
  };
  const Row rows[] = {
      {"12-bit stereo", 2, 2, 12, 44100, {0x7FF0, -0x8000, 0x0010, -0x0010, 0x1230, -0x1230}},
      {"12-bit mono", 1, 2, 12, 8000, {0x0010, 0x7FF0, -0x8000}},
      {"20-bit stereo", 2, 3, 20, 96000, {0x7FFFF0, -0x800000, 0x000010, -0x000010}},
      {"20-bit mono at 88200 Hz", 1, 3, 20, 88200, {0x123450, -0x123450, 0x000010}},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes data;
    for (std::int32_t v : row.samples) test::PutLE(data, static_cast<std::uint32_t>(v), row.container);
    const auto align = static_cast<std::uint16_t>(row.channels * row.container);
    const Bytes fmt = FmtBody(1, row.channels, row.rate, align * row.rate, align, row.bits);
    CReadFile r;
    ASSERT_EQ(r.Open(Make(dir, Riff({{"fmt ", fmt}, {"data", data}}))), "");
    ASSERT_EQ(r.ValidateFormat(), "");
    EXPECT_EQ(r.m_Format.wBitsPerSample, 8 * row.container);
    EXPECT_EQ(r.m_Format.nSamplesPerSec, row.rate);
    const double scale = row.container == 2 ? 32768.0 : 8388608.0;
    std::vector<float> got;
    const std::size_t frames = row.samples.size() / row.channels;
    for (std::size_t i = 0; i < frames; ++i) {
      const float* frame = r.ReadFrame();
      got.push_back(frame[0]);
      if (row.channels == 2) got.push_back(frame[1]);
    }
    std::vector<float> expected;
    for (std::int32_t v : row.samples) expected.push_back(static_cast<float>(v / scale));
    EXPECT_EQ(got, expected);
  }
}

TEST(CReadFile, DecodesEveryDepthToNominalRange) {
  struct Row {
    int bits;
    Bytes sampleBytes;
    std::vector<float> expected;
  };
  const Row rows[] = {
      {8, {0, 128, 255, 1}, {-1.0f, 0.0f, 127.0f / 128.0f, -127.0f / 128.0f}},
      {16, Samples16({-32768, 0, 32767, -1}), {-1.0f, 0.0f, 32767.0f / 32768.0f, -1.0f / 32768.0f}},
      {24, {0, 0, 0x80, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0xFF, 0xFF, 0xFF},
       {-1.0f, 8388607.0f / 8388608.0f, 1.0f / 8388608.0f, -1.0f / 8388608.0f}},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bits);
    // The sample is followed by one more, so that none of the four is the last of the data.
    Bytes data = row.sampleBytes;
    data.insert(data.end(), row.bits / 8, 0);
    CReadFile r;
    ASSERT_EQ(r.Open(Make(dir, Riff({{"fmt ", PcmFmt(1, 8000, row.bits)}, {"data", data}}))), "");
    for (float e : row.expected) {
      const float* frame = r.ReadFrame();
      EXPECT_EQ(frame[0], e);
      EXPECT_EQ(frame[1], e);  // mono: both channels
    }
    EXPECT_EQ(r.Position(), 4u * row.bits / 8);
  }
}

TEST(CReadFile, EndLoopPauseAndSeek) {
  TempDir dir;
  const std::string path = Make(dir, Riff({{"fmt ", PcmFmt(2, 8000, 16)}, {"data", Samples16({100, 200, 300, 400})}}));
  CReadFile r;
  ASSERT_EQ(r.Open(path), "");
  float pair[2];
  r.ReadFrame(pair);
  EXPECT_EQ(pair[0], 100 / 32768.0f);
  EXPECT_EQ(pair[1], 200 / 32768.0f);
  r.SetPaused(true);
  EXPECT_EQ(r.ReadFrame()[0], 0.0f);
  EXPECT_EQ(r.Position(), 4u);
  r.SetPaused(false);
  // The sample that reaches the end is returned; every later one is 0.0.
  r.ReadFrame(pair);
  EXPECT_EQ(pair[0], 300 / 32768.0f);
  EXPECT_EQ(pair[1], 400 / 32768.0f);
  EXPECT_EQ(r.Position(), 8u);
  EXPECT_EQ(r.ReadFrame()[0], 0.0f);
  EXPECT_EQ(r.Position(), 8u);
  // Seek to 0 refills: the next sample is the first of the data.
  EXPECT_EQ(r.Seek(0), "");
  EXPECT_EQ(r.ReadSample(), 100 / 32768.0f);
  // With loop the data continues with its first sample without a gap.
  r.m_bLoop = true;
  std::vector<float> got;
  for (int i = 0; i < 7; ++i) got.push_back(r.ReadSample() * 32768.0f);
  EXPECT_EQ(got, (std::vector<float>{200, 300, 400, 100, 200, 300, 400}));
}

TEST(CReadFile, DataChunkLongerThanTheFileEndsWhereTheFileEnds) {
  TempDir dir;
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop);
    CReadFile r;
    ASSERT_EQ(r.Open(Make(dir, Riff({{"fmt ", PcmFmt(1, 8000, 16)}, {"data", Samples16({7, 8, 9}), 1000000u}}))), "");
    r.m_bLoop = loop;
    std::vector<float> got;
    for (int i = 0; i < 5; ++i) got.push_back(r.ReadSample() * 32768.0f);
    const std::vector<float> expected = loop ? std::vector<float>{7, 8, 9, 7, 8} : std::vector<float>{7, 8, 9, 0, 0};
    EXPECT_EQ(got, expected);
  }
  // A 16-bit data chunk that ends inside a sample: the half sample is never read.
  CReadFile r;
  Bytes odd = Samples16({5});
  odd.push_back(0x40);
  ASSERT_EQ(r.Open(Make(dir, Riff({{"fmt ", PcmFmt(1, 8000, 16)}, {"data", odd}}))), "");
  EXPECT_EQ(r.ReadSample(), 5 / 32768.0f);  // the last whole sample reaches the end
  EXPECT_EQ(r.ReadSample(), 0.0f);
}

// Stereo data that ends inside a frame (a data chunk of 2.5 frames before another chunk, or a
// file cut off in the middle of a frame): the half frame is never played, so the loop starts
// again on a left sample and the channels never swap.
TEST(CReadFile, StereoDataEndingInsideAFrameEndsAndLoopsOnWholeFrames) {
  struct Row {
    const char* what;
    Bytes file;
  };
  const Bytes fmt = PcmFmt(2, 8000, 16);
  const Row rows[] = {
      {"half a frame before another chunk",
       Riff({{"fmt ", fmt}, {"data", Samples16({1, 2, 3, 4, 5})}, {"junk", Samples16({9, 9})}})},
      {"file cut inside a frame", Riff({{"fmt ", fmt}, {"data", Samples16({1, 2, 3, 4, 5}), 400u}})},
  };
  TempDir dir;
  for (const Row& r : rows) {
    for (const bool loop : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (loop ? ", loop" : ""));
      CReadFile reader;
      ASSERT_EQ(reader.Open(Make(dir, r.file)), "");
      reader.m_bLoop = loop;
      std::vector<float> got;
      for (int i = 0; i < 5; ++i) {
        const float* frame = reader.ReadFrame();
        got.insert(got.end(), {frame[0] * 32768.0f, frame[1] * 32768.0f});
      }
      // Without loop the sample that reaches the end is returned, and nothing after it.
      const std::vector<float> expected =
          loop ? std::vector<float>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2}
               : std::vector<float>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0};
      EXPECT_EQ(got, expected);
    }
  }
}

// Reading frames allocates nothing, across buffer refills and loop rewinds.
TEST(CReadFile, ReadingFramesAllocatesNothing) {
  TempDir dir;
  std::vector<int> values(20011);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i % 30000);
  CReadFile r;
  ASSERT_EQ(r.Open(Make(dir, Riff({{"fmt ", PcmFmt(1, 8000, 16)}, {"data", Samples16(values)}}))), "");
  r.m_bLoop = true;
  test::AllocationCounter c;
  float sum = 0.0f;
  bool ok = true;
  for (std::size_t i = 0; i < 3 * values.size(); ++i) {
    const float v = r.ReadFrame()[0];
    ok = ok && v == static_cast<float>(values[i % values.size()]) / 32768.0f;
    sum += v;
  }
  EXPECT_EQ(c.Count(), 0u);
  EXPECT_TRUE(ok);
  EXPECT_GT(sum, 0.0f);
}

// Frames are read whole where they lie inside the data and the buffer, and sample by sample near
// the end, a refill or a rewind; both ways must give what reading every sample alone gives. Each
// file has data long enough for several buffer refills, starts at an odd offset (a pad byte
// after a short chunk) and some end on part of a frame.
TEST(CReadFile, FramesReadWholeMatchSampleBySampleReading) {
  struct Row {
    int channels, bits;
    std::size_t dataBytes;
  };
  const Row rows[] = {{2, 16, 40000}, {2, 16, 40001}, {1, 16, 39999}, {2, 24, 40003},
                      {1, 24, 40000}, {2, 8, 40001},  {1, 8, 40000}};
  TempDir dir;
  for (const Row& r : rows) {
    for (const bool loop : {false, true}) {
      SCOPED_TRACE(std::to_string(r.channels) + " channels, " + std::to_string(r.bits) + " bits, " +
                   std::to_string(r.dataBytes) + " bytes" + (loop ? ", loop" : ""));
      Bytes data(r.dataBytes);
      std::uint32_t x = 12345;
      for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
      const std::string path = Make(dir, Riff({{"fmt ", PcmFmt(static_cast<std::uint16_t>(r.channels), 8000,
                                                              static_cast<std::uint16_t>(r.bits))},
                                               {"odd ", Bytes(3, 7)},
                                               {"data", data}}));
      CReadFile whole, single;
      for (CReadFile* reader : {&whole, &single}) {
        ASSERT_EQ(reader->Open(path), "");
        ASSERT_EQ(reader->ValidateFormat(), "");
        reader->m_bLoop = loop;
      }
      const std::size_t frames = 3 * r.dataBytes / static_cast<std::size_t>(r.channels * r.bits / 8);
      for (std::size_t i = 0; i < frames; ++i) {
        const float left = single.ReadSample();
        const float right = r.channels == 1 ? left : single.ReadSample();
        const float* frame = whole.ReadFrame();
        ASSERT_EQ(frame[0], left) << "frame " << i;
        ASSERT_EQ(frame[1], right) << "frame " << i;
        ASSERT_EQ(whole.Position(), single.Position()) << "frame " << i;
      }
    }
  }
}

}  // namespace
}  // namespace tarvex
