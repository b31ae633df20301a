#include "platform/mmio/Mmio.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/WavBytes.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::Chunk;
using test::GetLE;
using test::ReadBytes;
using test::Riff;
using test::TempDir;

constexpr FOURCC kWave = MakeFourCC('W', 'A', 'V', 'E');

TEST(Mmio, CreatedChunksGetTheirSizesAndPadByteWhenLeft) {
  TempDir dir;
  const std::string path = dir / "made.riff";
  HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
  ASSERT_NE(h, nullptr);
  MMCKINFO riff{};
  riff.fccType = kWave;
  ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
  MMCKINFO odd{};
  odd.ckid = mmioStringToFOURCC("odd");
  ASSERT_EQ(mmioCreateChunk(h, &odd, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioWrite(h, "abc", 3), 3);
  ASSERT_EQ(mmioAscend(h, &odd, 0), MMSYSERR_NOERROR);
  MMCKINFO even{};
  even.ckid = MakeFourCC('e', 'v', 'e', 'n');
  ASSERT_EQ(mmioCreateChunk(h, &even, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioWrite(h, "wxyz", 4), 4);
  ASSERT_EQ(mmioAscend(h, &even, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioAscend(h, &riff, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);

  const Bytes expected = Riff({{"odd ", {'a', 'b', 'c'}}, {"even", {'w', 'x', 'y', 'z'}}});
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_EQ(odd.cksize, 3u);  // the pad byte is not counted
  EXPECT_EQ(expected.size(), 12u + 12u + 12u);
}

// Finds sub-chunks inside a RIFF chunk the way a WAV reader walks a file.
struct Walk {
  MMRESULT riff = MMSYSERR_NOERROR;
  MMRESULT fmt = MMSYSERR_NOERROR;
  MMRESULT data = MMSYSERR_NOERROR;
  MMCKINFO dataChunk{};
  Bytes dataBytes;
};

Walk WalkFile(const std::string& path) {
  Walk w;
  HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
  if (!h) {
    w.riff = MMIOERR_CANNOTOPEN;
    return w;
  }
  MMCKINFO riff{}, sub{};
  riff.fccType = kWave;
  if ((w.riff = mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF)) == MMSYSERR_NOERROR) {
    sub.ckid = mmioStringToFOURCC("fmt ");
    if ((w.fmt = mmioDescend(h, &sub, &riff, MMIO_FINDCHUNK)) == MMSYSERR_NOERROR) {
      mmioAscend(h, &sub, 0);
      sub.ckid = mmioStringToFOURCC("data");
      if ((w.data = mmioDescend(h, &sub, &riff, MMIO_FINDCHUNK)) == MMSYSERR_NOERROR) {
        w.dataChunk = sub;
        w.dataBytes.resize(sub.cksize + 16);
        const long n = mmioRead(h, w.dataBytes.data(), static_cast<long>(sub.cksize));
        w.dataBytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      }
    }
  }
  mmioClose(h, 0);
  return w;
}

TEST(Mmio, DescendFindsChunksBoundedByParentAndFile) {
  const Bytes fmt(16, 1);
  const Bytes data = {1, 2, 3, 4, 5, 6};
  struct Row {
    const char* what;
    Bytes file;
    MMRESULT riff, fmt, data;
    std::uint32_t dataSize;
  };
  Bytes junkRiff = Riff({{"fmt ", fmt}}, std::nullopt, "AVI ");
  Bytes twoRiffs = junkRiff;
  const Bytes wave = Riff({{"fmt ", fmt}, {"data", data}});
  twoRiffs.insert(twoRiffs.end(), wave.begin(), wave.end());
  Bytes riffTooShort = Riff({{"fmt ", fmt}, {"data", data}}, 4u + 24u);  // ends after "fmt "
  const Row rows[] = {
      {"plain", Riff({{"fmt ", fmt}, {"data", data}}), 0, 0, 0, 6},
      {"chunks around", Riff({{"LIST", Bytes(5, 9)}, {"fmt ", fmt}, {"junk", Bytes(3)}, {"data", data}, {"cue ", Bytes(4)}}), 0, 0, 0, 6},
      {"second RIFF is the WAVE", twoRiffs, 0, 0, 0, 6},
      {"data claims past the end", Riff({{"fmt ", fmt}, {"data", data, 0xFFFFFFF0u}}), 0, 0, 0, 6},
      {"RIFF claims past the end", Riff({{"fmt ", fmt}, {"data", data}}, 0xFFFFFFFFu), 0, 0, 0, 6},
      {"data outside a short RIFF", riffTooShort, 0, 0, MMIOERR_CHUNKNOTFOUND, 0},
      {"skipped chunk past the end", Riff({{"fmt ", fmt}, {"junk", Bytes(4), 0x7FFFFFFFu}, {"data", data}}), 0, 0, MMIOERR_CHUNKNOTFOUND, 0},
      {"data before fmt", Riff({{"data", data}, {"fmt ", fmt}}), 0, 0, MMIOERR_CHUNKNOTFOUND, 0},
      {"no WAVE form", junkRiff, MMIOERR_CHUNKNOTFOUND, 0, 0, 0},
      {"truncated header", Bytes{'R', 'I', 'F', 'F', 8}, MMIOERR_CHUNKNOTFOUND, 0, 0, 0},
      {"empty file", Bytes{}, MMIOERR_CHUNKNOTFOUND, 0, 0, 0},
  };
  TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string path = dir / "walk.wav";
    test::WriteBytes(path, r.file);
    const Walk w = WalkFile(path);
    EXPECT_EQ(w.riff, r.riff);
    EXPECT_EQ(w.fmt, r.fmt);
    EXPECT_EQ(w.data, r.data);
    if (r.data == MMSYSERR_NOERROR && r.riff == MMSYSERR_NOERROR) {
      EXPECT_EQ(w.dataChunk.cksize, r.dataSize);
      EXPECT_EQ(w.dataBytes, data);
    }
  }
}

TEST(Mmio, OpenFailuresGiveTheirCodes) {
  TempDir dir;
  ::mkdir((dir / "folder").c_str(), 0755);
  struct Row {
    std::string path;
    MMRESULT code;
  } rows[] = {
      {dir / "missing.wav", MMIOERR_FILENOTFOUND},
      {dir / "no-such-folder/x.wav", MMIOERR_PATHNOTFOUND},
      {dir / "folder", MMIOERR_ACCESSDENIED},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    MMIOINFO info{};
    EXPECT_EQ(mmioOpen(r.path.c_str(), &info, MMIO_READ | MMIO_ALLOCBUF), nullptr);
    EXPECT_EQ(info.wErrorRet, r.code);
  }
  EXPECT_EQ(MMIOERR_FILENOTFOUND, 257u);  // the number users see for a missing file
  // A null handle is refused everywhere instead of crashing.
  MMCKINFO ck{};
  MMIOINFO info{};
  EXPECT_EQ(mmioDescend(nullptr, &ck, nullptr, MMIO_FINDRIFF), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mmioAdvance(nullptr, &info, MMIO_READ), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mmioSeek(nullptr, 0, SEEK_SET), -1);
  EXPECT_EQ(mmioRead(nullptr, &ck, 4), -1);
}

TEST(Mmio, DirectBufferAccessReadsAndWritesAcrossBufferRefills) {
  TempDir dir;
  const std::string path = dir / "direct.bin";
  constexpr long kBuffer = 1000;
  constexpr int kBytes = 3500;  // several buffers and a partial one
  {
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(mmioSetBuffer(h, nullptr, kBuffer, 0), MMSYSERR_NOERROR);
    MMIOINFO info{};
    ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
    for (int i = 0; i < kBytes; ++i) {
      if (info.pchNext == info.pchEndWrite) {
        info.dwFlags |= MMIO_DIRTY;
        ASSERT_EQ(mmioAdvance(h, &info, MMIO_WRITE), MMSYSERR_NOERROR);
      }
      *info.pchNext++ = static_cast<std::uint8_t>(i * 7);
    }
    info.dwFlags |= MMIO_DIRTY;
    ASSERT_EQ(mmioSetInfo(h, &info, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_END), kBytes);
    ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
  }
  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), static_cast<std::size_t>(kBytes));
  for (int i = 0; i < kBytes; ++i) ASSERT_EQ(file[i], static_cast<std::uint8_t>(i * 7)) << i;

  HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(mmioSetBuffer(h, nullptr, kBuffer, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioSeek(h, 10, SEEK_SET), 10);
  MMIOINFO info{};
  ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), MMSYSERR_NOERROR);
  int read = 10;
  while (info.pchNext < info.pchEndRead) {
    ASSERT_EQ(*info.pchNext++, static_cast<std::uint8_t>(read * 7)) << read;
    ++read;
    if (info.pchNext == info.pchEndRead) {
      ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), MMSYSERR_NOERROR);
    }
  }
  EXPECT_EQ(read, kBytes);
  mmioClose(h, 0);
}

