#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "devices/CReadFileComp.h"
#include "devices/CWriteFileComp.h"
#include "support/AllocationCounter.h"
#include "support/FifoGuard.h"
#include "support/RealTimeEngine.h"
#include "support/WavBytes.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::TempDir;

// A component made by the factory as an insertion makes it: served when it needs ticks, given
// its sub-group's rate, all settings applied.
template <typename C, typename S>
std::unique_ptr<C> Insert(CompType type, const S& settings, const std::atomic<std::int32_t>& rate) {
  std::unique_ptr<CComponent> made = CreateComponent(type, &settings, 2);
  auto* typed = dynamic_cast<C*>(made.get());
  if (!typed) return nullptr;
  made.release();
  std::unique_ptr<C> comp(typed);
  if (comp->m_bNeedsTick) EngineState().m_ServicedComponents.Add(comp.get());
  comp->m_pRate = &rate;
  comp->ApplyAllSettings();
  return comp;
}

// Applies one changed setting as a recorded change does.
template <typename S>
void Change(CComponent& comp, const S& changed, const char* name) {
  CBaseSettingInfo* info = changed.FindInfo(name);
  ASSERT_NE(info, nullptr) << name;
  auto record = info->CloneChange();
  record->SetRange(0, info->m_nElements);
  comp.ApplySettingChange(record.get(), false);
}

Bytes Stereo16(const std::vector<int>& samples) {
  Bytes data;
  for (int v : samples) test::PutLE(data, static_cast<std::uint16_t>(v), 2);
  return test::Riff({{"fmt ", test::PcmFmt(2, 8000, 16)}, {"data", data}});
}

// read-file -> write-file through the components at level 100 %: a bit-exact copy to the very
// last sample; a mono writer takes the mean of left and right.
TEST(FileComponents, ReadFileIntoWriteFileCopiesBitExactly) {
  TempDir dir;
  const std::atomic<std::int32_t> rate{44100};
  for (int bits : {8, 16, 24}) {
    SCOPED_TRACE(bits);
    const int frames = 30011;
    const std::string in = dir / ("in" + std::to_string(bits) + ".wav");
    ASSERT_TRUE(test::SoxNoise(in, 44100, 2, bits, frames));
    const std::string out = dir / ("out" + std::to_string(bits) + ".wav");
    const std::string mono = dir / ("mono" + std::to_string(bits) + ".wav");
    {
      CReadFileSettings rs;
      std::strcpy(rs.m_FileName, in.c_str());
      rs.m_Vol.m_Level = 100.0f;
      auto reader = Insert<CReadFileComp>(kReadFile, rs, rate);
      ASSERT_STREQ(reader->m_ErrorText, "");
      CWriteFileSettings ws;
      std::strcpy(ws.m_FileName, out.c_str());
      ws.m_BitsPerSample = static_cast<unsigned char>(bits);
      auto writer = Insert<CWriteFileComp>(kWriteFile, ws, rate);
      std::strcpy(ws.m_FileName, mono.c_str());
      ws.m_NumChannels = 1;
      auto monoWriter = Insert<CWriteFileComp>(kWriteFile, ws, rate);
      const float silence[2] = {0.0f, 0.0f};
      test::AllocationCounter c;
      for (int i = 0; i < frames; ++i) {
        const float* frame = reader->ProcessFrame(silence);
        writer->ProcessFrame(frame);
        monoWriter->ProcessFrame(frame);
      }
      EXPECT_EQ(c.Count(), 0u);
    }
    const std::vector<std::int32_t> expected = test::SoxDecode(in);
    EXPECT_EQ(test::SoxDecode(out), expected);
    const std::vector<std::int32_t> m = test::SoxDecode(mono);
    ASSERT_EQ(m.size(), expected.size() / 2);
    const double step = std::ldexp(1.0, 32 - bits);
    for (std::size_t i = 0; i < m.size(); ++i)
      ASSERT_NEAR(m[i], (double(expected[2 * i]) + expected[2 * i + 1]) / 2, step) << i;
  }
}

