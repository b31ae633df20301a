#pragma once
// Records frames into a PCM WAV file (8, 16 or 24 bits, mono or stereo) with clipping, a maximum
// length or continuous mode (wrapping to the start of the data), its full buffers written by the
// disk-writing thread, and keeps files in playing order by copying wrapped or appended-to files
// through a "_bak" backup in slices on the GUI thread, which also moves the file to its backup.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "devices/CDevicesContext.h"
#include "devices/CReadFile.h"

namespace tarvex {

class CPreparedProbe;

class CWriteFile : public CFile {
  friend class CPreparedProbe;

 public:
  // Status codes shown by the editor window.
  enum Status : std::uint8_t {
    kRecording = 0,
    kEndOfFile = 1,
    kOff = 3,
    kHold = 4,
    kRearranging = 5,
    kBackingUp = 6,
  };
  // The most sample bytes a RIFF file can hold: its size field (file size - 8) must stay in 32
  // bits with the 36 header bytes and a pad byte.
  static constexpr std::uint32_t kMaxRiffData = 0xFFFFFFFFu - 37u;

  // Processing thread (the component's first setting reaction).
  CWriteFile(std::string_view name, std::uint32_t rate, std::uint8_t bits, std::uint8_t channels);
  // Any thread; Finish, then closes the file.
  ~CWriteFile() override;
  // From now on no GUI thread drives this writer's copies: a wait for one runs it itself. Set by
  // the owner before the writer goes to the opener's worker to be finished and closed there.
  void Detach() {
    m_bDetached.store(true, std::memory_order_release);
    WakeCopyWaiter();
  }
  // Writes the buffer out and, when the file has wrapped, rearranges it; waits for the copy's end
  // while the GUI thread runs it (runs it itself under CopiesWithoutWindow). Processing thread.
  void Finish();