// Fills the whole buffer with the byte and hands it to the disk writer.
MMRESULT QueueBuffer(HMMIO h, MMIOINFO& info, std::uint8_t byte) {
  std::memset(info.pchNext, byte, static_cast<std::size_t>(info.pchEndWrite - info.pchNext));
  info.pchNext = info.pchEndWrite;
  info.dwFlags |= MMIO_DIRTY;
  return mmioAdvance(h, &info, MMIO_WRITE);
}

// A write-behind file closed right after its buffers were handed over holds every one: the close
// waits for the disk writer, and the file may go the moment its last block is written.
TEST(Mmio, AWriteBehindFileClosedAtOnceHoldsEveryBlock) {
  TempDir dir;
  constexpr int kBlocks = 3;
  for (int f = 0; f < 200; ++f) {
    const std::string path = dir / ("f" + std::to_string(f % 4));
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(mmioSetWriteBehind(h, kBlocks), MMSYSERR_NOERROR);
    MMIOINFO info{};
    ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
    for (int b = 0; b < kBlocks; ++b) ASSERT_EQ(QueueBuffer(h, info, static_cast<std::uint8_t>(f + b)), MMSYSERR_NOERROR);
    ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    const Bytes file = ReadBytes(path);
    ASSERT_EQ(file.size(), static_cast<std::size_t>(kBlocks * kMmioDefaultBuffer)) << f;
    for (int b = 0; b < kBlocks; ++b)
      ASSERT_EQ(file[static_cast<std::size_t>(b * kMmioDefaultBuffer)], static_cast<std::uint8_t>(f + b)) << f;
  }
}