TEST(FileComponents, ReadFileFailuresGoToTheFailedList) {
  TempDir dir;
  test::WriteBytes(dir / "ok.wav", Stereo16({1, 2, 3, 4}));
  test::WriteBytes(dir / "float.wav",
                   test::Riff({{"fmt ", test::FmtBody(3, 2, 8000, 64000, 8, 32)}, {"data", Bytes(16, 1)}}));
  const std::string notFound = "MMIOERR_CHUNKNOTFOUND \nFile is invalid or corrupted.";
  struct Row {
    std::string name;
    std::int32_t rate;
    std::string error;
    bool plays;  // the file is open and plays
  } rows[] = {
      {"", 8000, "", false},
      {dir / "ok.wav", 8000, "", true},
      {dir / "ok.wav", 0, "", true},
      {dir / "ok.wav", 44100, "Cannot open file\nok.wav\n\n\nIncompatible sample rate.", true},
      {dir / "missing.wav", 8000, "Cannot open file\nmissing.wav\n\nCannot open file.\n257", false},
      {dir / "float.wav", 8000, "Cannot open file\nfloat.wav\n\nFile does not have PCM format.", false},
      {dir.Path(), 8000, "Cannot open file\n" + dir.Path().substr(dir.Path().rfind('/') + 1) +
                             "\n\nCannot open file.\nMMIOERR_ACCESSDENIED \nThe file is protected and cannot be opened.",
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name + " at " + std::to_string(r.rate));
    EngineState().m_FailedComponents.Clear();
    const std::atomic<std::int32_t> rate{r.rate};
    CReadFileSettings s;
    std::strcpy(s.m_FileName, r.name.c_str());
    s.m_Vol.m_Level = 50.0f;
    auto comp = Insert<CReadFileComp>(kReadFile, s, rate);
    EXPECT_EQ(comp->m_ErrorText, r.error);
    EXPECT_EQ(EngineState().m_FailedComponents.IndexOf(comp.get()) >= 0, !r.error.empty());
    const float in[2] = {0.0f, 0.0f};
    const float* out = comp->ProcessFrame(in);
    EXPECT_EQ(out[0], r.plays ? 0.5f / 32768.0f : 0.0f);
    EXPECT_EQ(out[1], r.plays ? 1.0f / 32768.0f : 0.0f);
  }
  EngineState().m_FailedComponents.Clear();
}

TEST(FileComponents, ReadFilePausesLoopsAndSeeks) {
  TempDir dir;
  test::WriteBytes(dir / "f.wav", Stereo16({1, -1, 2, -2, 3, -3, 4, -4}));
  const std::atomic<std::int32_t> rate{8000};
  CReadFileSettings s;
  std::strcpy(s.m_FileName, (dir / "f.wav").c_str());
  s.m_Vol.m_Level = 100.0f;
  s.m_Position = 8;  // applied with all settings before the name: no effect
  auto comp = Insert<CReadFileComp>(kReadFile, s, rate);
  const float in[2] = {0.0f, 0.0f};
  auto left = [&] { return static_cast<int>(comp->ProcessFrame(in)[0] * 32768.0f); };
  EXPECT_EQ(left(), 1);
  s.m_bPaused = true;
  Change(*comp, s, "Paused");
  EXPECT_EQ(left(), 0);
  EXPECT_EQ(comp->m_pReader->Position(), 4u);
  s.m_bPaused = false;
  Change(*comp, s, "Paused");
  EXPECT_EQ(left(), 2);
  // A position inside a frame goes to the frame's start.
  s.m_Position = 7;
  Change(*comp, s, "Position");
  EXPECT_EQ(left(), 2);
  EXPECT_EQ(left(), 3);
  EXPECT_EQ(left(), 4);  // the last frame's right sample reaches the end
  EXPECT_EQ(left(), 0);
  // Loop switched on after the end starts again.
  s.m_bLoop = true;
  Change(*comp, s, "Loop");
  EXPECT_EQ(left(), 1);
  comp->Tick(nullptr);
  EXPECT_EQ(comp->m_pSettings->m_Position, 4);
  auto* display = static_cast<CReadFileInfoForDisplay*>(comp->GetInfoForDisplay());
  EXPECT_EQ(display->m_Position, 4u);
  EXPECT_EQ(display->m_DataLength, 16.0f);
  EXPECT_STREQ(display->m_pFileName, (dir / "f.wav").c_str());
  // The default position -1 moves past the end: silence.
  s.m_bLoop = false;
  Change(*comp, s, "Loop");
  s.m_Position = -1;
  Change(*comp, s, "Position");
  EXPECT_EQ(left(), 0);
  // No seek while the component has an error.
  comp->SetErrorText("failed");
  s.m_Position = 0;
  Change(*comp, s, "Position");
  EXPECT_EQ(left(), 0);
}