  // The opener's work for a name to be written: a CPreparedProbe of what lies there and, when
  // nothing does and key (WriteKey) names a format, the file created there, open for writing.
  // Any thread but the engine's.
  static std::unique_ptr<CPrepared> ProbePrepared(const char* name, int key);
  // What the opener is asked to make at a name: a file of this format, or nothing (a look only)
  // while bits is 0. Rate 0 takes any rate: the file is made before its rate is known (a chart
  // opening), and the engine writes the rate into its header when it takes the file.
  struct WriteRequest {
    std::uint32_t rate = 0;
    std::uint8_t bits = 0;
    std::uint8_t channels = 0;
  };
  // The opener's key of a request (rate 0: any rate); 0 (look only) when no reader would accept
  // that format.
  static int WriteKey(std::uint32_t rate, std::uint8_t bits, std::uint8_t channels);
  // The request a key stands for.
  static WriteRequest RequestOfKey(int key);
  // Chooses the file to write; what lies at the name is the opener's look when it has one, and
  // the file the opener created there is taken over without touching the disk. Processing thread.
  void Open(std::string_view name, std::uint32_t rate, std::uint8_t bits, std::uint8_t channels);
  // The answer to the write-options question: true = write after the last sample. GUI thread.
  bool SetAppend(bool append);
  // The chosen file exists and is not a WAV file this writer can continue: it is left untouched
  // until SetReplace answers whether it may be replaced (the current file goes on meanwhile).
  bool AsksReplace() const { return m_bAskReplace.load(std::memory_order_acquire); }
  // The name asked about, or refused as not a regular file; valid while AsksReplace and after
  // TakeNotRegular returned true. GUI thread.
  const char* ReplaceName() const { return m_ReplaceName; }
  // true: the file is erased and recorded at the next frame; false: it stays as it is and the
  // current file goes on. GUI thread.
  void SetReplace(bool replace);
  // The last chosen file was refused without a question: it is not a regular file. Taken once
  // by the caller (exchange). GUI thread.
  bool TakeNotRegular() { return m_bNotRegular.exchange(false, std::memory_order_acq_rel); }
  // The errno of the write that failed (the disk full, the file too large), taken once; 0 when
  // none failed. Writing stopped at that write; the file keeps the whole frames on disk. GUI thread.
  int TakeWriteError() { return m_WriteErrno.exchange(0, std::memory_order_acq_rel); }
  // The file whose write failed; valid after TakeWriteError returned an error. GUI thread.
  const char* FailedName() const { return m_FailedName; }
  // Frames not recorded since the writer was made because the disk writer still had every buffer
  // (the live engine never waits for the disk). Any thread.
  std::uint64_t DroppedFrames() const { return m_DroppedFrames.load(std::memory_order_acquire); }
  // The file of the first dropped frame; valid once DroppedFrames is not 0. GUI thread.
  const char* DropName() const { return m_DropName; }
  // Leaves the file as CFile::Close does, after cutting a file whose write failed to the whole
  // frames that reached the disk. The thread that owns the writer (not the audio path).
  std::string Close();
  // One input frame. Processing thread; audio path (no allocation) except when a file starts.
  // Inline for the frames counted after a fully checked one: inside them only what other threads
  // may set, and the length limits, are checked; everything else moves only through paths that
  // end the count.
  void WriteFrame(float left, float right) {
    if (FastFrames() <= 0 || !FastFramesHold()) return WriteFrameChecked(left, right);
    SetFastFrames(FastFrames() - 1);
    m_CurrentFrame[0] = left;
    m_CurrentFrame[1] = right;
    DispatchFast(m_FastFormat, [&]<int B, int C>() { WriteFast<B, C>(left, right); });
  }
  // Frames given as pairs (left, right per frame), written as WriteFrame would write them one by
  // one; the flags other threads set and the format are looked at once per run of counted frames,
  // not per frame. Processing thread; audio path as WriteFrame.
  void WriteFrames(const float* pairs, int frames) {
    int i = 0;
    while (i < frames) {
      const int run = std::min(frames - i, FastFrames());
      if (run <= 0 || !FastFramesHold()) {
        WriteFrameChecked(pairs[2 * i], pairs[2 * i + 1]);
        ++i;
        continue;
      }
      DispatchFast(m_FastFormat, [&]<int B, int C>() { WriteFastRun<B, C>(pairs + 2 * i, run); });
      i += run;
    }
  }
  // One slice (about 200 ms) of the running copy; the first one moves the file to its backup and
  // starts the new one. GUI thread (or the thread finishing a detached writer, or the renderer's).
  std::string RearrangeSlice();
  // Processing thread.
  void SetPaused(bool paused) override;
  void SetMaximumLength(float seconds) { m_MaximumLength.store(seconds, std::memory_order_release); }

  // GUI thread (display).
  float GetPositionSeconds() const;
  float GetLengthSeconds() const;
  std::uint8_t GetStatus() const { return m_Status.load(std::memory_order_acquire); }
  bool CanAppend() const { return m_bCanAppend.load(std::memory_order_acquire); }
  bool CopyRunning() const { return m_bCopyRunning.load(std::memory_order_acquire); }
  bool Rearranging() const { return m_bRearranging.load(std::memory_order_acquire); }

  std::string EnterSubChunk() override;
  std::string EnterRiff() override;
  std::string TransferFormat() override { return WriteFormat(); }
  std::string WriteFormat();

  // At or below -1 (and NaN) -1; below 1 unchanged; else the largest 24-bit value.
  // Written as two selects (every float below 1 is at most kMax) so that block loops vectorise.
  static float Clip(float x) {
    constexpr float kMax = 1.0f - 1.0f / 8388608.0f;
    const float low = x > -1.0f ? x : -1.0f;
    return low < kMax ? low : kMax;
  }
  // The name with "_bak" before the last ".wav" of its file part (any case), in the same folder.
  static std::string MakeBackupName(const std::string& name);

  // The most data bytes before the recording stops or wraps; tests lower it.
  std::uint32_t m_MaxDataLength = kMaxRiffData;