HMMIO g_LeftOpen = nullptr;  // reachable, so that the process below ends without a leak

// A process that ends while blocks still wait for a slow disk ends once they are written: the
// recording's last frames are in the file though it was never closed.
TEST(Mmio, BlocksStillQueuedAtExitReachTheDisk) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a forked child of a threaded process cannot start its disk writer under ThreadSanitizer";
#endif
  TempDir dir;
  const std::string path = dir / "exit.bin";
  constexpr int kBlocks = 8;
  EXPECT_EXIT(
      {
        mmioSetBlockWriteHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
        g_LeftOpen = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
        MMIOINFO info{};
        if (g_LeftOpen == nullptr || mmioSetWriteBehind(g_LeftOpen, kBlocks) != MMSYSERR_NOERROR ||
            mmioGetInfo(g_LeftOpen, &info, 0) != MMSYSERR_NOERROR)
          std::_Exit(3);
        for (int b = 0; b < kBlocks; ++b)
          if (QueueBuffer(g_LeftOpen, info, static_cast<std::uint8_t>(b + 1)) != MMSYSERR_NOERROR) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), static_cast<std::size_t>(kBlocks * kMmioDefaultBuffer));
  for (int b = 0; b < kBlocks; ++b)
    EXPECT_EQ(file[static_cast<std::size_t>((b + 1) * kMmioDefaultBuffer - 1)], b + 1) << b;
}

// A forked child of a process whose disk writer runs starts its own writer without touching the
// child's other threads: the parent's handle it lets go of may name the very thread record a
// thread of the child now uses, which must stay joinable.
TEST(Mmio, AForkedChildsDiskWriterLeavesTheChildsThreadsJoinable) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a forked child of a threaded process cannot start its disk writer under ThreadSanitizer";
#endif
  TempDir dir;
  const auto writeBehind = [](const std::string& path) {
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    MMIOINFO info{};
    const bool written = h != nullptr && mmioSetWriteBehind(h, 2) == MMSYSERR_NOERROR &&
                         mmioGetInfo(h, &info, 0) == MMSYSERR_NOERROR && QueueBuffer(h, info, 1) == MMSYSERR_NOERROR;
    return (h == nullptr || mmioClose(h, 0) == MMSYSERR_NOERROR) && written;
  };
  ASSERT_TRUE(writeBehind(dir / "parent.bin"));  // the parent's disk writer runs
  EXPECT_EXIT(
      {
        std::atomic<bool> release{false};
        std::thread child([&release] {
          while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        if (!writeBehind(dir / "child.bin")) std::_Exit(3);
        release.store(true);
        child.join();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Chunks beyond 4 GiB are reached: offsets are 64-bit. The file is sparse, so this costs no space.
TEST(Mmio, ChunksPastFourGibibytesAreFound) {
  TempDir dir;
  const std::string path = dir / "sparse.riff";
  const std::int64_t junkSize = 0xFFFFFFF0ll;  // one top-level chunk of almost 4 GiB
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    Bytes head = {'J', 'U', 'N', 'K'};
    test::PutLE(head, static_cast<std::uint64_t>(junkSize), 4);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), 8);
    const Bytes wave = Riff({{"fmt ", Bytes(16, 1)}, {"data", {9, 8, 7}}});
    ASSERT_EQ(::pwrite(fd, wave.data(), wave.size(), 8 + junkSize), static_cast<ssize_t>(wave.size()));
    ::close(fd);
  }
  const Walk w = WalkFile(path);
  ASSERT_EQ(w.riff, MMSYSERR_NOERROR);
  ASSERT_EQ(w.data, MMSYSERR_NOERROR);
  EXPECT_GT(w.dataChunk.dwDataOffset, std::int64_t{1} << 32);
  EXPECT_EQ(w.dataBytes, (Bytes{9, 8, 7}));
}

}  // namespace
}  // namespace tarvex
