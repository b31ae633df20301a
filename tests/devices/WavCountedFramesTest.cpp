// The WAV reader and writer move the frames that follow a fully checked one straight through the
// buffer. Whatever happens in the middle of such a run - a seek, a pause, a new file, a shorter
// maximum length - the frames read and written are those of the checked path.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/CReadFile.h"
#include "devices/CWriteFile.h"
#include "support/WavBytes.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::GetLE;
using test::TempDir;

float Sample16(int i) { return static_cast<float>(i) / 32768.0f; }

std::vector<int> Data16(const std::string& path) {
  const Bytes f = test::ReadBytes(path);
  std::vector<int> v;
  for (std::size_t i = 44; i + 1 < f.size(); i += 2) v.push_back(static_cast<std::int16_t>(GetLE(f, i, 2)));
  return v;
}

// A 16-bit stereo file whose frame i holds i and -i.
std::string RampFile(const TempDir& dir, int frames) {
  Bytes data;
  for (int i = 0; i < frames; ++i) {
    test::PutLE(data, static_cast<std::uint16_t>(i), 2);
    test::PutLE(data, static_cast<std::uint16_t>(-i), 2);
  }
  const std::string path = dir / "ramp.wav";
  test::WriteBytes(path, test::Riff({{"fmt ", test::PcmFmt(2, 8000, 16)}, {"data", data}}));
  return path;
}

TEST(WavCountedFrames, TheReaderFollowsASeekAndAPauseInsideTheRun) {
  TempDir dir;
  const std::string path = RampFile(dir, 20000);
  CReadFile r;
  ASSERT_EQ(r.Open(path), "");
  auto left = [&] { return static_cast<int>(r.ReadFrame()[0] * 32768.0f); };
  for (int i = 0; i < 100; ++i) ASSERT_EQ(left(), i);
  r.Seek(4 * 5000);  // inside the buffer's run of counted frames, and far outside it
  for (int i = 5000; i < 5100; ++i) ASSERT_EQ(left(), i);
  r.Seek(4 * 5050);
  EXPECT_EQ(left(), 5050);
  r.SetPaused(true);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(left(), 0);
  r.SetPaused(false);
  for (int i = 5051; i < 19000; ++i) ASSERT_EQ(left(), i) << "across buffer refills";
  // A seek near the end of the data, from inside a run: the frames up to the end and after it
  // are those a reader that has just opened the file gives from there.
  for (int i = 0; i < 10; ++i) left();
  r.Seek(4 * 19990);
  CReadFile fresh;
  ASSERT_EQ(fresh.Open(path), "");
  fresh.Seek(4 * 19990);
  for (int i = 0; i < 30; ++i) {
    const float* a = r.ReadFrame();
    const float* b = fresh.ReadFrame();
    ASSERT_EQ(a[0], b[0]) << i;
    ASSERT_EQ(a[1], b[1]) << i;
  }
}

struct WriterCase {
  const char* what;
  // Called after 500 frames; the frames 500 to 999 follow, then 1000 to 1999 after `after`.
  std::function<void(CWriteFile&, const std::string& other)> during;
  std::function<void(CWriteFile&)> after;
  std::vector<int> expectedFrames;  // the frame numbers the first file holds, in order
  std::vector<int> otherFrames;     // and the second file
};

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(WavCountedFrames, TheWriterFollowsAHoldANewFileAndANewLimitInsideTheRun) {
  const WriterCase cases[] = {
      {"hold", [](CWriteFile& w, const std::string&) { w.SetPaused(true); },
       [](CWriteFile& w) { w.SetPaused(false); }, Join(Range(0, 500), Range(1000, 2000)), {}},
      {"new file", [](CWriteFile& w, const std::string& other) { w.Open(other, 8000, 16, 2); },
       [](CWriteFile&) {}, Range(0, 500), Range(500, 2000)},
      // 0.15 s at 8000 Hz: 1200 frames.
      {"shorter maximum length", [](CWriteFile& w, const std::string&) { w.SetMaximumLength(0.15f); },
       [](CWriteFile&) {}, Range(0, 1200), {}},
      {"lower data limit", [](CWriteFile& w, const std::string&) { w.m_MaxDataLength = 4 * 700; },
       [](CWriteFile&) {}, Range(0, 700), {}},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "out.wav";
    const std::string other = dir / "other.wav";
    {
      CWriteFile w(path, 8000, 16, 2);
      w.SetMaximumLength(0.0f);
      for (int i = 0; i < 2000; ++i) {
        if (i == 500) c.during(w, other);
        if (i == 1000) c.after(w);
        w.WriteFrame(Sample16(i), Sample16(-i));
      }
    }
    auto frames = [](const std::vector<int>& numbers) {
      std::vector<int> s;
      for (int i : numbers) {
        s.push_back(i);
        s.push_back(-i);
      }
      return s;
    };
    EXPECT_EQ(Data16(path), frames(c.expectedFrames));
    if (!c.otherFrames.empty()) {
      EXPECT_EQ(Data16(other), frames(c.otherFrames));
    }
  }
}

}  // namespace
}  // namespace tarvex