 private:
  void Start();
  void SetFormat();
  void UpdateStatus();
  void PutFrame(float left, float right);
  // Encodes one sample in the file's width into out; returns its byte count (0 without a format).
  int EncodeSample(float x, std::uint8_t* out) const;
  // EncodeSample for a width known at compile time. The 16- and 24-bit samples have no offset,
  // and a clipped float times 2^23 is exact in float as in double: the same value without the
  // conversions.
  template <int Bytes>
  void EncodeAt(float x, std::uint8_t* out) const {
    std::uint32_t v;
    if constexpr (Bytes == 1) {
      const double scaled = static_cast<double>(Clip(x)) * kSampleScale + m_Offset8 * 65536.0;
      v = static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
    } else {
      v = static_cast<std::uint32_t>(static_cast<std::int32_t>(Clip(x) * kSampleScale));
    }
    static_assert(std::endian::native == std::endian::little);
    const std::uint32_t bytes = v >> (8 * (3 - Bytes));
    std::memcpy(out, &bytes, Bytes);
  }
  // One counted frame of the format, straight into the buffer.
  template <int Bytes, int Channels>
  void WriteFast(float left, float right) {
    std::uint8_t* p = m_Info.pchNext;
    if constexpr (Channels == 1) {
      EncodeAt<Bytes>((left + right) * 0.5f, p);
    } else {
      EncodeAt<Bytes>(left, p);
      EncodeAt<Bytes>(right, p + Bytes);
    }
    m_Info.pchNext += Bytes * Channels;
    const std::uint32_t position = Position() + static_cast<std::uint32_t>(Bytes * Channels);
    SetPosition(position);
    if (position > DataLength()) SetDataLength(position);
  }
  // n counted frames of the format; the position and length are published once at the end.
  template <int Bytes, int Channels>
  void WriteFastRun(const float* pairs, int n) {
    std::uint8_t* p = m_Info.pchNext;
    if constexpr (Channels == 2) {
      // The file's samples lie in the pairs' order: one flat loop over both channels; 16-bit
      // samples eight at a time, with EncodeAt's clip, scale, truncation and top 16 bits.
      int k = 0;
      if constexpr (Bytes == 2) {
        const __m128 low = _mm_set1_ps(-1.0f);
        const __m128 high = _mm_set1_ps(Clip(2.0f));
        const __m128 scale = _mm_set1_ps(kSampleScale);
        auto encode = [&](const float* x) {
          // max(x, -1) is -1 for NaN, as Clip; the scaled value fits 24 bits, so the shift and
          // the saturating pack keep exactly its top 16 bits.
          const __m128 clipped = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(x), low), high);
          return _mm_srai_epi32(_mm_cvttps_epi32(_mm_mul_ps(clipped, scale)), 8);
        };
        for (; k + 8 <= 2 * n; k += 8)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * k),
                           _mm_packs_epi32(encode(pairs + k), encode(pairs + k + 4)));
      }
      for (; k < 2 * n; ++k) EncodeAt<Bytes>(pairs[k], p + Bytes * k);
      p += 2 * Bytes * n;
    } else {
      for (int k = 0; k < n; ++k, p += Bytes)
        EncodeAt<Bytes>((pairs[2 * k] + pairs[2 * k + 1]) * 0.5f, p);
    }
    SetFastFrames(FastFrames() - n);
    m_CurrentFrame[0] = pairs[2 * n - 2];
    m_CurrentFrame[1] = pairs[2 * n - 1];
    m_Info.pchNext = p;
    const std::uint32_t position = Position() + static_cast<std::uint32_t>(Bytes * Channels * n);
    SetPosition(position);
    if (position > DataLength()) SetDataLength(position);
  }
  // Whether the counted frames still stand: nothing another thread sets asks for the full checks
  // and the length limits are those the count was made with.
  bool FastFramesHold() const {
    return !m_bRearranging.load(std::memory_order_acquire) &&
           !m_bRearrangePending.load(std::memory_order_acquire) &&
           !m_bSwitchPending.load(std::memory_order_acquire) &&
           !m_bHold.load(std::memory_order_acquire) && !CopyRunning() &&
           m_Status.load(std::memory_order_acquire) == kRecording &&
           m_MaximumLength.load(std::memory_order_acquire) == m_Limit.seconds &&
           m_MaxDataLength == m_Limit.maxData;
  }
  // WriteFrame outside the counted frames: every check, then a new count.
  void WriteFrameChecked(float left, float right);
  // Sets m_FastFrames and m_FastFormat after a frame of n bytes written with the full checks.
  void CountFastFrames(int n);
  void WriteBytes(const std::uint8_t* bytes, int n);
  // Hands the full buffer to the disk writer; waits for a free block off the live engine (the
  // GUI thread's copy, the offline renderer). False when the frame is dropped instead or the
  // write failed. countDrop: a dropped frame is counted (not when the frame was written).
  bool HandOver(bool countDrop = true);
  void CountDroppedFrame();
  // After a failed write: keeps the whole frames that reached the disk as the data, so that
  // closing writes sizes that match the file, and stops writing until another file starts. No
  // file access: the file is cut to them when it is closed.
  void WriteFailed();
  // The data bytes a failed file keeps when it is closed; -1 when none failed. Owner's thread.
  std::int64_t m_KeepAtClose = -1;
  // The file was made by this recording (nothing lay at its name): one that keeps no frame
  // after a failed write is removed when it is closed. Owner's thread.
  bool m_bMadeHere = false;
  // Opens the new file to be written; a failure (a refused name, a header the disk did not
  // take) stops the recording as a failed write does, and a file it made is removed. Engine
  // thread, when a file starts.
  void OpenNewFile();
  // A wrap to the start that waits for a free block (frames meanwhile are dropped). Set by the
  // engine, cleared also by a copy's failed write: ordered by the rearranging flag's hand-over.
  std::atomic<bool> m_bWrapPending{false};
  // After a whole frame: stops or wraps at the maximum length.
  void CheckLimit();
  bool Wrapped() const;
  // Hands the file to the copy's thread, which moves it to its backup at its first slice: the
  // engine's part makes no system call. Engine thread (or the thread finishing the writer).
  void BeginRearrange(bool rearrangement);
  // The file work of a copy's start, on the copy's thread: the current file closed (a wrapped
  // one from its end), moved to its backup, read from there into a new file of its name. False
  // when any step failed.
  bool PrepareCopy(bool rearrangement);
  void GiveUpRearrange();
  void WaitWhileRearranging();
  bool m_bFinished = false;
  struct LimitCache {
    std::uint32_t rate = 0;
    float seconds = -1.0f;
    std::uint64_t frame = 0;
    std::uint32_t maxData = 0;
    std::uint64_t limit = 0;
  };
  LimitCache m_Limit;  // processing thread
  void EndRearrange();

  std::string m_BackupName;  // the copy's thread
  char m_NewName[kFileNameLength] = {};  // the file asked for by the last Open
  // Every file name Open was given (processing thread): a name given again is a replayed file
  // choice (a step back or forward, undo, redo), which appends without a second question. Its
  // links are made by the opener with the name, so that none is allocated here.
  struct NameLink {
    char name[kFileNameLength] = {};
    NameLink* next = nullptr;
  };
  NameLink* m_pOpenedNames = nullptr;  // owned
  // The opener's look at the last name Open was given, with the file it created there (or, from
  // the GUI thread, the file a question allowed to be erased) and room for the file it replaces,
  // which goes back to the opener to be closed. Exchanged, never shared.
  std::atomic<CPreparedProbe*> m_pPrepared{nullptr};  // owned
  // Takes the prepared file over when wanted and it is the new name's, open in the requested
  // format; the file it replaces goes to the opener's worker with it (or with an empty look,
  // which leaves the writer without a file). False when none was taken.
  bool TakePreparedFile(bool wanted);
  // The file taken was made before its rate was known: Start writes the format into its header.
  bool m_bPatchFormat = false;
  // Queues the format's bytes for the disk writer. Engine thread; no system call.
  void PatchFormat();
  // Leaves m_pPrepared to the opener's worker (or frees it in place when none runs).
  void DisposePrepared(CPreparedProbe* prepared);
  // Makes the writing file name at rate/bits/channels, open at its first sample (the file
  // erased). "" on success. Not on the processing thread.
  std::string CreateFile(const char* name, std::uint32_t rate, std::uint8_t bits, std::uint8_t channels);
  std::atomic<bool> m_bDetached{false};
  // Bumped when a copy ends or is given up and when the writer is detached: wakes a Finish
  // waiting for either. Any thread.
  std::atomic<std::uint32_t> m_CopyWake{0};
  void WakeCopyWaiter() {
    m_CopyWake.fetch_add(1, std::memory_order_acq_rel);
    m_CopyWake.notify_all();
  }
  std::atomic<bool> m_bAppendAnswer{false};
  std::atomic<bool> m_bRearranging{false};  // the GUI thread owns the file while set
  std::atomic<bool> m_bSwitchPending{false};
  std::atomic<bool> m_bRearrangePending{false};
  // A copy begun by the engine whose file work the copy's thread still has to do: set with
  // m_bCopyRunning (released after it), taken by the first slice.
  enum class Move : std::uint8_t { kNone, kBackup, kRearrange };
  std::atomic<Move> m_PendingMove{Move::kNone};
  // The status a copy that gives up at its start leaves (written before m_PendingMove).
  std::uint8_t m_StatusBeforeCopy = kOff;
  // The data bytes of the WAV file the opener looked at for the last name chosen: the length an
  // append backup shows until its copy has started. Engine thread.
  std::uint32_t m_ProbedBytes = 0;
  std::uint8_t m_RequestedBits = 16;
  std::uint8_t m_RequestedChannels = 2;
  std::uint32_t m_RequestedRate = 0;
  float m_CurrentFrame[2] = {0.0f, 0.0f};
  std::atomic<std::uint8_t> m_Status{kOff};
  std::atomic<float> m_MaximumLength{0.0f};  // seconds; 0 = no maximum
  std::atomic<std::uint32_t> m_FileRate{0};
  std::atomic<std::uint8_t> m_Channels{0};
  std::atomic<std::uint8_t> m_FileBytesPerSample{0};
  std::atomic<std::int64_t> m_CopyProgress{0};
  std::atomic<std::int64_t> m_CopyTotal{0};
  std::atomic<bool> m_bHasName{false};  // the current file name is not empty
  std::unique_ptr<CReadFile> m_pBackupReader;
  std::atomic<bool> m_bHold{false};
  std::atomic<bool> m_bCanAppend{false};
  std::atomic<bool> m_bCopyRunning{false};
  std::atomic<bool> m_bAskReplace{false};
  char m_ReplaceName[kFileNameLength] = {};  // written before m_bAskReplace is set
  std::atomic<bool> m_bNotRegular{false};
  std::atomic<bool> m_bWriteFailed{false};  // set by the failing write, cleared when a file starts
  std::atomic<int> m_WriteErrno{0};
  char m_FailedName[kFileNameLength] = {};  // written before m_WriteErrno is set
  std::atomic<std::uint64_t> m_DroppedFrames{0};
  char m_DropName[kFileNameLength] = {};  // written before the first drop is counted
};

// What lies at a name to be written, looked at by the opener: nothing, something that is not a
// regular file, or a regular file with, when it is a WAV file the reader accepts, its format. It
// carries the file the opener created where nothing was, and back the file that one replaced.
class CPreparedProbe final : public CPrepared {
 public:
  CPreparedProbe();
  // Closes the carried file (its sizes written); one created and never taken is removed again.
  ~CPreparedProbe() override;
  bool m_bExists = false;
  bool m_bRegular = false;
  bool m_bReadable = false;  // a WAV file of a format the reader accepts
  std::uint16_t m_Bits = 0;
  std::uint16_t m_Channels = 0;
  std::uint32_t m_DataBytes = 0;  // its data chunk's whole frames
  bool m_bCreated = false;  // m_File was created here and is not yet taken
  bool m_bInPlace = false;  // looked at by the engine's thread itself: freed there too
  std::pair<std::uint64_t, std::uint64_t> m_Made{0, 0};  // device and inode of the file made
  CWriteFile m_File;
  std::unique_ptr<CWriteFile::NameLink> m_pName;
};

}  // namespace tarvex