// The answer arrives through the write-options hook; the question is asked once per chosen
// file even though the main timer ticks while it is open.
struct Question {
  static inline int asked = 0;
  static inline int answer = kEraseAllExistingContents;
  static int Show(TMainForm* mainForm, CWriteFileComp* comp) {
    ++asked;
    EXPECT_TRUE(Devices().WriteOptionsOpen.load());
    comp->Tick(mainForm);  // a nested timer tick while the dialog is open
    return answer;
  }
};

TEST(FileComponents, WriteFileAsksOnceThenErasesOrAppends) {
  Devices().ShowWriteOptions = &Question::Show;
  for (int answer : {kEraseAllExistingContents, kWriteAfterLastSample}) {
    SCOPED_TRACE(answer);
    TempDir dir;
    const std::string existing = dir / "take.wav";
    test::WriteBytes(existing, Stereo16({1, -1, 2, -2}));
    const std::atomic<std::int32_t> rate{8000};
    CWriteFileSettings s;
    std::strcpy(s.m_FileName, existing.c_str());
    s.m_MaximumLength = 0.0f;  // no limit
    auto comp = Insert<CWriteFileComp>(kWriteFile, s, rate);
    EXPECT_GE(EngineState().m_ServicedComponents.IndexOf(comp.get()), 0);
    const float frame[2] = {100.0f / 32768.0f, -100.0f / 32768.0f};
    comp->ProcessFrame(frame);  // nothing changes until the answer
    EXPECT_EQ(test::ReadBytes(existing), Stereo16({1, -1, 2, -2}));
    Question::asked = 0;
    Question::answer = answer;
    comp->Tick(nullptr);
    EXPECT_EQ(Question::asked, 1);
    EXPECT_FALSE(Devices().WriteOptionsOpen.load());
    comp->Tick(nullptr);
    EXPECT_EQ(Question::asked, 1);
    for (int i = 0; i < 3; ++i) {
      comp->ProcessFrame(frame);
      comp->Tick(nullptr);  // runs the append copy in slices
    }
    auto* display = static_cast<CWriteFileInfoForDisplay*>(comp->GetInfoForDisplay());
    EXPECT_EQ(display->m_Status, CWriteFile::kRecording);
    comp.reset();
    EXPECT_TRUE(EngineState().m_ServicedComponents.Empty());
    const std::vector<int> got = [&] {
      std::vector<int> v;
      for (std::int32_t x : test::SoxDecode(existing)) v.push_back(x >> 16);
      return v;
    }();
    // Erase: the frame that started the file and the two after it. Append: the old content,
    // then the two frames after the copy (the frame that started it was dropped).
    const std::vector<int> expected = answer == kWriteAfterLastSample
                                          ? std::vector<int>{1, -1, 2, -2, 100, -100, 100, -100}
                                          : std::vector<int>{100, -100, 100, -100, 100, -100};
    EXPECT_EQ(got, expected);
  }
  Devices().ShowWriteOptions = nullptr;
}

// An existing file the writer cannot continue (a text file, a WAV of another format) is erased
// only when the replace question is answered yes; without an answer (no window) it is refused.
struct ReplaceQuestion {
  static inline int asked = 0;
  static inline bool answer = false;
  static bool Ask(TMainForm*, const char*) {
    ++asked;
    return answer;
  }
};

TEST(FileComponents, WriteFileLeavesAnExistingFileItCannotContinueUnlessReplaced) {
  const Bytes text = {'n', 'o', 't', 'e', 's', '\n'};
  Bytes mono8data = {128, 129, 130};
  const Bytes mono8 = test::Riff({{"fmt ", test::PcmFmt(1, 8000, 8)}, {"data", mono8data}});
  const std::string refused = "The file exists and is not a WAV file of this format: it was left as it is.";
  struct Row {
    const char* what;
    Bytes content;
    AskReplaceFileFn hook;
    bool answer;
  } rows[] = {{"text, no window", text, nullptr, false},
              {"text, answered no", text, &ReplaceQuestion::Ask, false},
              {"text, answered yes", text, &ReplaceQuestion::Ask, true},
              {"8-bit mono WAV, answered no", mono8, &ReplaceQuestion::Ask, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    const std::string path = dir / "notes.wav";
    test::WriteBytes(path, r.content);
    Devices().AskReplaceFile = r.hook;
    ReplaceQuestion::asked = 0;
    ReplaceQuestion::answer = r.answer;
    EngineState().m_FailedComponents.Clear();
    const std::atomic<std::int32_t> rate{8000};
    CWriteFileSettings s;
    std::strcpy(s.m_FileName, path.c_str());
    auto comp = Insert<CWriteFileComp>(kWriteFile, s, rate);
    const float frame[2] = {100.0f / 32768.0f, -100.0f / 32768.0f};
    comp->ProcessFrame(frame);
    EXPECT_EQ(test::ReadBytes(path), r.content);  // untouched until the answer
    comp->Tick(nullptr);
    comp->Tick(nullptr);
    EXPECT_EQ(ReplaceQuestion::asked, r.hook ? 1 : 0);
    EXPECT_EQ(comp->m_ErrorText, r.answer ? "" : "Cannot write file\nnotes.wav\n\n" + refused);
    EXPECT_EQ(EngineState().m_FailedComponents.IndexOf(comp.get()) >= 0, !r.answer);
    for (int i = 0; i < 3; ++i) comp->ProcessFrame(frame);
    comp.reset();
    if (r.answer) {
      EXPECT_EQ(test::SoxDecode(path).size(), 6u);
    } else {
      EXPECT_EQ(test::ReadBytes(path), r.content);
    }
  }
  Devices().AskReplaceFile = nullptr;
  EngineState().m_FailedComponents.Clear();
}

// A FIFO named as the file to read or write is refused at once with its reason on the
// component: opening it would block the processing thread until some other program opened it.
TEST(FileComponents, FifosAreRefusedWithoutBlocking) {
  TempDir dir;
  test::FifoGuard fifo(dir / "fifo.wav");
  ASSERT_TRUE(fifo.Made());
  EngineState().m_FailedComponents.Clear();
  const std::atomic<std::int32_t> rate{8000};
  const auto start = std::chrono::steady_clock::now();
  CReadFileSettings rs;
  std::strcpy(rs.m_FileName, fifo.Path().c_str());
  auto reader = Insert<CReadFileComp>(kReadFile, rs, rate);
  CWriteFileSettings ws;
  std::strcpy(ws.m_FileName, fifo.Path().c_str());
  auto writer = Insert<CWriteFileComp>(kWriteFile, ws, rate);
  const float frame[2] = {0.5f, 0.5f};
  writer->ProcessFrame(frame);
  writer->Tick(nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(std::string(reader->m_ErrorText),
            "Cannot open file\nfifo.wav\n\nCannot open file.\n" + CFile::MmioErrorText(MMIOERR_INVALIDFILE));
  EXPECT_STREQ(writer->m_ErrorText, "Cannot write file\nfifo.wav\n\nNot a regular file.");
  EXPECT_GE(EngineState().m_FailedComponents.IndexOf(reader.get()), 0);
  EXPECT_GE(EngineState().m_FailedComponents.IndexOf(writer.get()), 0);
  EXPECT_EQ(writer->Writer()->GetStatus(), CWriteFile::kOff);
  EngineState().m_FailedComponents.Clear();
}

// Runs body in a child process under RLIMIT_FSIZE limit, with SIGXFSZ ignored so that a write
// past it fails instead of killing the process; returns what body reported ("" when the child
// did not end normally, which fails).
std::string ReportUnderFileLimit(rlim_t limit, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  const pid_t child = ::fork();
  if (child < 0) return "";
  if (child == 0) {
    ::close(fds[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    const std::string report = body();
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return report;
}

// The left sample of frame i of the recordings below (the right one is its negative).
int FrameLeft(int i) { return (i * 7) % 20000 - 10000; }

// sox reads exactly the whole 16-bit stereo frames below a file size limit (after the 44-byte
// header), frame i holding FrameLeft(i).
void ExpectWholeFramesBelow(const std::string& path, rlim_t limit) {
  const std::vector<std::int32_t> got = test::SoxDecode(path);
  const std::size_t frames = (limit - 44) / 4;
  ASSERT_EQ(got.size(), 2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    ASSERT_EQ(got[2 * i] >> 16, FrameLeft(static_cast<int>(i))) << i;
    ASSERT_EQ(got[2 * i + 1] >> 16, -FrameLeft(static_cast<int>(i))) << i;
  }
}

// A recording that reaches the file size limit (as a full disk would stop it) reports the
// system's reason once, stops writing, and closes a file whose sizes match what reached the
// disk: sox reads every frame written before the fault.
TEST(FileComponents, WriteFileStoppedByAFullFileKeepsEveryFrameOnDisk) {
  TempDir dir;
  const std::string path = dir / "full.wav";
  constexpr rlim_t kLimit = 100000;
  constexpr int kFrames = 40000;  // 160000 bytes: well past the limit
  const std::string report = ReportUnderFileLimit(kLimit, [&] {
    std::string report;
    {
      const std::atomic<std::int32_t> rate{8000};
      CWriteFileSettings s;
      std::strcpy(s.m_FileName, path.c_str());
      s.m_MaximumLength = 0.0f;
      auto comp = Insert<CWriteFileComp>(kWriteFile, s, rate);
      int reports = 0;
      for (int i = 0; i < kFrames; ++i) {
        const float frame[2] = {FrameLeft(i) / 32768.0f, -FrameLeft(i) / 32768.0f};
        comp->ProcessFrame(frame);
        if (i % 1000 == 999) {
          comp->Tick(nullptr);
          if (EngineState().m_FailedComponents.IndexOf(comp.get()) >= 0) ++reports;
          EngineState().m_FailedComponents.Clear();
        }
      }
      report = std::string(comp->m_ErrorText) + "|" + std::to_string(reports);
    }
    return report;
  });
  EXPECT_EQ(report, "Cannot write file\nfull.wav\n\nFile too large|1");
  // Every whole frame that reached the disk before the fault: the file is at the limit.
  ExpectWholeFramesBelow(path, kLimit);
}

// A recording that cannot even write its file's header or first frame (a disk already full when
// it starts) says so as a later failed write does, and leaves no file behind: an empty file would
// make the next recording of that name ask whether to replace "a file that is not a WAV file".
TEST(FileComponents, WriteFileOnADiskFullFromTheStartReportsAndLeavesNoFile) {
  struct Row {
    rlim_t limit;
    const char* what;
  } rows[] = {{0, "nothing fits"}, {20, "half the header"}, {44, "the header alone"}, {46, "half a frame"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const std::string path = dir / "full.wav";
    const std::string report = ReportUnderFileLimit(row.limit, [&] {
      std::string report;
      {
        const std::atomic<std::int32_t> rate{8000};
        CWriteFileSettings s;
        std::strcpy(s.m_FileName, path.c_str());
        auto comp = Insert<CWriteFileComp>(kWriteFile, s, rate);
        for (int i = 0; i < 20000; ++i) {
          const float frame[2] = {0.25f, -0.25f};
          comp->ProcessFrame(frame);
          if (i % 1000 == 999) comp->Tick(nullptr);
        }
        report = comp->m_ErrorText;
      }
      EngineState().m_FailedComponents.Clear();
      return report;
    });
    EXPECT_EQ(report, "Cannot write file\nfull.wav\n\nFile too large");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// A write-file named by a dangling symbolic link never makes the file the link points to: the
// recording is refused with the system's reason.
TEST(FileComponents, WriteFileNamedByADanglingLinkMakesNoFile) {
  TempDir dir;
  const std::string target = dir / "elsewhere.wav";
  const std::string link = dir / "link.wav";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  {
    const std::atomic<std::int32_t> rate{8000};
    CWriteFileSettings s;
    std::strcpy(s.m_FileName, link.c_str());
    auto comp = Insert<CWriteFileComp>(kWriteFile, s, rate);
    for (int i = 0; i < 2000; ++i) {
      const float frame[2] = {0.25f, -0.25f};
      comp->ProcessFrame(frame);
    }
    comp->Tick(nullptr);
    EXPECT_EQ(std::string(comp->m_ErrorText), "Cannot write file\nlink.wav\n\nNo such file or directory");
  }
  EngineState().m_FailedComponents.Clear();
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// The live engine's writer learns of a block the disk writer failed to write (the file grew past
// its size limit) within a few hundred frames, not at its next hand-over a whole buffer later; the
// file's sizes already name the whole frames on disk while it is still open (a window's recording
// stays open after the failure), and the closed file keeps every whole frame that reached the disk.
TEST(FileComponents, AFailedDiskWriteStopsTheRecordingBeforeTheNextHandOver) {
  TempDir dir;
  const std::string path = dir / "limit.wav";
  constexpr rlim_t kLimit = 30000;  // inside the second buffer handed over
  constexpr int kFramesPerBuffer = CFile::kBufferSize / 4;  // 16-bit stereo
  const std::string report = ReportUnderFileLimit(kLimit, [&] {
    const test::RealTimeEngine live;  // full buffers go to the disk writer
    int error = 0;
    int framesUntilShown = -1;
    std::string sizes;
    {
      CWriteFile w(path, 8000, 16, 2);
      int i = 0;
      // The frame after the second buffer hands it over; then the disk writer's failure is waited for
      // frame by frame, for less than a buffer.
      for (; i <= 2 * kFramesPerBuffer; ++i) w.WriteFrame(FrameLeft(i) / 32768.0f, -FrameLeft(i) / 32768.0f);
      for (int k = 0; k < kFramesPerBuffer / 2 && error == 0; ++k, ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        w.WriteFrame(FrameLeft(i) / 32768.0f, -FrameLeft(i) / 32768.0f);
        if ((error = w.TakeWriteError()) != 0) framesUntilShown = k;
      }
      const Bytes open = test::ReadBytes(path);
      sizes = std::to_string(test::GetLE(open, 4, 4)) + " " + std::to_string(test::GetLE(open, 40, 4));
    }
    return std::to_string(error) + "|" + std::to_string(framesUntilShown) + "|" + sizes;
  });
  const std::size_t bar = report.find('|');
  ASSERT_NE(bar, std::string::npos) << report;
  EXPECT_EQ(std::stoi(report.substr(0, bar)), EFBIG) << report;
  EXPECT_GE(std::stoi(report.substr(bar + 1)), 0) << "not shown before the next hand-over: " << report;
  constexpr std::uint32_t kData = (kLimit - 44) / 4 * 4;
  EXPECT_EQ(report.substr(report.rfind('|') + 1), std::to_string(36 + kData) + " " + std::to_string(kData))
      << "the open file's RIFF and data sizes";
  ExpectWholeFramesBelow(path, kLimit);
}

// The disk writer holds every block until this opens.
std::atomic<bool> g_DiskOpen{false};
void HeldDisk() {
  while (!g_DiskOpen.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// On the real-time engine a disk that takes nothing makes the write-file drop
// frames rather than wait for it: the component says how many were not recorded, once, and is on
// the failed list.
TEST(FileComponents, WriteFileReportsFramesTheDiskDidNotTake) {
  TempDir dir;
  const std::atomic<std::int32_t> rate{8000};
  CWriteFileSettings s;
  std::strcpy(s.m_FileName, (dir / "slow.wav").c_str());
  s.m_MaximumLength = 0.0f;
  constexpr int kFramesPerBuffer = CFile::kBufferSize / 4;
  const test::RealTimeEngine live;
  g_DiskOpen = false;
  mmioSetBlockWriteHook(&HeldDisk);
  {
    auto comp = Insert<CWriteFileComp>(kWriteFile, s, rate);
    const float frame[2] = {0.25f, -0.25f};
    for (int i = 0; i < (CFile::kWriteBehindBlocks + 3) * kFramesPerBuffer; ++i) comp->ProcessFrame(frame);
    comp->Tick(nullptr);
    EXPECT_EQ(std::string(comp->m_ErrorText), "Cannot write file\nslow.wav\n\nThe disk did not keep up: " +
                                                  std::to_string(2 * kFramesPerBuffer) + " frames were not recorded.");
    EXPECT_GE(EngineState().m_FailedComponents.IndexOf(comp.get()), 0);
    EngineState().m_FailedComponents.Clear();
    comp->Tick(nullptr);
    EXPECT_LT(EngineState().m_FailedComponents.IndexOf(comp.get()), 0) << "reported twice";
    g_DiskOpen = true;
  }
  mmioSetBlockWriteHook(nullptr);
  EXPECT_EQ(test::RunOutput("soxi -s '" + dir / "slow.wav" + "'"),
            std::to_string((CFile::kWriteBehindBlocks + 1) * kFramesPerBuffer) + "\n");
}

TEST(FileComponents, WriteFileKeepsItsRateAndTakesLaterSettings) {
  TempDir dir;
  std::atomic<std::int32_t> rate{22050};
  CWriteFileSettings s;
  auto comp = Insert<CWriteFileComp>(kWriteFile, s, rate);
  ASSERT_NE(comp->Writer(), nullptr);
  EXPECT_EQ(comp->Writer()->GetStatus(), CWriteFile::kOff);  // empty name: off, nothing written
  std::strcpy(s.m_FileName, (dir / "rec.wav").c_str());
  s.m_NumChannels = 1;
  Change(*comp, s, "Number of channels");  // taken when the next file starts
  Change(*comp, s, "File name");
  rate = 48000;  // a later change of the sub-group's rate
  comp->SetSampleRate(48000);
  const float frame[2] = {0.5f, 0.5f};
  for (int i = 0; i < 10; ++i) comp->ProcessFrame(frame);
  s.m_bPaused = true;
  Change(*comp, s, "Paused");
  EXPECT_EQ(comp->Writer()->GetStatus(), CWriteFile::kHold);
  comp->ProcessFrame(frame);
  comp.reset();
  EXPECT_EQ(test::RunOutput("soxi -r '" + dir / "rec.wav" + "'; soxi -c '" + dir / "rec.wav" + "'; soxi -s '" +
                            dir / "rec.wav" + "'"),
            "22050\n1\n10\n");
}

// Irregular block sizes for the block calls: one frame, a few, the walk's largest, and more.
constexpr int kFileBlockSizes[] = {1, 5, 256, 64, 1000, 3, 256, 2};

// Runs a component over frames [from, to) of pairs in blocks of the sizes above, in place as a
// walk may call it.
void RunInBlocks(CComponent& comp, std::vector<float>& pairs, int from, int to) {
  for (int done = from, b = 0; done < to; ++b) {
    const int n = std::min(kFileBlockSizes[b % std::size(kFileBlockSizes)], to - done);
    float* at = &pairs[2 * static_cast<std::size_t>(done)];
    comp.ProcessBlock(at, at, n);
    done += n;
  }
}

// Every format the files take, read and written a block at a time, gives the very samples and
// the very file bytes of frame-by-frame reading and writing: across buffer refills, a pause, a
// reader's loop back to the start inside a block and a writer's maximum length reached inside one.
// The pause is set between blocks, at the same frame for both.
TEST(FileComponents, BlocksReadAndWriteAsFrameByFrame) {
  TempDir dir;
  const std::atomic<std::int32_t> rate{8000};
  struct Case {
    int bits;
    int channels;
    float maximumLength;  // seconds; 0 = none
  };
  const Case cases[] = {{8, 1, 0.0f},  {8, 2, 0.0f},  {16, 1, 0.0f}, {16, 2, 0.0f},
                        {24, 1, 0.0f}, {24, 2, 0.0f}, {16, 2, 1.7f}, {24, 1, 2.3f}};
  const int frames = 30011;  // several buffers of every width, and not a whole number of them
  std::vector<float> signal(2 * frames);
  std::uint32_t seed = 99;
  for (int i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Beyond full scale now and then, to clip; a NaN once.
    signal[2 * i] = 1.3f * std::sin(0.01f * static_cast<float>(i));
    signal[2 * i + 1] = static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f;
  }
  signal[2 * 777] = std::nanf("");
  // Frames written, and read, before the pause, in it, and after it.
  const int kParts[] = {0, 10000, 11500, frames};
  for (const Case& c : cases) {
    const std::string tag = std::to_string(c.bits) + "-" + std::to_string(c.channels) + "-" +
                            std::to_string(c.maximumLength);
    SCOPED_TRACE(tag);
    const std::string byFrame = dir / ("frames" + tag + ".wav");
    const std::string byBlock = dir / ("blocks" + tag + ".wav");
    {
      CWriteFileSettings ws;
      ws.m_BitsPerSample = static_cast<unsigned char>(c.bits);
      ws.m_NumChannels = static_cast<unsigned char>(c.channels);
      ws.m_MaximumLength = c.maximumLength;
      std::strcpy(ws.m_FileName, byFrame.c_str());
      auto frameWise = Insert<CWriteFileComp>(kWriteFile, ws, rate);
      std::strcpy(ws.m_FileName, byBlock.c_str());
      auto blockWise = Insert<CWriteFileComp>(kWriteFile, ws, rate);
      std::vector<float> carried = signal;
      for (int part = 0; part < 3; ++part) {
        frameWise->Writer()->SetPaused(part == 1);
        blockWise->Writer()->SetPaused(part == 1);
        for (int i = kParts[part]; i < kParts[part + 1]; ++i)
          frameWise->ProcessFrame(&signal[2 * static_cast<std::size_t>(i)]);
        test::AllocationCounter count;
        RunInBlocks(*blockWise, carried, kParts[part], kParts[part + 1]);
        EXPECT_EQ(count.Count(), 0u);
      }
      for (float v : carried) ASSERT_EQ(v, 0.0f);
    }
    const Bytes expected = test::ReadBytes(byFrame);
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_TRUE(test::ReadBytes(byBlock) == expected);

    // The file read back with loop on, past its end, at a level.
    CReadFileSettings rs;
    std::strcpy(rs.m_FileName, byFrame.c_str());
    rs.m_Vol.m_Level = 71.0f;
    rs.m_bLoop = true;
    auto frameWise = Insert<CReadFileComp>(kReadFile, rs, rate);
    auto blockWise = Insert<CReadFileComp>(kReadFile, rs, rate);
    ASSERT_STREQ(frameWise->m_ErrorText, "");
    const int reads = frames + frames / 2;
    const int readParts[] = {0, kParts[1], kParts[2], reads};
    std::vector<float> want(2 * static_cast<std::size_t>(reads));
    std::vector<float> got(want.size(), 0.0f);
    for (int part = 0; part < 3; ++part) {
      frameWise->m_pReader->SetPaused(part == 1);
      blockWise->m_pReader->SetPaused(part == 1);
      for (int i = readParts[part]; i < readParts[part + 1]; ++i) {
        const float* out = frameWise->ProcessFrame(&want[2 * static_cast<std::size_t>(i)]);
        want[2 * i] = out[0];
        want[2 * i + 1] = out[1];
      }
      test::AllocationCounter count;
      RunInBlocks(*blockWise, got, readParts[part], readParts[part + 1]);
      EXPECT_EQ(count.Count(), 0u);
    }
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
    EXPECT_EQ(blockWise->m_pReader->Position(), frameWise->m_pReader->Position());
    EXPECT_EQ(blockWise->m_Out[0], want[want.size() - 2]);
  }
}

}  // namespace
}  // namespace tarvex
